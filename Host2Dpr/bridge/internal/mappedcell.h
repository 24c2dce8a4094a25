// mappedcell.h: the access types of mapped module memory. A module's memory
// is touched with one volatile access of exactly the width a call names, at
// the byte address it names, which need not be a multiple of that width (a
// double word at offset 0x206). These types have an alignment of 1, so such
// an access is a defined one; they may alias any object, since the memory
// behind an address is whatever the caller mapped or allocated there.
#ifndef ZAV_MAPPEDCELL_H
#define ZAV_MAPPEDCELL_H

#include "wintypes.h"

typedef BYTE MappedByte;
typedef WORD MappedWord __attribute__((aligned(1), may_alias));
typedef DWORD MappedDWord __attribute__((aligned(1), may_alias));

template <typename T>
struct MappedCell;
template <>
struct MappedCell<BYTE> {
  using type = MappedByte;
};
template <>
struct MappedCell<WORD> {
  using type = MappedWord;
};
template <>
struct MappedCell<DWORD> {
  using type = MappedDWord;
};

// One read of T's width at `address`.
template <typename T>
inline T LoadMapped(DWORD_PTR address) {
  return *reinterpret_cast<const volatile typename MappedCell<T>::type*>(address);
}

// One write of T's width at `address`.
template <typename T>
inline void StoreMapped(DWORD_PTR address, T value) {
  *reinterpret_cast<volatile typename MappedCell<T>::type*>(address) = value;
}

#endif  // ZAV_MAPPEDCELL_H
