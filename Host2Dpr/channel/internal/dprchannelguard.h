// dprchannelguard.h: small pieces the channel's source files share: the
// scoped channel lock and a bounded, always terminated string copy. Internal.
#ifndef ZAV_DPRCHANNELGUARD_H
#define ZAV_DPRCHANNELGUARD_H

#include <stddef.h>
#include <string.h>

#include "critsect.h"

// Holds a channel lock for one public operation.
class ChannelGuard {
 public:
  explicit ChannelGuard(CCriticalSectionSynchronization& lock) : lock_(lock) { lock_.Lock(); }
  ~ChannelGuard() { lock_.Unlock(); }
  ChannelGuard(const ChannelGuard&) = delete;
  ChannelGuard& operator=(const ChannelGuard&) = delete;

 private:
  CCriticalSectionSynchronization& lock_;
};

// Copies at most dstSize - 1 characters of src (null: the empty text) and
// always terminates; nothing is written when dstSize is 0.
inline void CopyTerminated(char* dst, size_t dstSize, const char* src) {
  if (dst == nullptr || dstSize == 0) return;
  size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < dstSize && src[n] != '\0') ++n;
    memcpy(dst, src, n);
  }
  dst[n] = '\0';
}

#endif  // ZAV_DPRCHANNELGUARD_H
