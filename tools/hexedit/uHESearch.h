// The hex editor's search apart from its windows: the frame's search record, the stored grep
// expressions with their history in the grep store ("GREP.dat", a tree document), and the scans
// that find a byte string or a grep expression in data read block by block, so that the memory a
// search takes is bounded by its window, whatever the size of the data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

class TSGrep;
struct IArborData;

// The last search of a frame, kept between dialog runs so that Find again repeats it.
struct THESearchData {
  std::vector<BYTE> Pattern{0};  // one zero byte at first
  BYTE Direction = 0;            // 0 toward the end, 1 toward the start
  BYTE Kind = 0;                 // 0 byte string, 1 sample data, 2 grep expression
  BYTE TextKind = 0;             // of kind 0: 0 entered as hex bytes, 1 as text
  std::string Grep;
};

struct TGrepRefItem {
  std::string Expression, Name, Category;
  bool operator==(const TGrepRefItem&) const = default;
};
using TGrepRef = std::vector<TGrepRefItem>;

// The history keeps at most this many expressions, the latest first.
constexpr std::size_t kGrepHistorySize = 20;
// Puts the expression at the top of the history (moving it there when it is in it already) and
// drops what lies beyond the limit.
void PushGrepHistory(std::vector<std::string>& history, const std::string& expression);

// The grep store file: "Marlow Lab/GREP.dat" in the common application-data folder that the
// registry names, else in the user's data folder.
std::string GrepStoreFileName();

// The grep store: the stored expressions under "GrepRef" and the history under "History".
class TGrepStore {
 public:
  explicit TGrepStore(std::string fileName);
  ~TGrepStore();
  TGrepStore(const TGrepStore&) = delete;
  TGrepStore& operator=(const TGrepStore&) = delete;

  const std::string& FileName() const noexcept { return FFileName; }
  // Reads the file when it exists (a damaged file raises and leaves the store as it was).
  void Load();
  // Creates the file's folder when needed and writes the store packed, replacing the file
  // whole.
  void Save();

  TGrepRef ReadRefs();
  void WriteRefs(const TGrepRef& refs);
  // A missing or unreadable history reads as empty.
  std::vector<std::string> ReadHistory();
  void WriteHistory(const std::vector<std::string>& history);

 private:
  std::string FFileName;
  ComPtr<IArborData> FData;
};

// --- Scans -----------------------------------------------------------------------------------

// Reads up to count bytes at offset into the buffer and returns how many it read.
using THexReader =
    std::function<std::int64_t(std::int64_t offset, BYTE* buffer, std::int64_t count)>;
// Told the offset reached after each window; false stops the scan.
using THexScanProgress = std::function<bool(std::int64_t offset)>;

struct THexMatch {
  std::int64_t Start = -1;
  std::int64_t End = -1;  // the last byte of the match
  bool Stopped = false;   // the progress stopped the scan
  bool Found() const noexcept { return Start >= 0; }
};

// The windows of a scan: 10 MiB each, with what a match may reach beyond them.
constexpr std::int64_t kSearchStep = 10 << 20;
// A forward byte search reads its windows in blocks of this size, small enough to stay in the
// processor's cache between their read and their search.
constexpr std::int64_t kScanBlock = 256 << 10;
// How far a grep match may reach past the window it starts in.
constexpr std::int64_t kGrepOverlap = 1 << 20;

// The first offset p >= from with the pattern at p (p + pattern size <= size).
THexMatch FindBytesForward(const std::vector<BYTE>& pattern, std::int64_t from, std::int64_t size,
                           const THexReader& read, const THexScanProgress& progress = {});
// The last offset p <= from with the pattern at p.
THexMatch FindBytesBackward(const std::vector<BYTE>& pattern, std::int64_t from, std::int64_t size,
                            const THexReader& read, const THexScanProgress& progress = {});
// The first match of the engine's pattern that starts at or after from; the engine must hold a
// valid pattern.
THexMatch FindGrepForward(TSGrep& engine, std::int64_t from, std::int64_t size,
                          const THexReader& read, const THexScanProgress& progress = {});
// Compiles the expression into the engine; raises with the engine's message when it cannot.
void CompileGrep(TSGrep& engine, const std::string& expression);
