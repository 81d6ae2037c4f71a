// What a module's kind and data mean to the client: the eight kinds with their names, and the
// coding of the data of text modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;

inline constexpr int kDBModuleKindCount = 8;
inline constexpr int kDBTextDataKind = 6;

// The kind's name ("Custom data" ... "Internal DB Data"); any other number raises
// "Wrong Module kind (%d)".
std::u16string DBModuleKindText(int kind);
// Appends the eight kinds, each with its number as the item's data.
void AddDBModuleKinds(QComboBox& box);
// The item whose data is the kind, -1 when there is none.
int DBModuleKindIndex(const QComboBox& box, int kind);

// Text data as stored: the bytes FF FE, then the text in UTF-16LE.
std::vector<std::uint8_t> EncodeModuleText(std::u16string_view text);
// Stored bytes as text by their mark: FF FE UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8; without
// a mark 8-bit text in the system code page. A UTF-16 text of an odd length loses its last byte.
std::u16string DecodeModuleText(const std::vector<std::uint8_t>& data);
