// logger.cpp: the line logger. Lines are formatted into one fixed buffer per
// call; the queue is bounded and drops its oldest line when full.
#include "logger.h"

#include <string.h>

#include "fmtcut.h"
#include "nofollow.h"

CLogger::CLogger() : mFile(nullptr), mDoInternalLogging(true), mDoLogToFile(false) {}

CLogger::~CLogger() {
  if (mFile != nullptr) fclose(mFile);
}

void CLogger::TurnOnLogToFile(const char* name) {
  mDoLogToFile = true;
  if (mFile != nullptr) fclose(mFile);
  mFile = name != nullptr ? FOpenNoFollow(name, "w") : nullptr;
}

void CLogger::TurnOffLogToFile() {
  mDoLogToFile = false;
  if (mFile != nullptr) fclose(mFile);
  mFile = nullptr;
}

void CLogger::TurnOnInternalLog() { mDoInternalLogging = true; }

void CLogger::TurnOffInternalLog() { mDoInternalLogging = false; }

void CLogger::Clear() { mLog.clear(); }

void CLogger::Flush() {
  if (mFile != nullptr) fflush(mFile);
}

void CLogger::AddToLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vAddToLog(format, args);
  va_end(args);
}

void CLogger::vAddToLog(const char* format, va_list args) {
  if (format == nullptr) return;
  char line[kMaxLineLength + 1];
  vsnprintf(line, sizeof line, format, args);
  if (mDoInternalLogging) {
    try {
      if (mLog.size() >= kMaxQueuedLines) mLog.pop_front();
      mLog.emplace_back(line);
    } catch (...) {
      // Out of memory: the queued copy is lost, the file line still goes out.
    }
  }
  if (mDoLogToFile && mFile != nullptr) {
    fputs(line, mFile);
    fputc('\n', mFile);
    fflush(mFile);
  }
}

void CLogger::AddToLogWithPrefix(const char* format, const char* prefix, ...) {
  va_list args;
  va_start(args, prefix);
  vAddToLogWithPrefix(format, prefix, args);
  va_end(args);
}

void CLogger::vAddToLogWithPrefix(const char* format, const char* prefix, va_list args) {
  if (format == nullptr) return;
  // The prefix is text, not format: its '%' are doubled so that printf
  // prints them rather than taking them for conversions.
  char joined[kMaxLineLength + 1];
  const size_t used = EscapePercent(prefix != nullptr ? prefix : "", joined, sizeof joined);
  const size_t room = kMaxLineLength - used;
  const size_t keep = FormatCutLength(format, room);
  memcpy(joined + used, format, keep);
  joined[used + keep] = '\0';
  vAddToLog(joined, args);
}

bool CLogger::GetNextLogEntry(std::string& line) {
  if (mLog.empty()) return false;
  line = std::move(mLog.front());
  mLog.pop_front();
  return true;
}
