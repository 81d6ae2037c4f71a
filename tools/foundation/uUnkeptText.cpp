/*
 * Finds characters that the ANSI code page cannot hold. Check, CheckLines and CheckDocument feed
 * each character to Note, which files it through PlaceEntry into one entry per place. FIndex maps
 * a place to its slot in FPlaces, so places stay in the order they first appear. NoteMerged
 * collects names that writing would merge. Question turns both lists into a bounded message, and
 * AgreeToWriteUnkept shows it. TFreeNames counts holders per case-folded name and hands out
 * numbered free names.
 */
#include "tools/foundation/uUnkeptText.h"

#include <algorithm>
#include <cstdio>

#include "common/ssDlgExtW.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "typelibs/ArborLib.h"

namespace {

// What a question shows at most: it must fit the screen whatever the user typed.
constexpr std::size_t kShownPlaces = 10;
constexpr std::size_t kShownCharacters = 6;
// Measured in UTF-16 code units, before the closing ellipsis.
constexpr std::size_t kQuotedLength = 40;

std::u16string Decimal(std::size_t value) { return Utf8ToWide(std::to_string(value)); }

// "ω (U+03C9)": the code tells apart what the message's font cannot draw.
std::u16string CharacterText(char32_t c) {
  // "%04X" pads to at least four digits, so 0x3C9 gives " (U+03C9)". A code up to 0x10FFFF needs
  // 11 characters plus the terminator, which fits in 16.
  char code[16];
  std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(c));
  std::string text;
  AppendUtf8(text, c);
  return Utf8ToWide(text + code);
}

std::u16string CharactersText(const std::u32string& characters) {
  std::u16string text;
  const std::size_t shown = std::min(characters.size(), kShownCharacters);
  // With eight characters, the first six are listed with commas and " and 2 more" follows.
  for (std::size_t i = 0; i < shown; ++i) text += (i ? u", " : u"") + CharacterText(characters[i]);
  if (characters.size() > shown) text += u" and " + Decimal(characters.size() - shown) + u" more";
  return text;
}

// The texts of a value, arrays walked element by element; `place` gains "[i]" per level.
void CheckValue(TUnkeptText& unkept, const std::u16string& place, const OleVariant& value) {
  if (value.IsArray()) {
    if ((value.Type() & VT_TYPEMASK) == VT_UI1) return;  // bytes are kept as they are
    // Indices run over the array's own bounds, so each element is reported under its real index.
    for (LONG i = value.ArrayLowBound(), high = value.ArrayHighBound(); i <= high; ++i)
      CheckValue(unkept, place + u"[" + Decimal(static_cast<std::size_t>(i)) + u"]",
                 value.ArrayGet(i));
    return;
  }
  // Only text variants are looked at; numbers, dates and the like cannot hold unkeepable
  // characters.
  if (value.Type() != VT_BSTR && value.Type() != varString) return;
  const std::u16string text = value.ToWide();
  bool kept = true;
  // The scan stops at the first character that cannot be held. Check then goes over the whole text
  // again to collect every such character.
  for (std::size_t pos = 0; kept && pos < text.size();) kept = AnsiCanHold(NextUtf16(text, pos));
  // The quoted text becomes part of the place, so the message shows which text the characters came
  // from.
  if (!kept) unkept.Check(place + u" " + UnkeptQuote(text), text);
}

std::u16string Below(const std::u16string& path, const BStr& name) {
  // A child of the root gets its bare name; deeper levels join the names with a backslash.
  return path.empty() ? name.Wide() : path + u"\\" + name.Wide();
}

