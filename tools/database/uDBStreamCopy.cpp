#include "tools/database/uDBStreamCopy.h"

#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/win32/AtomicFile.h"

std::int64_t CopyStreamToFile(IStream& source, const std::string& fileName,
                              const std::function<void()>& step) {
  TAtomicFileWriter file(fileName);
  std::vector<char> buffer(kDBCopyChunk);
  std::int64_t total = 0;
  ULONG count = kDBCopyChunk;
  // A short read ends the stream; one of exactly the chunk size asks again.
  while (count == kDBCopyChunk) {
    count = 0;
    OleCheck(source.Read(buffer.data(), kDBCopyChunk, &count));
    file.Write({buffer.data(), count});
    total += count;
    if (step) step();
  }
  file.Commit();
  return total;
}
