// Automation strings: BSTR (UTF-16, length-prefixed, zero-terminated, allocated by the
// Sys* functions), BStr, the owning BSTR, and the UTF-8/UTF-16 conversions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/CodePage.h"
#include "platform/win32/Types.h"

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// Points at the first character; the byte length sits in the 32-bit word before it.
// A null BSTR is an empty string.
using BSTR = OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: zero-filled
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength);
BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// A new BSTR holding the text; the caller owns it.
BSTR AllocBstr(std::u16string_view text);
BSTR AllocBstrUtf8(std::string_view utf8);
inline std::u16string_view BstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// UTF-8 <-> UTF-16 under the names automation code uses; malformed sequences become U+FFFD.
inline std::u16string Utf8ToUtf16(std::string_view utf8) { return Utf8ToWide(utf8); }
inline std::string Utf16ToUtf8(std::u16string_view utf16) { return WideToUtf8(utf16); }

// Owns one BSTR; frees it when it goes.
class BStr {
 public:
  BStr() noexcept = default;
  explicit BStr(std::u16string_view text) : FText(AllocBstr(text)) {}
  explicit BStr(LPCOLESTR text) : FText(SysAllocString(text)) {}
  static BStr FromUtf8(std::string_view utf8) { return Adopt(AllocBstrUtf8(utf8)); }
  // Takes ownership of a BSTR the caller allocated.
  static BStr Adopt(BSTR text) noexcept {
    BStr r;
    r.FText = text;
    return r;
  }
  BStr(const BStr& other) : FText(other.FText ? AllocBstr(other.View()) : nullptr) {}
  BStr(BStr&& other) noexcept : FText(other.Detach()) {}
  BStr& operator=(BStr other) noexcept {
    std::swap(FText, other.FText);
    return *this;
  }
  ~BStr() { SysFreeString(FText); }

  BSTR Get() const noexcept { return FText; }
  // Passes as an [in] BSTR argument; the BStr keeps ownership.
  operator BSTR() const noexcept { return FText; }
  // For out parameters: frees the held string and gives the slot to fill.
  BSTR* operator&() noexcept {
    Reset();
    return &FText;
  }
  [[nodiscard]] BSTR Detach() noexcept { return std::exchange(FText, nullptr); }
  // A copy for the caller to own (a [out] BSTR* result).
  BSTR Copy() const { return AllocBstr(View()); }
  void Reset() noexcept {
    SysFreeString(FText);
    FText = nullptr;
  }

  UINT Length() const noexcept { return SysStringLen(FText); }
  bool Empty() const noexcept { return Length() == 0; }
  std::u16string_view View() const noexcept { return BstrView(FText); }
  std::u16string Wide() const { return std::u16string(View()); }
  std::string Utf8() const { return Utf16ToUtf8(View()); }

  friend bool operator==(const BStr& a, const BStr& b) noexcept { return a.View() == b.View(); }

 private:
  BSTR FText = nullptr;
};
