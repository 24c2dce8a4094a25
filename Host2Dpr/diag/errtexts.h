// errtexts.h: the texts of the shared error codes (errcodes.h). Each text is
// a message, a blank and the code's symbolic name in brackets.
#ifndef ZAV_ERRTEXTS_H
#define ZAV_ERRTEXTS_H

#include "zavexport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The fixed text of errorNum, or "No such error <errorNum>" for a code
// without one. Every text stays as it is for the life of the process, on
// any thread (once as many codes without a text as unlistedtexts.h keeps
// have been asked for, later ones get "No such error" alone). Thread-safe.
ZAV_API const char* Print_Error_QORB(int errorNum);

// Copies the text of errorNum into pErrorString: at most n characters and a
// terminator, where n is errStringLen cut to 0..254. The buffer therefore
// holds at least n + 1 bytes: pass its size minus one (255 bytes or more is
// always enough). Thread-safe.
ZAV_API void Get_Error_String_QORB(int errorNum, int errStringLen, char* pErrorString);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_ERRTEXTS_H
