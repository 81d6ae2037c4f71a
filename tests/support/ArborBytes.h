// Writes a plain tree-store document straight as bytes, record after record in the order of the
// stream, so that a crafted document of any size costs no more than its bytes to make.
#pragma once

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

  const std::vector<std::uint8_t>& Get() const { return FBytes; }
  OleVariant Variant() const { return OleVariant::FromBytes(FBytes.data(), FBytes.size()); }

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

  std::vector<std::uint8_t> FBytes{1, 0, 0};  // version 1, not packed
};
