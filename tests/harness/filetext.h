// filetext.h: the whole content of a file, and how often a text stands in
// it, for tests that check what the system wrote.
#ifndef ZAV_TESTS_HARNESS_FILETEXT_H
#define ZAV_TESTS_HARNESS_FILETEXT_H

#include <stddef.h>

#include <string>

// The bytes of `path`, unchanged; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// How often `what` stands in `text`, overlapping places included.
size_t CountOf(const std::string& text, const std::string& what);

#endif  // ZAV_TESTS_HARNESS_FILETEXT_H
