#include "tools/hexedit/uHexDataOps.h"

#include <algorithm>
#include <cstring>

#include "common/ssStrProcs.h"

namespace {

std::uint64_t ReadLE(const BYTE* data, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

void WriteLE(BYTE* data, int size, std::uint64_t value) {
  for (int i = 0; i < size; ++i, value >>= 8) data[i] = static_cast<BYTE>(value);
}

std::uint64_t WidthMask(int bytes) {
  return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
}

}  // namespace

int ElementSize(BYTE valueSize) { return 1 << std::min<int>(valueSize, 3); }

void FillBlock(BYTE* data, std::size_t count, const THEFillData& fill) {
  const int size = ElementSize(fill.ValueSize);
  const std::uint64_t value = fill.Value & WidthMask(size);
  for (std::size_t at = 0; at + size <= count; at += size) {
    std::uint64_t element = ReadLE(data + at, size);
    switch (fill.Operator) {
      case foAnd: element &= value; break;
      case foOr: element |= value; break;
      case foXor: element ^= value; break;
      default: element = value; break;
    }
    WriteLE(data + at, size, element);
  }
}

int CompareUnitSize(BYTE unit) { return 1 << std::min<int>(unit, 2); }

std::int64_t CompareUnits(
    const BYTE* data, const BYTE* other, std::int64_t n, const THECompareData& compare,
    const std::function<void(std::int64_t offset, int length, bool highlighted)>& mark) {
  const int size = CompareUnitSize(compare.Unit);
  std::int64_t count = 0;
  for (std::int64_t at = 0; at + size <= n; at += size) {
    const bool equal = std::memcmp(data + at, other + at, static_cast<std::size_t>(size)) == 0;
    const bool highlighted = compare.Highlight == 0 ? !equal : equal;
    if (highlighted) ++count;
    mark(at, size, highlighted);
  }
  return count;
}

std::string BytesAsText(const BYTE* data, std::size_t count) {
  const auto* end = std::find(data, data + count, BYTE{0});
  return {reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(end)};
}

std::string BytesAsDump(const BYTE* data, std::size_t count, std::int64_t start,
                        const THexEditSetupExt& setup, TTranslationType translation) {
  const THexEditSetup defaults;
  const std::int64_t perRow = setup.BytesPerRow > 0 ? setup.BytesPerRow : defaults.BytesPerRow;
  const std::int64_t perColumn =
      setup.BytesPerColumn > 0 ? setup.BytesPerColumn : defaults.BytesPerColumn;
  const std::string margin(static_cast<std::size_t>(std::max(setup.TextMargin, 0)),
                           setup.MarginChar);
  std::string text;
  std::int64_t done = 0;
  const auto total = static_cast<std::int64_t>(count);
  while (done < total) {
    const std::int64_t address = start + done;
    const std::int64_t indent = done == 0 ? start % perRow : 0;
    const std::int64_t length = std::min(total - done, perRow - indent);
    if (setup.ShowAddress)
      text += setup.AddressPrefix +
              IntToHex(static_cast<std::uint64_t>(address), setup.AddressWidth) + margin;
    text.append(static_cast<std::size_t>(indent * 3), ' ');
    for (std::int64_t i = 0; i < length; ++i) {
      if (i > 0 && i % perColumn == 0) text += ' ';
      text += IntToHex(data[done + i], 2);
    }
    if (setup.ShowText) {
      text.append(static_cast<std::size_t>((perRow - indent - length) * 3), ' ');
      text += margin;
      text.append(static_cast<std::size_t>(indent), ' ');
      for (std::int64_t i = 0; i < length; ++i)
        text += DisplayChar(translation, data[done + i], setup.ReplaceChar, true);
    }
    text += "\r\n";
    done += length;
  }
  return text;
}

std::string BytesAsGrep(const BYTE* data, std::size_t count) {
  std::string text;
  text.reserve(count * 4);
  for (std::size_t i = 0; i < count; ++i) text += "\\x" + IntToHex(data[i], 2);
  return text;
}

std::string BytesAsNumber(const BYTE* data, std::size_t count, bool hex) {
  if (count != 1 && count != 2 && count != 4 && count != 8) return {};
  const int size = static_cast<int>(count);
  const std::uint64_t value = ReadLE(data, size);
  if (hex) return IntToHex(value, 2 * size);
  return size == 8 ? std::to_string(static_cast<std::int64_t>(value)) : std::to_string(value);
}

int GotoUnitSize(BYTE unit) {
  static constexpr int kSizes[] = {1, 2, 4, 512};
  return kSizes[std::min<int>(unit, 3)];
}

std::int64_t GotoLimit(const THEGotoData& go, std::int64_t dataSize, std::int64_t selStart) {
  const int unit = GotoUnitSize(go.Unit);
  switch (go.Method) {
    case gmToTail: return (dataSize - selStart) / unit;
    case gmToHead: return selStart / unit;
    default: return dataSize / unit;
  }
}

bool GotoAccepts(const THEGotoData& go, std::int64_t limit) {
  if (go.Value < 0) return false;
  return go.Method == gmToHead ? go.Value <= limit : go.Value < limit;
}

std::int64_t GotoTarget(const THEGotoData& go, std::int64_t dataSize, std::int64_t selStart) {
  const std::int64_t v = go.Value * GotoUnitSize(go.Unit);
  switch (go.Method) {
    case gmFromTail: return dataSize - 1 - v;
    case gmToTail: return selStart + v;
    case gmToHead: return selStart - v;
    default: return v;
  }
}

std::uint64_t SwapBytes(std::uint64_t value, int bytes) {
  std::uint64_t swapped = 0;
  for (int i = 0; i < bytes; ++i, value >>= 8) swapped = (swapped << 8) | (value & 0xFF);
  return swapped;
}

std::uint64_t ShiftBits(std::uint64_t value, int bytes, bool left, bool rotate) {
  const int width = 8 * bytes;
  const std::uint64_t mask = WidthMask(bytes);
  value &= mask;
  const std::uint64_t top = (value >> (width - 1)) & 1u;
  const std::uint64_t bottom = value & 1u;
  if (left) return ((value << 1) | (rotate ? top : 0)) & mask;
  return (value >> 1) | (rotate ? bottom << (width - 1) : 0);
}