void CheckNode(TUnkeptText& unkept, IStorageNode& node, const std::u16string& path) {
  LONG values = 0;
  OleCheck(node.get_ValueCount(&values));
  for (LONG i = 0; i < values; ++i) {
    ComPtr<IStorageValue> value;
    OleCheck(node.get_Values(i, &value));
    BStr name;
    OleCheck(value->get_ValName(&name));
    const std::u16string place = Below(path, name);
    // A name is checked under its own place, apart from its value's text.
    unkept.Check(place + u" (value name)", name.View());
    OleVariant stored;
    OleCheck(value->get_Value(stored.Out()));
    CheckValue(unkept, place, stored);
  }
  LONG children = 0;
  OleCheck(node.get_Count(&children));
  for (LONG i = 0; i < children; ++i) {
    ComPtr<IStorageNode> child;
    OleCheck(node.get_ChildNodes(i, &child));
    BStr name;
    OleCheck(child->get_NodeName(&name));
    const std::u16string childPath = Below(path, name);
    unkept.Check(childPath + u" (node name)", name.View());
    CheckNode(unkept, *child, childPath);
  }
}

}  // namespace

// try_emplace proposes the next free slot. Only when the place is new is that slot filled, so
// FIndex always points into FPlaces. The returned reference is invalidated by the next push_back,
// so callers must use it at once.
TUnkeptPlace& TUnkeptText::PlaceEntry(const std::u16string& place) {
  const auto [found, added] = FIndex.try_emplace(place, FPlaces.size());
  if (added) FPlaces.push_back({place, {}});
  return FPlaces[found->second];
}

void TUnkeptText::Note(const std::u16string& place, char32_t c) {
  // A character that can be held creates no entry, so a text without problems leaves Empty true.
  if (AnsiCanHold(c)) return;
  std::u32string& characters = PlaceEntry(place).Characters;
  // The linear search keeps each character once, in first-seen order.
  if (characters.find(c) == std::u32string::npos) characters += c;
}

void TUnkeptText::Check(const std::u16string& place, std::u16string_view text) {
  // NextUtf16 reads the character at pos and moves pos past it, so a surrogate pair counts as one
  // character.
  for (std::size_t pos = 0; pos < text.size();) Note(place, NextUtf16(text, pos));
}

void TUnkeptText::Check(const std::u16string& place, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) Note(place, NextUtf8(utf8, pos));
}

void TUnkeptText::CheckLines(const std::u16string& place, std::string_view utf8) {
  std::size_t line = 1;
  for (std::size_t start = 0; start <= utf8.size(); ++line) {
    const std::size_t end = std::min(utf8.find('\n', start), utf8.size());
    Check(place + u", line " + Decimal(line), utf8.substr(start, end - start));
    start = end + 1;
  }
}

void TUnkeptText::NoteMerged(std::u16string place, std::u16string otherPlace,
                             std::string_view written) {
  // No duplicate check is made; the written form is kept in UTF-16 for the message.
  FMerged.push_back({std::move(place), std::move(otherPlace), Utf8ToWide(written)});
}

void TUnkeptText::CheckDocument(IArborData& document) {
  ComPtr<IStorageNode> root;
  OleCheck(document.get_Root(&root));
  // The root's own name is not checked: the paths start empty below it.
  CheckNode(*this, *root, {});
}

std::u16string TUnkeptText::Question(std::u16string_view fileName) const {
  std::u16string text = UnkeptQuote(fileName) + u" keeps its text in the ANSI code page (Windows-" +
                        Decimal(kAnsiCodePage) +
                        u"), which has no place for these characters: each would be written "
                        u"as \"?\".\n";
  // Only the first kShownPlaces places are listed; the rest are counted in the line below.
  const std::size_t shown = std::min(FPlaces.size(), kShownPlaces);
  for (std::size_t i = 0; i < shown; ++i)
    text += u"\n" + FPlaces[i].Place + u": " + CharactersText(FPlaces[i].Characters);
  if (FPlaces.size() > shown)
    text += u"\n... and " + Decimal(FPlaces.size() - shown) + u" more places";
  if (!FMerged.empty())
    text += (FPlaces.empty() ? u"\n" : u"\n\n") + std::u16string(u"These names would become one:");
  const std::size_t merged = std::min(FMerged.size(), kShownPlaces);
  for (std::size_t i = 0; i < merged; ++i)
    text += u"\n" + FMerged[i].Place + u" and " + FMerged[i].OtherPlace + u": both " +
            UnkeptQuote(FMerged[i].Written);
  if (FMerged.size() > merged) text += u"\n... and " + Decimal(FMerged.size() - merged) + u" more";
  return text + u"\n\nWrite the file all the same?";
}

