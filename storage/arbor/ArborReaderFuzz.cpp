// Feeds arbitrary bytes to the tree store reader: it must refuse or load, never crash, and a
// refusal must leave the document as it was.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/arbor/ArborTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TArbor doc;
  doc.NodeBy("Keep")->SetValue("V", OleVariant(1));
  const std::vector<std::uint8_t> before = doc.SaveToBytes(false, false);
  try {
    doc.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
    // Whatever loaded must save and load again.
    const std::vector<std::uint8_t> saved = doc.SaveToBytes(true, true);
    TArbor again;
    again.LoadFromBytes(saved);
  } catch (const Exception&) {
    if (doc.SaveToBytes(false, false) != before) std::abort();
  }
  return 0;
}
