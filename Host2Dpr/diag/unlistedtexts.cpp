// unlistedtexts.cpp: the kept texts of codes outside a library's own table.
#include "unlistedtexts.h"

#include "errtextrows.h"

const char* UnlistedTexts::HandedOn(int code) {
  // 0 reports no failure; the libraries' printed texts answer it as a code
  // they do not list.
  if (code == 0) return nullptr;
  const char* listed = ListedErrorText(code);
  if (listed == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = handedOn_.find(code);
  if (found != handedOn_.end()) return found->second.c_str();
  return handedOn_.emplace(code, listed + tail_).first->second.c_str();
}

const char* UnlistedTexts::Numbered(int code) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = numbered_.find(code);
  if (found != numbered_.end()) return found->second.c_str();
  if (numbered_.size() >= kUnlistedTextsKept) return overflowText_.c_str();
  return numbered_.emplace(code, lead_ + ' ' + std::to_string(code) + tail_).first->second.c_str();
}

const char* UnlistedTexts::Text(int code) {
  if (const char* text = HandedOn(code)) return text;
  return Numbered(code);
}
