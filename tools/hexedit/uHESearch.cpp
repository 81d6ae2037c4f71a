/*
 * Keeps grep expressions and their history in a tree document that is loaded from and saved to the
 * grep store file. It also scans data for a byte string or a grep match through a reader the
 * caller supplies. Each scan reads one bounded window at a time with ReadWindow, searches it in
 * memory, and reports the offset reached to an optional progress callback that can stop the scan.
 * Grep scans use a TSGrep engine prepared by CompileGrep, and TGrepErrors turns what the engine
 * reports during a call into an exception.
 */
#include "tools/hexedit/uHESearch.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "common/ssGrep.h"
#include "common/ssStreams.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "typelibs/ArborLib.h"

namespace {

constexpr char16_t kRefNode[] = u"GrepRef";
constexpr char16_t kHistoryNode[] = u"History";

std::u16string Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

// A missing value reads as "" through the default given to GetValueDef.
std::string StringValue(IStorageNode& node, const char16_t* name) {
  OleVariant value;
  OleCheck(node.GetValueDef(BStr(name), OleVariant(u""), value.Out()));
  return value.ToString();
}

ComPtr<IStorageNode> ChildNode(IArborData& data, const char16_t* name) {
  ComPtr<IStorageNode> root, child;
  OleCheck(data.get_Root(&root));
  OleCheck(root->ChildByNane(BStr(name), &child));
  return child;
}

}  // namespace

void PushGrepHistory(std::vector<std::string>& history, const std::string& expression) {
  // Removing the expression before inserting keeps each expression once: {"a","b","c"} with "b"
  // pushed becomes {"b","a","c"}.
  history.erase(std::remove(history.begin(), history.end(), expression), history.end());
  history.insert(history.begin(), expression);
  // Cuts from the end, so the oldest entries go.
  if (history.size() > kGrepHistorySize) history.resize(kGrepHistorySize);
}

std::string GrepStoreFileName() {
  std::string folder;
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (registry.OpenKeyReadOnly(
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) {
    try {
      // When the key or the value is absent, the folder stays empty and the fallback below
      // applies.
      folder = registry.ReadString("Common AppData");
    } catch (const std::exception&) {
      folder.clear();  // a value of another type names no folder
    }
  }
  if (folder.empty())
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  // Adds a separator only when none ends the folder already; an empty folder leaves a relative
  // path.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + "Marlow Lab/GREP.dat";
}

TGrepStore::TGrepStore(std::string fileName)
    : FFileName(std::move(fileName)), FData(CoArborData::Create()) {}

TGrepStore::~TGrepStore() = default;

void TGrepStore::Load() {
  // A missing file keeps the empty document the constructor made, so a first run starts with no
  // expressions and no history.
  if (!QFileInfo::exists(QString::fromStdString(FFileName))) return;
  // Read into a new document first: a damaged file leaves the store as it was.
  ComPtr<IArborData> data = CoArborData::Create();
  OleCheck(data->LoadFromFile(BStr(Wide(FFileName))));
  FData = std::move(data);
}

void TGrepStore::Save() {
  const QFileInfo file(QString::fromStdString(FFileName));
  // The folder is created only when the file does not yet exist.
  if (!file.exists() && !QDir().mkpath(file.absolutePath()))
    throw Exception("Cannot create the folder \"" + file.absolutePath().toStdString() + "\"");
  OleCheck(FData->SaveToFile(BStr(Wide(FFileName)), VARIANT_TRUE));
}

TGrepRef TGrepStore::ReadRefs() {
  TGrepRef refs;
  const ComPtr<IStorageNode> node = ChildNode(*FData, kRefNode);
  // A store without the node holds no expressions.
  if (!node) return refs;
  LONG count = 0;
  OleCheck(node->get_Count(&count));
  // Items are read by position, so their names play no part in reading.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IStorageNode> item;
    OleCheck(node->get_ChildNodes(i, &item));
    refs.push_back(
        {StringValue(*item, u"Exp"), StringValue(*item, u"Nm"), StringValue(*item, u"Cat")});
  }
  return refs;
}

