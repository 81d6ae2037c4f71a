#include "tools/hexedit/uHexFrameOps.h"

#include <algorithm>
#include <charconv>

#include "common/ssStrProcs.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"
#include "tools/hexedit/uHexEditData.h"
#include "tools/hexedit/uHexEditorTexts.h"

namespace {

std::u16string Ascii(const std::string& text) { return {text.begin(), text.end()}; }

std::u16string FileNamePart(const std::u16string& name) {
  const auto slash = name.find_last_of(u"/\\");
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

std::u16string Trimmed(const std::u16string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

std::int64_t StatusValue(const std::array<BYTE, 8>& bytes, int size, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    const BYTE b = bigEndian ? bytes[i] : bytes[size - 1 - i];
    value = (value << 8) | b;
  }
  return static_cast<std::int64_t>(value);
}

THexStatusTexts ComposeStatus(THexEditData& grid, const THexStatusInput& input) {
  THexStatusTexts texts;
  const std::int64_t size = grid.GetDataSize();
  const std::int64_t start = std::min(grid.SelStart(), grid.SelEnd());
  const std::int64_t length = grid.SelCount();
  if (size > 0) {
    texts.Offset = input.HexOffsets
                       ? Ascii(IntToHex(static_cast<std::uint64_t>(start), 1) + "(" +
                               IntToHex(static_cast<std::uint64_t>(length), 1) + ")h")
                       : Ascii(std::to_string(start) + "(" + std::to_string(length) + ")d");
  }
  if (input.CompareMode)
    texts.Mode = u"<Comp.>";
  else if (input.ReadOnly)
    texts.Mode = u"R/O";
  else if (grid.Modified())
    texts.Mode = hetMod();

  std::string values;
  const bool fixedLength = length == 1 || length == 2 || length == 4 || length == 8;
  if (length == 0 || fixedLength) {
    const int wanted = length == 0 ? 8 : static_cast<int>(length);
    texts.ByteCount = static_cast<int>(grid.ReadAtSelection(texts.Bytes.data(), wanted));
    const int n = texts.ByteCount;
    const auto word = [&](int bytes) { return StatusValue(texts.Bytes, bytes, input.BigEndian); };
    if (length == 0) {
      if (n >= 1) values = "B:" + std::to_string(texts.Bytes[0]);
      if (n >= 2) values += "-W:" + std::to_string(word(2));
      if (n >= 4) values += "-DW:" + std::to_string(word(4));
      if (n >= 8) values += "-QW:" + std::to_string(word(8));
    } else if (n == wanted) {
      values = ">B:" + std::to_string(texts.Bytes[0]);
      if (n >= 2) values += "-W:" + std::to_string(word(2));
      if (n >= 4) values += "-DW:" + std::to_string(word(4));
      if (n >= 8) values += "-QW:" + std::to_string(word(8));
      values += "<";
    }
  }
  if (!values.empty()) texts.Values = Ascii((input.BigEndian ? "BE " : "LE ") + values);
  texts.Name = input.DocumentName.empty() ? u"[no name]" : FileNamePart(input.DocumentName);
  return texts;
}

std::vector<BYTE> HexTextToBytes(const std::u16string& text, char16_t separator) {
  std::vector<BYTE> bytes;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find_first_of(u"\r\n", lineStart);
    if (lineEnd == std::u16string::npos) lineEnd = text.size();
    const std::u16string line = text.substr(lineStart, lineEnd - lineStart);
    std::size_t pieceStart = 0;
    while (pieceStart <= line.size()) {
      std::size_t pieceEnd = separator ? line.find(separator, pieceStart) : std::u16string::npos;
      if (pieceEnd == std::u16string::npos) pieceEnd = line.size();
      const std::u16string piece = Trimmed(line.substr(pieceStart, pieceEnd - pieceStart));
      if (!piece.empty()) {
        const std::string digits = WideToUtf8(piece);
        std::uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (error != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFull)
          throw Exception("'$" + digits + "' is not a valid integer value");
        bytes.push_back(static_cast<BYTE>(value));
      }
      pieceStart = pieceEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
  return bytes;
}

std::u16string DialogFilterText(const std::u16string& pairs) {
  std::u16string filters;
  std::size_t start = 0;
  for (int piece = 0;; ++piece) {
    const std::size_t bar = pairs.find(u'|', start);
    if (piece % 2 == 0 && bar != std::u16string::npos) {
      if (!filters.empty()) filters += u";;";
      filters += pairs.substr(start, bar - start);
    }
    if (bar == std::u16string::npos) return filters;
    start = bar + 1;
  }
}
