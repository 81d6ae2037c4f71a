// A stream over a client's IStream, for readers and writers that work on TStream.
#pragma once

#include "common/ssStreams.h"
#include "platform/com/Streams.h"

// Passes reads, writes and seeks on to the IStream it holds a reference to; a failing result
// raises the system's exception for it. Positions keep all 64 bits.
class TIStreamAdapter : public TStream {
 public:
  explicit TIStreamAdapter(IStream* stream) : FStream(stream) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // The new size is passed on; the stream's answer is not checked.
  void SetSize(std::int64_t newSize) override;

 private:
  ComPtr<IStream> FStream;
};
