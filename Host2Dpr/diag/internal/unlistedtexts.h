// unlistedtexts.h: the texts a library gives the codes its own table does
// not list. A code that the access layer's table lists (errtexts.h) may get
// that text followed by the library's ending, so that a library that hands
// on the access layer's codes also explains them; any other code gets
// "No such error <code>" and the ending. Each text is made once per code and
// kept for the life of the process, so that a pointer to one may be handed
// to any thread and read after the thread that asked for it has ended. Each
// library keeps one table of its own, with its own ending.
#ifndef ZAV_UNLISTEDTEXTS_H
#define ZAV_UNLISTEDTEXTS_H

#include <stddef.h>

#include <mutex>
#include <string>
#include <unordered_map>

// Codes are ints, but the codes a program meets without a text are few: a
// table keeps the numbered texts of the first kUnlistedTextsKept codes asked
// for, and answers every later code with the text without its number, so
// that asking for every int costs no more than that many texts. The texts
// handed on from the access layer do not count: there is at most one per row
// of its table, and each is kept whenever it is asked for.
constexpr size_t kUnlistedTextsKept = 4096;

// A text once given is never changed or freed. Make a table once and never
// destroy it (`static UnlistedTexts* const t = new UnlistedTexts(...)`): a
// text may still be read while the process ends.
class UnlistedTexts {
 public:
  // A numbered text is `lead`, a blank, the code in decimal and `tail`; a
  // handed-on text is the access layer's text and `tail`.
  UnlistedTexts(const char* lead, const char* tail)
      : lead_(lead), tail_(tail), overflowText_(lead_ + tail_) {}
  UnlistedTexts(const UnlistedTexts&) = delete;
  UnlistedTexts& operator=(const UnlistedTexts&) = delete;

  // The access layer's text of `code` followed by the tail, or nullptr when
  // the access layer has no text for it or `code` is 0. Any thread.
  const char* HandedOn(int code);
  // The numbered text of `code` (the lead and the tail alone once the table
  // is full). Any thread.
  const char* Numbered(int code);
  // HandedOn(code), or else Numbered(code). Any thread.
  const char* Text(int code);

 private:
  const std::string lead_;
  const std::string tail_;
  const std::string overflowText_;
  std::mutex mutex_;
  // Node-based: a text never moves when a table grows.
  std::unordered_map<int, const std::string> handedOn_;
  std::unordered_map<int, const std::string> numbered_;
};

#endif  // ZAV_UNLISTEDTEXTS_H
