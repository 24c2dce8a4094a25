// qorbservicelog.h: the service interface's process-wide debug log. Every
// CQORBInterface shares one log file; lines from several threads never
// interleave. Internal to the service interface.
#ifndef ZAV_QORBSERVICELOG_H
#define ZAV_QORBSERVICELOG_H

// Opens (truncates) the named file as the log, closing a log file that is
// still open first; a file that cannot be opened sends the log to standard
// output, with "QorbStartDebug: failed to open <name> file" on standard
// error. Never follows a symbolic link at the file name. Thread-safe.
void QorbLogOpen(const char* pFileName);
// Closes the log file if open; the log then goes nowhere. Thread-safe.
void QorbLogClose();
// Writes one whole line (a line end is added) while a log is open; lines
// longer than 1023 characters are cut. Thread-safe.
void QorbLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // ZAV_QORBSERVICELOG_H