// The text goes through the code page and back, so each character it cannot hold comes out as it
// would be read from the file.
std::string AsWritten(std::string_view utf8) { return AnsiToUtf8(Utf8ToAnsi(utf8)); }

bool WrittenAlike(std::string_view name, std::string_view other,
                  bool (*same)(std::string_view, std::string_view)) {
  // Names that `same` already treats as one are excluded, so only pairs that writing itself merges
  // count.
  return !same(name, other) && same(AsWritten(name), AsWritten(other));
}

// Each Take adds one holder under the folded name; the same name taken twice needs two Releases.
void TFreeNames::Take(const std::string& name) { ++FHolders[FoldText(name)]; }

void TFreeNames::Release(const std::string& name) {
  const std::string folded = FoldText(name);
  const auto held = FHolders.find(folded);
  // A name no one holds is ignored. The entry is erased only when its last holder goes.
  if (held == FHolders.end() || --held->second > 0) return;
  FHolders.erase(held);
  // A numbered name given up is free again: its base's search starts no later than there.
  const std::size_t open = folded.rfind(" (");
  if (open == std::string::npos || folded.back() != ')') return;
  // The text between " (" and the final ")" must be one to nine digits, so stoul cannot overflow.
  // "a (x)" or "a ()" changes nothing.
  const std::string digits = folded.substr(open + 2, folded.size() - open - 3);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return;
  const auto next = FNextNumber.find(folded.substr(0, open));
  // Releasing "a (7)" lowers a's next number to at most 7, so the next Free can hand it out again.
  // Only a base that Free has already searched is touched.
  if (next != FNextNumber.end()) next->second = std::min(next->second, std::stoul(digits));
}

bool TFreeNames::Held(const std::string& folded, std::size_t byCaller) const {
  const auto held = FHolders.find(folded);
  return held != FHolders.end() && held->second > byCaller;
}

std::string TFreeNames::Free(const std::string& name, bool heldByCaller) {
  const std::string folded = FoldText(name);
  // Where heldByCaller, one holder is the caller itself and does not make the name taken.
  if (!Held(folded, heldByCaller ? 1 : 0)) return name;
  // No more numbers can be held than names are: that many tries and one more find one.
  std::size_t& number = FNextNumber.try_emplace(folded, 2).first->second;
  for (;; ++number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The suffix is appended to the name as given, keeping its case, while holders are looked up
    // folded.
    if (!Held(folded + suffix, 0)) return name + suffix;
  }
}

std::u16string UnkeptQuote(std::u16string_view text) {
  if (text.size() <= kQuotedLength) return u"\"" + std::u16string(text) + u"\"";
  std::size_t cut = kQuotedLength;
  // If the 40th unit is a high surrogate, the cut moves back to 39 so its low half is not dropped.
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a pair whole
  return u"\"" + std::u16string(text.substr(0, cut)) + u"...\"";
}

std::u16string UnkeptQuote(std::string_view utf8) { return UnkeptQuote(Utf8ToWide(utf8)); }

bool AgreeToWriteUnkept(const TUnkeptText& unkept, std::u16string_view fileName) {
  if (unkept.Empty()) return true;
  // Only the part after the last slash or backslash is named in the message.
  const std::size_t slash = fileName.find_last_of(u"/\\");
  const std::u16string_view name =
      slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  // No is the default button, so pressing Enter does not write the file.
  return MessageDlgW(unkept.Question(name), mtWarning, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) ==
         mrYes;
}
