// qorbservicelog.cpp: the service interface's debug log: one stream for the
// whole process, the log file or standard output, under one lock.
#include "qorbservicelog.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include "nofollow.h"

namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

// Where lines go: none, the file, or standard output.
FILE* QorbInterfaceLog = nullptr;
// The log file while one is open.
FILE* QorbInterfaceLogFileStream = nullptr;

void CloseLocked() {
  if (QorbInterfaceLogFileStream != nullptr) fclose(QorbInterfaceLogFileStream);
  QorbInterfaceLogFileStream = nullptr;
  QorbInterfaceLog = nullptr;
}

}  // namespace

void QorbLogOpen(const char* pFileName) {
  std::lock_guard<std::mutex> lock(LogMutex());
  CloseLocked();
  const char* name = pFileName != nullptr ? pFileName : "";
  QorbInterfaceLogFileStream = name[0] != '\0' ? FOpenNoFollow(name, "w") : nullptr;
  if (QorbInterfaceLogFileStream == nullptr) {
    fprintf(stderr, "QorbStartDebug: failed to open %s file\n", name);
    QorbInterfaceLog = stdout;
  } else {
    QorbInterfaceLog = QorbInterfaceLogFileStream;
  }
}

void QorbLogClose() {
  std::lock_guard<std::mutex> lock(LogMutex());
  CloseLocked();
}

void QorbLogLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(LogMutex());
  if (QorbInterfaceLog == nullptr) return;
  fprintf(QorbInterfaceLog, "%s\n", line);
  fflush(QorbInterfaceLog);
}
