// Loading and storing multi-byte fields of CDBs and ATA blocks in a fixed byte order.
#pragma once

#include "platform/win32/Types.h"

namespace storage {

inline ULONGLONG LoadBE(const BYTE* p, int size) {
  ULONGLONG value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}
// Spelt out, so that the compiler makes each one load and byte swap.
inline WORD LoadBE16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }
inline DWORD LoadBE32(const BYTE* p) {
  return DWORD{p[0]} << 24 | DWORD{p[1]} << 16 | DWORD{p[2]} << 8 | DWORD{p[3]};
}
inline ULONGLONG LoadBE64(const BYTE* p) { return ULONGLONG{LoadBE32(p)} << 32 | LoadBE32(p + 4); }

inline void StoreBE(BYTE* p, ULONGLONG value, int size) {
  for (int i = size - 1; i >= 0; --i, value >>= 8) p[i] = static_cast<BYTE>(value);
}
inline void StoreBE16(BYTE* p, WORD value) { StoreBE(p, value, 2); }
inline void StoreBE32(BYTE* p, DWORD value) { StoreBE(p, value, 4); }
inline void StoreBE64(BYTE* p, ULONGLONG value) { StoreBE(p, value, 8); }

inline void StoreLE(BYTE* p, ULONGLONG value, int size) {
  for (int i = 0; i < size; ++i, value >>= 8) p[i] = static_cast<BYTE>(value);
}
inline void StoreLE16(BYTE* p, WORD value) { StoreLE(p, value, 2); }
inline void StoreLE32(BYTE* p, DWORD value) { StoreLE(p, value, 4); }

}  // namespace storage
