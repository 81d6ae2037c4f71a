/*
 * Tests the stream layer: length-prefixed strings and string lists on TMemoryStream, seek limits,
 * and refusal of short reads and impossible counts. It also covers CRC-32 over buffers and COM
 * byte arrays, character classes, small number and bit helpers, bounded reads from TCustomMemory,
 * and a TFileStream64 round trip in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "common/ssChutils.h"
#include "common/ssCrcProcs.h"
#include "common/ssCrcVariant.h"
#include "common/ssFSMemory.h"
#include "common/ssFSMemoryBits.h"
#include "common/ssStrProcsExt.h"
#include "common/ssStream64.h"
#include "common/ssStreams.h"
#include "harness/TempFolder.h"
#include "platform/com/SafeArray.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Streams, StringsAreCountedAnsiText) {
  TMemoryStream stream;
  WriteStr(stream, "");
  WriteStr(stream, "\xD0\x96x");  // Cyrillic capital Zhe, then x
  // Each string is a 4-byte little-endian length followed by code-page bytes; the two-byte UTF-8
  // letter becomes one byte, so the length is 2.
  EXPECT_EQ(stream.Bytes(), (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 0xC6, 'x'}));
  stream.SetPosition(0);
  EXPECT_EQ(ReadStr(stream), "");
  EXPECT_EQ(ReadStr(stream), "\xD0\x96x");
}

TEST(Streams, EmbeddedZeroCutsTextButConsumesWholeLength) {
  TMemoryStream stream(Bytes{3, 0, 0, 0, 'a', 0, 'b', 0x2A});
  // All 3 counted bytes are consumed though the text stops at the zero, so the next read gets
  // 0x2A.
  EXPECT_EQ(ReadStr(stream), "a");
  EXPECT_EQ(ReadByte(stream), 0x2A);
}

TEST(Streams, MemorySeeksStayInRange) {
  TMemoryStream stream(Bytes{1, 2, 3});
  // From the end of 3 bytes, -1 lands at 2; seeks before 0 or past the int64 range raise and leave
  // the position at 3, where the read left it.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 2);
  EXPECT_EQ(ReadByte(stream), 3);
  EXPECT_THROW(stream.Seek(-4, TSeekOrigin::soEnd), EStreamError);
  EXPECT_THROW(stream.Seek(std::numeric_limits<std::int64_t>::max(), TSeekOrigin::soEnd),
               EStreamError);
  EXPECT_THROW(stream.Seek(std::numeric_limits<std::int64_t>::min(), TSeekOrigin::soCurrent),
               EStreamError);
  EXPECT_EQ(stream.Position(), 3);
}

TEST(Streams, EveryShortReadIsRefused) {
  // Each reader gets one byte less than it needs.
  const std::vector<std::pair<Bytes, std::function<void(TStream&)>>> cases = {
      {{}, [](TStream& s) { ReadByte(s); }},
      {{1}, [](TStream& s) { ReadWord(s); }},
      {{1, 0, 0}, [](TStream& s) { ReadInt(s); }},
      {{0, 0, 0, 0, 0, 0, 0}, [](TStream& s) { ReadDouble(s); }},
      {{2, 0, 0, 0, 'a'}, [](TStream& s) { ReadBlock(s); }},
  };
  for (const auto& [bytes, read] : cases) {
    TMemoryStream stream(bytes);
    EXPECT_THROW(read(stream), EStreamError) << bytes.size();
  }
}

TEST(Streams, CountsBeyondTheDataAreRefusedBeforeAllocation) {
  // Lengths of 0x7FFFFFFF and 0xFFFFFFFF, and one a byte beyond the data, are all refused as
  // corrupt.
  for (Bytes bytes : {Bytes{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, Bytes{0xFF, 0xFF, 0xFF, 0xFF},
                      Bytes{2, 0, 0, 0, 'a'}}) {
    TMemoryStream stream(bytes);
    try {
      ReadStr(stream);
      ADD_FAILURE() << "accepted";
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find("Corrupt data"), std::string::npos) << e.what();
    }
  }
}

TEST(Streams, StringListsKeepTheirObjectValues) {
  const TStringLines lines = {{"one", 0}, {"two", 5}, {"", -1}};
  TMemoryStream stream;
  SaveStringsToStream(lines, stream);
  stream.SetPosition(0);
  // Loading replaces what the list held; a load of a cut stream raises and leaves the list as it
  // was.
  TStringLines loaded = {{"old", 1}};
  LoadStringsFromStream(loaded, stream);
  EXPECT_EQ(loaded, lines);

  Bytes cut = stream.Bytes();
  cut.pop_back();
  TMemoryStream damaged(cut);
  EXPECT_THROW(LoadStringsFromStream(loaded, damaged), EStreamError);
  EXPECT_EQ(loaded, lines);
}

TEST(Streams, WideStringsLoseWhatTheCodePageLacks) {
  const TWideStringLines lines = {{u"\u0416\u03A9", 3}};  // Zhe is in the code page, Omega not
  TMemoryStream stream;
  SaveWideStrings(lines, stream);
  stream.SetPosition(0);
  TWideStringLines loaded;
  LoadWideStrings(loaded, stream);
  // Text passes through the code page, so a character it lacks comes back as '?'.
  EXPECT_EQ(loaded, (TWideStringLines{{u"\u0416?", 3}}));
}

TEST(Crc32, StandardValueAndChaining) {
  // A seed of 0 starts a CRC, and a result passed back as the seed continues it, so two parts give
  // the standard check value of "123456789".
  EXPECT_EQ(UpdateCrc32(0, "abc", 3), 0x352441C2u);
  EXPECT_EQ(UpdateCrc32(0, "", 0), 0u);
  const char* text = "123456789";
  EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, text, 4), text + 4, 5), 0xCBF43926u);
  EXPECT_EQ(CrcVariant(0, OleVariant::FromBytes(text, 9)), 0xCBF43926u);
  // Counted by elements, so a low bound of 1 reads no byte past the array.
  OleVariant fromOne = OleVariant::AdoptArray(SafeArrayCreateVector(VT_UI1, 1, 9));
  std::memcpy(fromOne.parray->pvData, text, 9);
  EXPECT_EQ(CrcVariant(0, fromOne), 0xCBF43926u);
}

TEST(CharClasses, Classes) {
  const std::vector<std::pair<char, int>> cases = {{' ', 1}, {'\t', 1},   {'7', 2},   {'_', 3},
                                                   {'q', 3}, {'|', 4},    {'"', 4},   {'!', 0},
                                                   {'?', 0}, {'\x7F', 0}, {'\xC0', 0}};
  // In these cases 1 is blanks, 2 a digit, 3 a letter or underscore, 4 '|' and '"', and 0 the
  // rest, DEL and 0xC0 included.
  for (auto [ch, expected] : cases) EXPECT_EQ(CharClass(ch), expected) << int(ch);
}

TEST(SmallRoutines, TextAndBits) {
  // Zeros pad in front of the minus sign; a longer number is not cut.
  EXPECT_EQ(IntToStrZ(-5, 4), "00-5");
  EXPECT_EQ(IntToStrZ(12345, 3), "12345");
  EXPECT_EQ(ReplaceBadFileChars("a:b*c?", '_'), "a_b_c_");
  EXPECT_EQ(TrimW(u"\t x y \n"), u"x y");
  EXPECT_EQ(RoundUpTo(513, 512), 1024);
  EXPECT_EQ(DivCeil64(1024, 512), 2);
  // A rotation by 33 acts as one by 1; rotating 0x81 left once carries bit 7 to bit 0.
  EXPECT_EQ(Ror32(0x00000001u, 33), 0x80000000u);
  EXPECT_EQ(Rol8(0x81, 1), 0x03);
  EXPECT_EQ(WithBitInt64(0, 63), INT64_MIN);
}

TEST(SmallRoutines, MemoryBlockReaders) {
  TCustomMemory memory;
  memory.SetSize(512);
  memory.Memory()[510] = 0x34;
  memory.Memory()[511] = 0x12;
  // Words are little-endian: 34h then 12h give 0x1234; a read needing a byte past 511 or before 0
  // raises.
  EXPECT_EQ(GetWord(memory, 510), 0x1234);
  EXPECT_EQ(GetByte(memory, 511), 0x12);
  try {
    GetWord(memory, 511);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "WORD +(511) is not avalable");
  }
  EXPECT_THROW(GetDWord(memory, 509), Exception);
  EXPECT_THROW(GetDWord(memory, -1), Exception);
}

TEST(Stream64, FileStreamsKeepTheirPosition) {
  const TempFolder folder;
  const std::string name = folder / "stream64";
  {
    TFileStream64 file(name, TFileStream64::fmCreate);
    WriteInt(file, 7);
    WriteStr(file, "abc");
    file.SetPosition(2);
    // 11 is the 4-byte int plus the 4-byte length and 3 letters; moving the position does not
    // shrink the file.
    EXPECT_EQ(file.Size(), 11);
    EXPECT_EQ(file.Position(), 2);
  }
  {
    TFileStream64 file(name, TFileStream64::fmOpenRead);
    EXPECT_EQ(ReadInt(file), 7);
    EXPECT_EQ(ReadStr(file), "abc");
    EXPECT_THROW(ReadByte(file), EStreamError);
  }
  std::filesystem::remove(name);
  EXPECT_THROW(TFileStream64(name, TFileStream64::fmOpenRead), EFOpenError);
}

}  // namespace
