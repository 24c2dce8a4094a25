// inifile.h: reading and writing INI files. A handle indexes the headings and
// keys of a whole file and reads values on demand from a byte-for-byte working
// copy; a changed handle writes the file back when it is flushed or closed.
//
// A handle is not safe for concurrent use; different handles are independent,
// so several threads may each use a handle of their own at once.
#ifndef ZAV_INIFILE_H
#define ZAV_INIFILE_H

#include <stddef.h>
#include <stdint.h>

#include "zavexport.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ini_t;
// The handle every call takes: opaque, owned by the library from ini_open()
// to a successful ini_close().
typedef struct ini_t* ini_fd_t;

// How a handle was opened (the first letter of the mode text).
typedef uint32_t ini_mode_t;
enum {
  INI_NEW = 0,    // "w": the file is created when missing
  INI_EXIST = 1,  // "a": the file must exist
  INI_READ = 2    // "r": the file must exist; the handle never changes
};

// Flags of a handle.
enum {
  INI_NONE = 0,
  INI_MODIFIED = 1,  // the index differs from the file
  INI_NEWFILE = 2,   // the open created the file
  INI_BACKUP = 4,    // mode letter "b": keep the working copy as a backup
  INI_CASE = 8       // mode letter "i": names are case-sensitive
};

// Opens `name`. `mode` is "r", "w" or "a", optionally followed by "b" and/or
// "i", each at most once. `comment` is the comment marker; nullptr or "" turns
// comments off. Returns nullptr for a bad mode, a missing name, a missing file
// (modes "r" and "a"), a working copy that cannot be made, a zero byte in the
// parsed part of the file, a read error, a file of 2^32 bytes or more, or
// lack of memory; nothing is left behind then. Each handle's working copy is
// private to it. In modes "w" and "a" a file reached through a symbolic link
// is written back to the file the link led to at the open; a file that the
// open would have to create through a link is refused.
ZAV_API ini_fd_t ini_open(const char* name, const char* mode, const char* comment);

// Writes the file back when the handle was changed, then frees the handle.
// With mode letter "b" a changed file that existed before keeps the working
// copy as its backup: the file name with its last character replaced by "~"
// ("~" added to a name ending in "~"), with the file's permissions, replacing
// whatever stood under that name. 0; -1 for no handle or a failed backup or
// write-back (the handle then stays open).
ZAV_API int ini_close(ini_fd_t fd);
// As ini_close() but keeps the handle.
ZAV_API int ini_flush(ini_fd_t fd);

// Selects a heading (no key selected). 0 found; -1 not found (the name is
// remembered, so a later write creates it) or no name given.
ZAV_API int ini_locateHeading(ini_fd_t fd, const char* heading);
// Selects a key of the selected heading. 0 found; -1 not found (remembered),
// no name given or no heading selected.
ZAV_API int ini_locateKey(ini_fd_t fd, const char* key);
// The selected (or remembered) heading or key name, owned by the handle and
// valid until the next call on it; nullptr when none.
ZAV_API const char* ini_currentHeading(ini_fd_t fd);
ZAV_API const char* ini_currentKey(ini_fd_t fd);

// Copies at most size - 1 bytes of the selected value (in list mode: of the
// current element, after which the next one becomes current) into `str`,
// terminates and trims it; a value of only whitespace reads as one blank.
// Returns the count copied before trimming, or -1 (size 0, nothing selected,
// a remembered key, past the last list element, read error).
ZAV_API int ini_readString(ini_fd_t fd, char* str, size_t size);
// Decimal conversions of the selected value (leading whitespace skipped,
// stopping at the first character that does not fit). 0 converted, -1 not
// (the output is left unchanged). ini_readInt keeps the low 32 bits of a
// number beyond int's range, so unsigned 32-bit values read back whole.
ZAV_API int ini_readInt(ini_fd_t fd, int* value);
ZAV_API int ini_readLong(ini_fd_t fd, long* value);
ZAV_API int ini_readDouble(ini_fd_t fd, double* value);
// "0"/"false"/"off"/"no" give 0, "1"/"true"/"on"/"yes" give 1 (any case); 0
// with the result stored, -1 for anything else.
ZAV_API int ini_readBool(ini_fd_t fd, int* value);

// Write the selected (found or remembered) key of the selected (found or
// remembered) heading, creating them as needed. 0 written; -1 refused: mode
// "r", nothing selected, a key name that trims to nothing, a name or value
// that would change the file's structure (a line end or 0x1A anywhere, "=" in
// a key name, "]" in a heading name, a key name beginning with "["), a name or
// value that the comment marker would cut when read again (a key name that
// begins with it; a value where it stands first or after a blank), a bool
// other than 0 and 1, lack of memory or a write error of the working copy.
ZAV_API int ini_writeString(ini_fd_t fd, const char* str);
ZAV_API int ini_writeInt(ini_fd_t fd, int value);
ZAV_API int ini_writeLong(ini_fd_t fd, long value);
ZAV_API int ini_writeDouble(ini_fd_t fd, double value);
ZAV_API int ini_writeBool(ini_fd_t fd, int value);

// Untrimmed length of the selected value (in list mode of the current
// element, 0 for an empty list); -1 when no key is selected.
ZAV_API int ini_dataLength(ini_fd_t fd);

// Delete the selected found key, the selected found heading with its keys, or
// everything. 0; -1 in mode "r", for no handle or nothing selected.
ZAV_API int ini_deleteKey(ini_fd_t fd);
ZAV_API int ini_deleteHeading(ini_fd_t fd);
ZAV_API int ini_delete(ini_fd_t fd);

// Copies every heading and key of `fdsrc` into `fddst`. 0, or -1 (no handle,
// destination in mode "r", a failed read or write).
ZAV_API int ini_append(ini_fd_t fddst, ini_fd_t fdsrc);

// Sets the list delimiters; nullptr or "" turns lists off. 0, -1 for no
// handle or lack of memory.
ZAV_API int ini_listDelims(ini_fd_t fd, const char* delims);
// Number of elements of the selected value; -1 when no key is selected.
ZAV_API int ini_listLength(ini_fd_t fd);
// Makes element `index` (from 0) current. 0, or -1 out of range or nothing to
// select.
ZAV_API int ini_listIndex(ini_fd_t fd, unsigned long index);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_INIFILE_H
