// Text that a file in the ANSI code page cannot keep. The tree store writes its texts in that
// code page and every character the code page has no byte for as "?", so a window that writes
// such a file from a user's text first finds those characters with TUnkeptText, each under the
// place it stands in, and writes only when the user agrees (AgreeToWriteUnkept). Names that
// differ only in such characters are written alike: the question names them too.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/KeyedHash.h"

struct IArborData;

// One place and the characters in it that the code page cannot keep, each once, in the order
// they first appear.
struct TUnkeptPlace {
  std::u16string Place;
  std::u32string Characters;
};

// Two names that differ but would be written alike, so that the file no longer tells them apart;
// the places say whose names they are.
struct TMergedNames {
  std::u16string Place, OtherPlace, Written;
  bool operator==(const TMergedNames&) const = default;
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

  // Notes that the name at `place` and the other one at `otherPlace` would both be written as
  // `written`.
  void NoteMerged(std::u16string place, std::u16string otherPlace, std::string_view written);

  bool Empty() const noexcept { return FPlaces.empty() && FMerged.empty(); }
  const std::vector<TUnkeptPlace>& Places() const noexcept { return FPlaces; }
  const std::vector<TMergedNames>& Merged() const noexcept { return FMerged; }

  // The question before writing the file: which characters, where, which names would become
  // one, and whether to write it all the same. Lists the first places and names only, and says
  // how many more there are.
  std::u16string Question(std::u16string_view fileName) const;

 private:
  TUnkeptPlace& PlaceEntry(const std::u16string& place);
  void Note(const std::u16string& place, char32_t c);

  std::vector<TUnkeptPlace> FPlaces;
  std::vector<TMergedNames> FMerged;
  // Places are named after what the user's document holds (units, nodes, lines).
  std::unordered_map<std::u16string, std::size_t, TKeyedHash> FIndex;
};

// The text as the file gives it back: each character the code page cannot keep is "?".
std::string AsWritten(std::string_view utf8);
// Whether two names that `same` tells apart would be written alike, so that it no longer does.
bool WrittenAlike(std::string_view name, std::string_view other,
                  bool (*same)(std::string_view, std::string_view));

// `name` when `taken` (names folded by FoldText) lacks it, else the first "<name> (2)",
// "<name> (3)" ... it lacks: a name for the second of two that are one.
std::string FreeName(const std::string& name, const std::set<std::string>& taken);

// A user's text as a place names it: in double quotes, cut to a length a message can show.
std::u16string UnkeptQuote(std::u16string_view text);
std::u16string UnkeptQuote(std::string_view utf8);

// Shows the question of `unkept` for the file (a warning, No the default) when it found
// anything; true when there is nothing to ask or the user answers Yes.
bool AgreeToWriteUnkept(const TUnkeptText& unkept, std::u16string_view fileName);
