// A list of text lines, each carrying a 32-bit value: the script text and the object and
// type-library lists of a VBScript host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TVBStrings {
 public:
  struct TItem {
    std::string Text;
    std::uint32_t Value = 0;
    bool operator==(const TItem&) const = default;
  };

  TVBStrings() = default;
  TVBStrings(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) Add(line);
  }

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string& operator[](int index) const {
    return FItems.at(static_cast<size_t>(index)).Text;
  }
  std::uint32_t Value(int index) const { return FItems.at(static_cast<size_t>(index)).Value; }
  void Add(std::string text, std::uint32_t value = 0) {
    FItems.push_back({std::move(text), value});
  }
  void Clear() { FItems.clear(); }

  // The part before the first '=' and the part after it ("name=value" lines).
  std::string NamePart(int index) const;
  std::string ValuePart(int index) const;
  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines by those of a text (CR LF, LF or CR breaks); values become 0.
  void SetText(std::string_view text);

  bool operator==(const TVBStrings& other) const = default;

 private:
  std::vector<TItem> FItems;
};
