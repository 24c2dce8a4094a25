// logger.h: a line logger that keeps lines in a queue for later reading
// and/or writes them to a file as they come.
#ifndef ZAV_LOGGER_H
#define ZAV_LOGGER_H

#include <stdarg.h>
#include <stdio.h>

#include <deque>
#include <string>

#include "zavexport.h"

// CLogger has no lock of its own: its user calls it under the user's lock.
// Lines are cut at kMaxLineLength characters. The queue holds at most
// kMaxQueuedLines lines; a new line beyond that drops the oldest, so a
// program that never reads the queue does not grow without end.
class ZAV_API CLogger {
 public:
  static constexpr size_t kMaxLineLength = 1023;
  static constexpr size_t kMaxQueuedLines = 1024;

  // Empty queue, queueing on, file logging off.
  CLogger();
  // Closes the file and drops the queued lines.
  ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // File logging on; creates or truncates `name` (never through a symbolic
  // link). When it cannot be opened the file lines go nowhere, unreported.
  void TurnOnLogToFile(const char* name);
  // File logging off; closes the file.
  void TurnOffLogToFile();
  void TurnOnInternalLog();
  void TurnOffInternalLog();
  // Drops every queued line.
  void Clear();
  // Flushes the file.
  void Flush();

  // Formats one line printf-style (cut at kMaxLineLength characters); queues
  // it when queueing is on; when file logging is on writes it and a newline
  // to the file and flushes.
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vAddToLog(const char* format, va_list args);
  // The same with `prefix` written in front of the line, as it stands.
  void AddToLogWithPrefix(const char* format, const char* prefix, ...)
      __attribute__((format(printf, 2, 4)));
  void vAddToLogWithPrefix(const char* format, const char* prefix, va_list args);

  // False when the queue is empty (`line` is left alone); else moves the
  // oldest line into `line` and returns true.
  bool GetNextLogEntry(std::string& line);

 private:
  std::deque<std::string> mLog;
  FILE* mFile;
  bool mDoInternalLogging;
  bool mDoLogToFile;
};

#endif  // ZAV_LOGGER_H
