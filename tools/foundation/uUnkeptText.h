// Text that a file in the ANSI code page cannot keep. The tree store writes its texts in that
// code page and every character the code page has no byte for as "?", so a window that writes
// such a file from a user's text first finds those characters with TUnkeptText, each under the
// place it stands in, and writes only when the user agrees (AgreeToWriteUnkept). Names that
// differ only in such characters are written alike: the question names them too.
#pragma once

#include <cstddef>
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

// The names some holders have, each as many times as it is held, compared regardless of the
// case of ASCII letters (FoldText), and free names for the second of two that are one. Per name
// it remembers the numbers found held, so that thousands of one name are not each tried again
// from "(2)": all the names handed out take time linear in the names held and handed out.
class TFreeNames {
 public:
  void Take(const std::string& name);
  // One holder of `name` gave it up.
  void Release(const std::string& name);
  // `name` when no one holds it, or only the caller (once) where `heldByCaller`; else the first
  // of "<name> (2)", "<name> (3)" ... that no one holds. Takes nothing.
  std::string Free(const std::string& name, bool heldByCaller = false);

 private:
  bool Held(const std::string& folded, std::size_t byCaller) const;
  // Names are a file's or a user's.
  std::unordered_map<std::string, std::size_t, TKeyedHash> FHolders;  // by folded name
  // By folded name: every "<name> (k)" of k below it was held when last looked at.
  std::unordered_map<std::string, std::size_t, TKeyedHash> FNextNumber;
};

// A user's text as a place names it: in double quotes, cut to a length a message can show.
std::u16string UnkeptQuote(std::u16string_view text);
std::u16string UnkeptQuote(std::string_view utf8);

// Shows the question of `unkept` for the file (a warning, No the default) when it found
// anything; true when there is nothing to ask or the user answers Yes.
bool AgreeToWriteUnkept(const TUnkeptText& unkept, std::u16string_view fileName);
