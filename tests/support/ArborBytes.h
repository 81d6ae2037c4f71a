// Writes a plain tree-store document straight as bytes, record after record in the order of the
// stream, so that a crafted document of any size costs no more than its bytes to make.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"

class TArborBytes {
 public:
  // A node record's head: its `values` values follow, then the records of its `children`.
  TArborBytes& Node(std::string_view name, std::int32_t children, std::int32_t values) {
    Text(name);
    Int32(children);
    Int32(values);
    return *this;
  }
  TArborBytes& Int(std::string_view name, std::int32_t value) {
    Head(name, VT_I4);
    Int32(value);
    return *this;
  }
  TArborBytes& Bool(std::string_view name, bool value) {
    Head(name, VT_BOOL);
    FBytes.push_back(value ? 1 : 0);
    return *this;
  }
  TArborBytes& Double(std::string_view name, double value, VARTYPE type = VT_R8) {
    Head(name, type);
    Raw(&value, sizeof value);
    return *this;
  }
  TArborBytes& Str(std::string_view name, std::string_view text) {
    Head(name, VT_BSTR);
    Text(text);
    return *this;
  }
  TArborBytes& Bytes(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    Head(name, VT_ARRAY | VT_UI1);
    Int32(static_cast<std::int32_t>(bytes.size()));
    Raw(bytes.data(), bytes.size());
    return *this;
  }
  // An array of Integers; at most 65,535 of them, which is all the format keeps.
  TArborBytes& IntArray(std::string_view name, const std::vector<std::int32_t>& items) {
    Head(name, VT_ARRAY | VT_I4);
    Word(items.empty() ? 0xFFFF : static_cast<std::uint16_t>(items.size() - 1));
    for (std::int32_t item : items) Int32(item);
    return *this;
  }
  // An array of `count` (1 to 65,535) variants, each False: three bytes apiece in the stream,
  // a variant apiece in memory.
  TArborBytes& Booleans(std::string_view name, int count) {
    Head(name, VT_ARRAY | VT_VARIANT);
    Word(static_cast<std::uint16_t>(count - 1));
    for (int i = 0; i < count; ++i) {
      Word(VT_BOOL);
      FBytes.push_back(0);
    }
    return *this;
  }

  const std::vector<std::uint8_t>& Get() const { return FBytes; }
  OleVariant Variant() const { return OleVariant::FromBytes(FBytes.data(), FBytes.size()); }
  // The document packed (version 1, zlib level 9).
  std::vector<std::uint8_t> Packed() const {
    const std::vector<std::uint8_t> record(FBytes.begin() + 3, FBytes.end());
    uLongf size = compressBound(static_cast<uLong>(record.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, record.data(), static_cast<uLong>(record.size()), 9);
    packed.resize(size);
    return PackedHeader(static_cast<std::int32_t>(record.size()), packed);
  }
  // A packed document whose header says it unpacks to `statedSize` bytes, followed by as many
  // packed bytes as zlib's ratio asks for that size, which unpack to nothing: a reader that
  // unpacks before it checks the size refuses it only for its damage.
  static std::vector<std::uint8_t> PackedClaiming(std::int32_t statedSize) {
    return PackedHeader(statedSize, std::vector<std::uint8_t>(statedSize / 1032 + 1, 0));
  }

 private:
  void Raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    FBytes.insert(FBytes.end(), bytes, bytes + size);
  }
  void Int32(std::int32_t value) { Raw(&value, sizeof value); }
  void Word(std::uint16_t value) { Raw(&value, sizeof value); }
  void Text(std::string_view text) {
    Int32(static_cast<std::int32_t>(text.size()));
    Raw(text.data(), text.size());
  }
  void Head(std::string_view name, VARTYPE type) {
    Text(name);
    Word(type);
  }
  static std::vector<std::uint8_t> PackedHeader(std::int32_t unpacked,
                                                const std::vector<std::uint8_t>& packed) {
    TArborBytes document;
    document.FBytes = {1, 0, 1};
    document.Int32(unpacked);
    document.Int32(static_cast<std::int32_t>(packed.size()));
    document.Raw(packed.data(), packed.size());
    return document.FBytes;
  }

  std::vector<std::uint8_t> FBytes{1, 0, 0};  // version 1, not packed
};
