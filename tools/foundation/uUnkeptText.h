// Text that a file in the ANSI code page cannot keep. The tree store writes its texts in that
// code page and every character the code page has no byte for as "?", so a window that writes
// such a file from a user's text first finds those characters with TUnkeptText, each under the
// place it stands in, and writes only when the user agrees (AgreeToWriteUnkept).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct IArborData;

// One place and the characters in it that the code page cannot keep, each once, in the order
// they first appear.
struct TUnkeptPlace {
  std::u16string Place;
  std::u32string Characters;
};

class TUnkeptText {
 public:
  // Notes the characters of the text that the code page cannot keep under `place`; a place
  // checked again gathers the characters of both texts.
  void Check(const std::u16string& place, std::u16string_view text);
  void Check(const std::u16string& place, std::string_view utf8);
  // Each line of a text on its own, as "<place>, line <n>" (from 1).
  void CheckLines(const std::u16string& place, std::string_view utf8);
  // Every node name, value name and text value (in arrays too) of a document; the place is
  // the node's path below the root with the value's name, and the text itself.
  void CheckDocument(IArborData& document);

  bool Empty() const noexcept { return FPlaces.empty(); }
  const std::vector<TUnkeptPlace>& Places() const noexcept { return FPlaces; }

  // The question before writing the file: which characters, where, and whether to write it
  // all the same. Lists the first places only, and says how many more there are.
  std::u16string Question(std::u16string_view fileName) const;

 private:
  TUnkeptPlace& PlaceEntry(const std::u16string& place);
  void Note(const std::u16string& place, char32_t c);

  std::vector<TUnkeptPlace> FPlaces;
  std::unordered_map<std::u16string, std::size_t> FIndex;
};

// A user's text as a place names it: in double quotes, cut to a length a message can show.
std::u16string UnkeptQuote(std::u16string_view text);
std::u16string UnkeptQuote(std::string_view utf8);

// Shows the question of `unkept` for the file (a warning, No the default) when it found
// anything; true when there is nothing to ask or the user answers Yes.
bool AgreeToWriteUnkept(const TUnkeptText& unkept, std::u16string_view fileName);
