/*
 * Splits and joins the lines of a TVBStrings. NamePart and ValuePart cut a line at its first '='.
 * Text joins every line with CR LF, and SetText splits a text back into lines.
 */
#include "tools/script/ssVBStrings.h"

#include <algorithm>

std::string TVBStrings::NamePart(int index) const {
  const std::string& line = (*this)[index];
  // With no '=', find gives npos and substr(0, npos) keeps the whole line, so "Excel" yields
  // "Excel".
  return line.substr(0, line.find('='));
}

std::string TVBStrings::ValuePart(int index) const {
  const std::string& line = (*this)[index];
  const size_t eq = line.find('=');
  // Only the first '=' splits, so "a=b=c" gives "b=c"; a line without '=' gives an empty value.
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TVBStrings::Text() const {
  std::size_t size = 0;
  // The 2 per line counts the CR LF, so the reserve covers the whole result.
  for (const TItem& item : FItems) size += item.Text.size() + 2;
  std::string text;
  text.reserve(size);
  for (const TItem& item : FItems) text.append(item.Text).append("\r\n");
  return text;
}

void TVBStrings::SetText(std::string_view text) {
  FItems.clear();
  // One line per break at most, and one more: the list is made in one allocation.
  FItems.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    Add(std::string(text.substr(start, end - start)));
    // A CR followed directly by LF is one break, and a lone CR or LF is one break each. So
    // "a\r\n\nb" gives "a", "", "b". A trailing break adds no empty last line, because the loop
    // stops at the end of the text.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
}
