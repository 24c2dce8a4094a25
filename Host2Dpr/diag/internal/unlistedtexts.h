// unlistedtexts.h: the texts of codes that have no text of their own
// ("No such error <code>"), formatted once per code and kept for the life of
// the process, so that a pointer to one may be handed to any thread and read
// after the thread that asked for it has ended. Each library that names such
// codes keeps one table of its own, with its own wording.
#ifndef ZAV_UNLISTEDTEXTS_H
#define ZAV_UNLISTEDTEXTS_H

#include <stddef.h>

#include <mutex>
#include <string>
#include <unordered_map>

// Codes are ints, but the codes a program meets without a text are few: a
// table keeps the texts of the first kUnlistedTextsKept codes asked for, and
// answers every later code with the text without its number, so that asking
// for every int costs no more than that many texts.
constexpr size_t kUnlistedTextsKept = 4096;

// Make a table once and never destroy it (`static UnlistedTexts* const t =
// new UnlistedTexts(...)`): a text may still be read while the process ends.
class UnlistedTexts {
 public:
  // The text of a code is `lead`, a blank, the code in decimal and `tail`.
  UnlistedTexts(const char* lead, const char* tail)
      : lead_(lead), tail_(tail), overflowText_(lead_ + tail_) {}
  UnlistedTexts(const UnlistedTexts&) = delete;
  UnlistedTexts& operator=(const UnlistedTexts&) = delete;

  // The text of `code`: never changed or freed once given. Any thread.
  const char* Text(int code);

 private:
  const std::string lead_;
  const std::string tail_;
  const std::string overflowText_;
  std::mutex mutex_;
  // Node-based: a text never moves when the table grows.
  std::unordered_map<int, const std::string> texts_;
};

#endif  // ZAV_UNLISTEDTEXTS_H