void TGrepStore::WriteRefs(const TGrepRef& refs) {
  ComPtr<IStorageNode> root, node;
  OleCheck(FData->get_Root(&root));
  // The old node goes whole, so items dropped from the list do not survive, and the items written
  // are numbered I0, I1, ... anew.
  if (const ComPtr<IStorageNode> old = ChildNode(*FData, kRefNode)) OleCheck(old->SelfDelete());
  OleCheck(root->NewNode(BStr(kRefNode), &node));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    ComPtr<IStorageNode> item;
    OleCheck(node->NewNode(BStr(u"I" + Wide(std::to_string(i))), &item));
    OleCheck(item->SetValue(BStr(u"Nm"), OleVariant(Wide(refs[i].Name))));
    OleCheck(item->SetValue(BStr(u"Exp"), OleVariant(Wide(refs[i].Expression))));
    OleCheck(item->SetValue(BStr(u"Cat"), OleVariant(Wide(refs[i].Category))));
  }
}

std::vector<std::string> TGrepStore::ReadHistory() {
  std::vector<std::string> history;
  try {
    OleVariant data;
    // Any std::exception raised here, from the store or from converting the value, ends in an
    // empty history.
    OleCheck(FData->GetValue(BStr(kHistoryNode), BStr(u"Data"), OleVariant(), data.Out()));
    TWideStringLines lines;
    VarToWideStrings(data, lines);
    for (const TWideStringLine& line : lines) history.push_back(WideToUtf8(line.Text));
  } catch (const std::exception&) {
    history.clear();  // an unreadable history is no history
  }
  return history;
}

void TGrepStore::WriteHistory(const std::vector<std::string>& history) {
  TWideStringLines lines;
  // Each line is stored with 0 as its second field.
  for (const std::string& text : history) lines.push_back({Wide(text), 0});
  OleCheck(FData->SetValue(BStr(kHistoryNode), BStr(u"Data"), WideStringsToVar(lines)));
}

// --- Scans -----------------------------------------------------------------------------------

namespace {

// Reads the window [offset, offset + count) into the buffer; raises when the data ends early.
void ReadWindow(const THexReader& read, std::int64_t offset, std::vector<BYTE>& buffer,
                std::int64_t count) {
  buffer.resize(static_cast<std::size_t>(count));
  // A short read raises rather than ending the scan, because every count asked for lies within
  // size.
  if (read(offset, buffer.data(), count) != count) throw Exception("The data cannot be read");
}

}  // namespace

THexMatch FindBytesForward(const std::vector<BYTE>& pattern, std::int64_t from, std::int64_t size,
                           const THexReader& read, const THexScanProgress& progress) {
  const auto count = static_cast<std::int64_t>(pattern.size());
  // An empty pattern finds nothing.
  if (count == 0) return {};
  const std::int64_t first = std::max<std::int64_t>(from, 0);
  std::vector<BYTE> block;
  // A block holds its starts and the bytes a match starting at its last start needs; progress
  // is reported once a window.
  for (std::int64_t offset = first; offset + count <= size; offset += kScanBlock) {
    ReadWindow(read, offset, block, std::min(kScanBlock + count - 1, size - offset));
    if (const void* found = ::memmem(block.data(), block.size(), pattern.data(), pattern.size())) {
      const std::int64_t start = offset + (static_cast<const BYTE*>(found) - block.data());
      return {start, start + count - 1};
    }
    const std::int64_t next = offset + kScanBlock;
    // A 10 MiB step holds 40 blocks of 256 KiB, so progress is called every 40 blocks with the
    // offset of the next block.
    if (progress && (next - first) % kSearchStep == 0 && !progress(next)) return {-1, -1, true};
  }
  return {};
}

