// TDBProfileGrid: the parameters of a module's profile (name and value) as a record list bound to
// a grid; the base of the lists of profile conditions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Variant.h"
#include "tools/database/uGridListW.h"

// One parameter's value; the profile grid owns it.
struct TDBProfileValue {
  OleVariant Value;
  std::uint8_t Operator = 0;  // the comparison of a profile condition; 0 in a plain profile
};

// One record of a profile grid: the name (UTF-8, at most kMaxNameChars characters) and the value.
struct TDBProfileRecord {
  static constexpr int kMaxNameChars = 64;
  char Name[kMaxNameChars * 4 + 1];
  TDBProfileValue* Value;

  std::string NameText() const { return Name; }
  // Takes the text cut to kMaxNameChars characters.
  void SetName(const std::u16string& name);
};

// The grid's value text: an integer as its decimal number, " - 0x" and its hexadecimal digits
// (a negative one in the eight digits of its 32-bit two's complement); any other value as its
// display text.
std::u16string ProfileValueText(const VARIANT& value);

class TDBProfileGrid : public TGridListW {
 public:
  explicit TDBProfileGrid(QTableWidget* grid);
  ~TDBProfileGrid() override;

  // Appends a parameter with a copy of value, its name cut to kMaxNameChars characters.
  int AddParam(const std::u16string& name, const VARIANT& value);
  const TDBProfileRecord& Items(int index) const;
  // The first parameter with that name, the letters A to Z compared without case; -1 when none.
  int IndexOfName(const std::string& name) const;

  // A record holds the address of its value, which no stream can carry: refused.
  void LoadFromStream(TStream& stream) override;

 protected:
  // For descendants with texts of their own: they call InitGrid in their constructor.
  struct TOwnTexts {};
  TDBProfileGrid(QTableWidget* grid, TOwnTexts);

  void FillHeader(QStringList& cells) override;
  void FillRow(int index, QStringList& cells) override;
  // The record's value goes with the record.
  void FreeRecord(std::uint8_t* record) const override;
};
