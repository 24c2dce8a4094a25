// zavexport.h: the one export macro. Every library is built with hidden
// visibility; only names marked ZAV_API reach a dynamic symbol table.
#ifndef ZAV_ZAVEXPORT_H
#define ZAV_ZAVEXPORT_H

#define ZAV_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZAV_EXTERN_C extern "C"
#else
#define ZAV_EXTERN_C
#endif

#endif  // ZAV_ZAVEXPORT_H
