// unlistedtexts.cpp: the kept texts of codes without a text of their own.
#include "unlistedtexts.h"

const char* UnlistedTexts::Text(int code) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = texts_.find(code);
  if (found != texts_.end()) return found->second.c_str();
  if (texts_.size() >= kUnlistedTextsKept) return overflowText_.c_str();
  return texts_.emplace(code, lead_ + ' ' + std::to_string(code) + tail_).first->second.c_str();
}
