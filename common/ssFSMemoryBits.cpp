/*
 * Reads a byte, word or double word from a memory block, in the machine's byte order.
 */
#include "common/ssFSMemoryBits.h"

#include <cstring>
#include <string>

#include "common/ssFSMemory.h"

BYTE GetByte(const TCustomMemory& memory, int offset) { return memory.Memory()[offset]; }

WORD GetWord(const TCustomMemory& memory, int offset) {
  // The word must fit in the block: with a block of 10 bytes, offsets 0 to 8 pass and 9 raises.
  if (offset < 0 || offset > memory.Size() - 2)
    throw Exception("WORD +(" + std::to_string(offset) + ") is not avalable");
  WORD value;
  // memcpy reads at any offset, whatever its alignment.
  std::memcpy(&value, memory.Memory() + offset, sizeof value);
  return value;
}

DWORD GetDWord(const TCustomMemory& memory, int offset) {
  if (offset < 0 || offset > memory.Size() - 4)
    throw Exception("DWORD +(" + std::to_string(offset) + ") lies outside the " +
                    std::to_string(memory.Size()) + "-byte block");
  DWORD value;
  std::memcpy(&value, memory.Memory() + offset, sizeof value);
  return value;
}
