// boardqorbinfo_testhooks.h: lets tests start from an empty remote cache.
// Not exported.
#ifndef ZAV_BOARDQORBINFO_TESTHOOKS_H
#define ZAV_BOARDQORBINFO_TESTHOOKS_H

// Prepares all 16 entries again, as at the first lookup.
void ResetQorbInfoCacheForTest();

#endif  // ZAV_BOARDQORBINFO_TESTHOOKS_H
