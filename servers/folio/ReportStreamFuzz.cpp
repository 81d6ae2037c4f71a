// Feeds arbitrary bytes to the report model as a report stream, once from memory and once
// through a client stream that states a far larger size than it holds. Each must refuse or
// load, never crash or reserve what the bytes do not hold; both must come to the same
// report; a refusal must leave the report as it was, and a loaded report must write a stream
// that reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ssStreams.h"
#include "servers/folio/uRepoPrinter.h"
#include "servers/folio/uRepoViewer.h"

namespace {

class TBoastingStream : public TReadOnlyMemoryStream {
 public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  std::int64_t Size() override { return std::int64_t{1} << 40; }
};

constexpr char kRefused[] = "(refused)";

// One report for the whole run, its page file in a private temporary folder.
TRepoViewer& Viewer() {
  static TRepoViewer* const viewer = [] {
    char folder[] = "/tmp/report-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    auto* made = new TRepoViewer;
    made->Printer().SettingsKind = 2;  // settings kept nowhere
    made->SetPageFileName(std::string(folder) + "/page.REP");
    return made;
  }();
  return *viewer;
}

std::string Load(TStream& stream) {
  TRepoViewer& viewer = Viewer();
  viewer.ClearReport();
  viewer.AddLine(RPA_LINE, "kept");
  try {
    viewer.ReadFromStream(stream);
  } catch (const Exception&) {
    if (viewer.ReportText() != "kept\r\n") std::abort();
    return kRefused;
  }
  const std::string text = viewer.ReportText();
  TMemoryStream written;
  viewer.WriteToStream(written);
  written.SetPosition(0);
  viewer.ReadFromStream(written);
  if (viewer.ReportText() != text) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TReadOnlyMemoryStream fromMemory(data, size);
  TBoastingStream fromClient(data, size);
  if (Load(fromMemory) != Load(fromClient)) std::abort();
  return 0;
}
