// errtextrows.h: the access layer's own table of error texts, looked up
// without the fallback text, for the libraries that hand the codes their
// tables lack on to it (unlistedtexts.h). Internal.
#ifndef ZAV_ERRTEXTROWS_H
#define ZAV_ERRTEXTROWS_H

// The fixed text of `code` in the access layer's table (errtexts.h), or
// nullptr when the table has no row for it. The text is constant for the
// life of the process. Thread-safe.
const char* ListedErrorText(int code);

#endif  // ZAV_ERRTEXTROWS_H
