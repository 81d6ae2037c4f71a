#include "tools/defects/uReportTypes.h"

#include "platform/win32/AtomicFile.h"

void TReport::AddLine(const std::u16string& text, std::int32_t styles, std::int32_t color) {
  Lines.push_back({text, ReportLineValue(styles, color)});
}

std::u16string TReport::AsText() const {
  std::u16string text;
  for (const TWideStringLine& line : Lines) {
    text += line.Text;
    text += u"\r\n";
  }
  return text;
}

void TReport::SaveToFile(const std::string& fileName) const {
  TMemoryStream stream;
  SaveWideStrings(Lines, stream);
  const std::vector<std::uint8_t>& bytes = stream.Bytes();
  WriteFileAtomically(fileName,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TReport::LoadFromFile(const std::string& fileName) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(fileName);
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadWideStrings(Lines, stream);
}