THexMatch FindBytesBackward(const std::vector<BYTE>& pattern, std::int64_t from, std::int64_t size,
                            const THexReader& read, const THexScanProgress& progress) {
  const auto count = static_cast<std::int64_t>(pattern.size());
  if (count == 0) return {};
  // The last match in a window is the first of the reversed pattern in the reversed window.
  const std::vector<BYTE> reversed(pattern.rbegin(), pattern.rend());
  const std::boyer_moore_horspool_searcher searcher(reversed.begin(), reversed.end());
  std::vector<BYTE> window;
  // Windows go downward: each covers starts first..last and reads count - 1 bytes past last, and
  // the next last is first - 1. A negative from, or data shorter than the pattern, skips the loop.
  for (std::int64_t last = std::min(from, size - count); last >= 0; last -= kSearchStep) {
    const std::int64_t first = std::max<std::int64_t>(0, last - kSearchStep + 1);
    ReadWindow(read, first, window, last - first + count);
    const auto found = std::search(window.rbegin(), window.rend(), searcher);
    if (found != window.rend()) {
      // Trace: in a 10-byte window with a 3-byte match ending at index 7, found lies 8 positions
      // from rend, so start is first + 8 - 3 = first + 5, covering 5..7.
      const std::int64_t start = first + (window.rend() - found) - count;
      return {start, start + count - 1};
    }
    // Progress gets the lowest offset searched so far.
    if (progress && !progress(first)) return {-1, -1, true};
  }
  return {};
}

namespace {

// Keeps the first error the engine reports while it lives.
class TGrepErrors {
 public:
  explicit TGrepErrors(TSGrep& engine) : FEngine(engine) {
    // Only the first error text is kept; later ones during the same call are ignored.
    FEngine.OnError = [this](TSGrep&, const std::string& text) {
      if (FText.empty()) FText = text;
    };
  }
  // Clears the handler so the engine never calls into a destroyed object; a handler set before
  // this one is not restored.
  ~TGrepErrors() { FEngine.OnError = nullptr; }
  TGrepErrors(const TGrepErrors&) = delete;
  TGrepErrors& operator=(const TGrepErrors&) = delete;

  // The message without the engine's "(error) " in front.
  std::string Message() const {
    const std::string prefix = "(error) ";
    // rfind at position 0 tests for the prefix only.
    return FText.rfind(prefix, 0) == 0 ? FText.substr(prefix.size()) : FText;
  }
  bool Any() const noexcept { return !FText.empty(); }

 private:
  TSGrep& FEngine;
  std::string FText;
};

}  // namespace

void CompileGrep(TSGrep& engine, const std::string& expression) {
  const TGrepErrors errors(engine);
  engine.SetPattern(expression);
  // One search of empty data runs before the checks, so Valid and any reported error are read
  // after the engine has used the pattern.
  engine.Search("", 0);
  if (!engine.Valid() || errors.Any())
    throw Exception("Grep expression \"" + expression +
                    "\": " + (errors.Any() ? errors.Message() : std::string("cannot be compiled")));
}

THexMatch FindGrepForward(TSGrep& engine, std::int64_t from, std::int64_t size,
                          const THexReader& read, const THexScanProgress& progress) {
  const TGrepErrors errors(engine);
  std::vector<BYTE> window;
  for (std::int64_t offset = std::max<std::int64_t>(from, 0); offset < size;
       offset += kSearchStep) {
    // Windows start kSearchStep apart but read kGrepOverlap more, so a match starting near a
    // window's end can extend up to 1 MiB past it.
    ReadWindow(read, offset, window, std::min(kSearchStep + kGrepOverlap, size - offset));
    const std::int64_t found =
        engine.Search(window.data(), static_cast<std::int64_t>(window.size()));
    // An error reported during this search raises instead of counting as no match.
    if (errors.Any()) throw Exception(errors.Message());
    if (found >= 0) {
      // An empty match still selects the byte it stands at.
      const std::int64_t end = std::max(found, engine.GetMatchEnd() - 1);
      // found and GetMatchEnd are window-relative and become absolute here, with End kept within
      // the data.
      return {offset + found, std::min(offset + end, size - 1)};
    }
    // Progress is told the start of the next window.
    if (progress && !progress(offset + kSearchStep)) return {-1, -1, true};
  }
  return {};
}
