// filetext.h: the whole content of a file, for tests that check what the
// system wrote.
#ifndef ZAV_TESTS_HARNESS_FILETEXT_H
#define ZAV_TESTS_HARNESS_FILETEXT_H

#include <string>

// The bytes of `path`, unchanged; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

#endif  // ZAV_TESTS_HARNESS_FILETEXT_H
