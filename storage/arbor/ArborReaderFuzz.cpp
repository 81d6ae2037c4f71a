// Feeds arbitrary bytes to the tree store reader, once from memory and once through a client
// stream that does not show its memory (read a window at a time): each must refuse or load,
// never crash, both must come to the same result, and a refusal must leave the document as
// it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ssIStreamAdapter.h"
#include "platform/com/Streams.h"
#include "storage/arbor/ArborTypes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a load came to: the document saved plain, or the refusal's message.
struct Outcome {
  bool Loaded;
  Bytes Saved;
  std::string Failure;
};

template <class Load>
Outcome LoadInto(Load load) {
  TArbor doc;
  doc.NodeBy("Keep")->SetValue("V", OleVariant(1));
  const Bytes before = doc.SaveToBytes(false, false);
  try {
    load(doc);
  } catch (const Exception& e) {
    if (doc.SaveToBytes(false, false) != before) std::abort();
    return {false, {}, e.what()};
  }
  // Whatever loaded must save and load again.
  TArbor again;
  again.LoadFromBytes(doc.SaveToBytes(true, true));
  return {true, doc.SaveToBytes(false, false), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  const Outcome fromMemory = LoadInto([&](TArbor& doc) { doc.LoadFromBytes(bytes); });
  const Outcome fromStream = LoadInto([&](TArbor& doc) {
    ComPtr<IStream> client =
        ComPtr<IStream>::Adopt(SHCreateMemStream(data, static_cast<UINT>(size)));
    TIStreamAdapter stream(client.Get());
    doc.LoadFromStream("Storage stream loading error", stream);
  });
  if (fromMemory.Loaded != fromStream.Loaded || fromMemory.Saved != fromStream.Saved ||
      fromMemory.Failure != fromStream.Failure)
    std::abort();
  return 0;
}
