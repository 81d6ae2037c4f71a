/*
 * Tests the IStream implementations. These are a memory stream, a file stream, an adapter over a
 * caller-owned object with Read, Write, Seek and SetSize, and interface marshalling between
 * threads. ReadAll and WriteText are shared helpers: ReadAll seeks to the start and returns at
 * most 64 bytes, and WriteText asserts the whole text was written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Streams.h"
#include "platform/win32/FileIo.h"

namespace {

std::string ReadAll(IStream* stream) {
  LARGE_INTEGER start{};
  EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  std::string text(64, '\0');
  ULONG read = 0;
  // The read result isn't checked; the text is cut to the count actually read, so anything past 64
  // bytes is lost.
  stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
  text.resize(read);
  return text;
}

void WriteText(IStream* stream, const std::string& text) {
  ULONG written = 0;
  // ASSERT inside a void helper returns from the helper only, not from the calling test.
  ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  ASSERT_EQ(written, text.size());
}

TEST(MemoryStream, ReadsWritesSeeksAndClones) {
  // Adopt takes over the reference SHCreateMemStream returns instead of adding one.
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  WriteText(stream.Get(), "hello world");
  LARGE_INTEGER move{};
  move.QuadPart = -5;
  ULARGE_INTEGER at{};
  // "hello world" is 11 bytes; 5 back from the end is position 6.
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 6u);
  // Overwrites "world" at 6 and extends the stream by one byte to 12, giving "hello WORLD!".
  WriteText(stream.Get(), "WORLD!");
  EXPECT_EQ(ReadAll(stream.Get()), "hello WORLD!");
  move.QuadPart = -1;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  // Far seeks: one that overflows is refused, a write at a position no memory holds fails.
  move.QuadPart = 0x7FFFFFFFFFFFFFFF;
  // From the end, 12 plus the largest 64-bit offset overflows, so the seek is refused.
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  // Setting the position there succeeds, but a write that far can't be held and fails; Stat still
  // reports 12, so the failed write didn't grow the stream.
  EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_MEDIUMFULL);

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 12u);

  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  ULARGE_INTEGER size{};
  size.QuadPart = 5;
  // Truncating through the clone also shortens the original's content to "hello".
  ASSERT_EQ(clone->SetSize(size), S_OK);  // clones share the bytes
  EXPECT_EQ(ReadAll(stream.Get()), "hello");

  ComPtr<IStream> copy = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER all{}, read{}, written{};
  // All bits set asks for everything; CopyTo stops at the end after 5 bytes.
  all.QuadPart = ~0ull;
  ASSERT_EQ(stream->CopyTo(copy.Get(), all, &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, 5u);
  EXPECT_EQ(ReadAll(copy.Get()), "hello");
}

TEST(FileStream, CreatesReopensAndReportsMissingFiles) {
  char path[] = "/tmp/com-stream-XXXXXX";
  // mkstemp creates the file and replaces the XXXXXX in path, so later opens use the real name.
  ASSERT_TRUE(TFileDescriptor(mkstemp(path)).Valid());
  {
    ComPtr<IStream> stream;
    ASSERT_EQ(SHCreateStreamOnFileA(path, STGM_CREATE | STGM_READWRITE, &stream), S_OK);
    WriteText(stream.Get(), "on disk");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(Utf16ToUtf8(stat.pwcsName), path);
    // With STATFLAG_DEFAULT the name is allocated for the caller and freed with CoTaskMemFree.
    CoTaskMemFree(stat.pwcsName);
  }
  ComPtr<IStream> reader;
  ASSERT_EQ(SHCreateStreamOnFileA(path, STGM_READ, &reader), S_OK);
  EXPECT_EQ(ReadAll(reader.Get()), "on disk");
  ULONG written = 0;
  // A stream opened with STGM_READ only refuses writes.
  EXPECT_EQ(reader->Write("x", 1, &written), STG_E_WRITEFAULT);
  unlink(path);
  ComPtr<IStream> missing;
  EXPECT_EQ(SHCreateStreamOnFileA(path, STGM_READ, &missing), STG_E_FILENOTFOUND);
  // A failed open leaves the out pointer null.
  EXPECT_FALSE(missing);
}

// A minimal stream of the caller's: what the adapter needs, nothing more.
struct VectorStream {
  enum class Origin { Begin, Current, End };
  std::vector<char> bytes;
  std::int64_t position = 0;
  bool failReads = false;

  std::size_t Read(void* buffer, std::size_t count) {
    if (failReads) throw std::runtime_error("device gone");
    // Copies at most the bytes between the position and the end.
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - position);
    std::copy_n(bytes.begin() + position, n, static_cast<char*>(buffer));
    position += static_cast<std::int64_t>(n);
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) {
    // Writing past the end grows the vector, zero-filling any gap.
    if (position + count > bytes.size()) bytes.resize(position + count);
    std::copy_n(static_cast<const char*>(buffer), count, bytes.begin() + position);
    position += static_cast<std::int64_t>(count);
    return count;
  }
  // The new position is the origin plus offset; the result is returned, as the adapter's Seek
  // needs.
  std::int64_t Seek(std::int64_t offset, Origin origin) {
    position = (origin == Origin::Begin     ? 0
                : origin == Origin::Current ? position
                                            : std::int64_t(bytes.size())) +
               offset;
    return position;
  }
  void SetSize(std::int64_t size) { bytes.resize(size); }
};

// The adapter works on target by reference; the bytes stay in target after the adapter is
// released.
TEST(StreamAdapter, ServesTheCallersStreamWithoutOwningIt) {
  VectorStream target;
  {
    ComPtr<IStream> adapter = MakeStreamAdapter(target);
    WriteText(adapter.Get(), "adapted");
    EXPECT_EQ(ReadAll(adapter.Get()), "adapted");
    STATSTG stat{};
    ASSERT_EQ(adapter->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 7u);
    target.failReads = true;
    char c;
    // The exception thrown by the target's Read doesn't leave the adapter: it comes back as
    // STG_E_READFAULT.
    EXPECT_EQ(adapter->Read(&c, 1, nullptr), STG_E_READFAULT);
  }
  EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), "adapted");
}

TEST(Threads, InitialisationCountsPerThreadAndMarshallingHandsTheSameObject) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  ComPtr<IStream> object = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  IStream* carrier = nullptr;
  // The marshalled interface travels in carrier, which the worker consumes and releases.
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, object.Get(), &carrier), S_OK);
  HRESULT workerInit = E_FAIL, unmarshalled = E_FAIL;
  ComPtr<IStream> received;
  std::thread worker([&] {
    workerInit = CoInitialize(nullptr);  // a new thread counts from zero
    unmarshalled = CoGetInterfaceAndReleaseStream(carrier, IID_IStream, received.AsOut());
    if (received) WriteText(received.Get(), "from worker");
    // The worker drops its reference before uninitialising its thread.
    received.Reset();
    CoUninitialize();
  });
  // Join before reading so the worker's write and results are complete.
  worker.join();
  CoUninitialize();
  EXPECT_EQ(workerInit, S_OK);
  EXPECT_EQ(unmarshalled, S_OK);
  EXPECT_EQ(ReadAll(object.Get()), "from worker");
}

}  // namespace
