#include "servers/folio/uRepoSettings.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "common/IniFiles.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Modules.h"

namespace {

constexpr const char* kSection = "Folio";

std::unique_ptr<TCustomIniFile> OpenSettings(int kind, const std::string& location) {
  if (kind == RS_REGISTRY) return std::make_unique<TRegistryIniFile>(location);
  if (kind != RS_INI_FILE) return nullptr;
  if (std::filesystem::path(location).is_absolute()) return std::make_unique<TMemIniFile>(location);
  const std::filesystem::path program = ModuleFileName(nullptr);
  return std::make_unique<TMemIniFile>((program.parent_path() / location).string());
}

// Each setting once, for reading and for writing alike.
template <class Store>
void EachSetting(TRepoSettings& s, Store&& store) {
  store.Int("PrintSystem", s.PrintSystem);
  store.Int("PrintMethod", s.PrintMethod);
  store.Text("DeviceName", s.DeviceName);
  store.Text("OutFileName", s.OutFileName);
  store.Int("FinishPaperFeed", s.FinishPaperFeed);
  store.Int("PageFeed", s.PageFeed);
  store.Int("LeftMargin", s.LeftMargin);
  store.Int("PageHeight", s.PageHeight);
  store.Bool("WidePaper", s.WidePaper);
  store.Bytes("Set10cpi", s.Set10cpi);
  store.Bytes("Set12cpi", s.Set12cpi);
  store.Bytes("Set15cpi", s.Set15cpi);
  store.Bytes("Set17cpi", s.Set17cpi);
  store.Bytes("Set20cpi", s.Set20cpi);
  store.Bytes("Set06lpi", s.Set06lpi);
  store.Bytes("Set08lpi", s.Set08lpi);
  store.Bytes("Set10lpi", s.Set10lpi);
  store.Bytes("UnderlineBegin", s.UnderlineBegin);
  store.Bytes("UnderlineEnd", s.UnderlineEnd);
  store.Bytes("BoldBegin", s.BoldBegin);
  store.Bytes("BoldEnd", s.BoldEnd);
  store.Text("FontName", s.FontName);
  store.Int("FontSize", s.FontSize);
  store.Int("FontColor", s.FontColor);
  store.Int("FontStyle", s.FontStyle);
  store.Int("FontCharset", s.FontCharset);
  store.Int("ViewColor", s.ViewColor);
  store.Int("GDIPrinter", s.GDIPrinter);
  store.Int("LeftField", s.LeftField);
  store.Int("RightField", s.RightField);
  store.Int("TopField", s.TopField);
  store.Int("BottomField", s.BottomField);
}

// Control strings are bytes of the ANSI code page; the stores keep UTF-8 text.
struct TReader {
  TCustomIniFile& ini;
  void Int(const char* name, int& value) { value = ini.ReadInteger(kSection, name, value); }
  void Bool(const char* name, bool& value) { value = ini.ReadBool(kSection, name, value); }
  void Text(const char* name, std::string& value) { value = ini.ReadString(kSection, name, value); }
  void Bytes(const char* name, std::string& value) {
    value = Utf8ToAnsi(ini.ReadString(kSection, name, AnsiToUtf8(value)));
  }
};

struct TWriter {
  TCustomIniFile& ini;
  void Int(const char* name, int& value) { ini.WriteInteger(kSection, name, value); }
  void Bool(const char* name, bool& value) { ini.WriteBool(kSection, name, value); }
  void Text(const char* name, std::string& value) { ini.WriteString(kSection, name, value); }
  void Bytes(const char* name, std::string& value) {
    ini.WriteString(kSection, name, AnsiToUtf8(value));
  }
};

}  // namespace

void LoadRepoSettings(TRepoSettings& settings, int kind, const std::string& location) {
  const std::unique_ptr<TCustomIniFile> ini = OpenSettings(kind, location);
  if (!ini) return;
  TRepoSettings read;  // every value starts at its default
  EachSetting(read, TReader{*ini});
  if (!IsValidPageHeight(read.PageHeight)) read.PageHeight = TRepoSettings{}.PageHeight;
  settings = read;
}

void SaveRepoSettings(const TRepoSettings& settings, int kind, const std::string& location) {
  const std::unique_ptr<TCustomIniFile> ini = OpenSettings(kind, location);
  if (!ini) return;
  TRepoSettings written = settings;
  EachSetting(written, TWriter{*ini});
  ini->UpdateFile();
}

std::string ControlStringToText(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) text += "#" + std::to_string(static_cast<unsigned char>(byte));
  return text;
}

std::string TextToControlString(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  text = first == std::string_view::npos
             ? std::string_view()
             : text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::string bytes;
  while (!text.empty()) {
    text.remove_prefix(1);  // the "#"
    const std::size_t next = text.find('#');
    const std::string_view part = text.substr(0, next);
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size())
      throw Exception("'" + std::string(part) + "' is not a valid integer value");
    if (value < 0 || value > 255)
      throw Exception("'" + std::string(part) + "' is not a code from 0 to 255");
    bytes += static_cast<char>(value);
    text = next == std::string_view::npos ? std::string_view() : text.substr(next);
  }
  return bytes;
}
