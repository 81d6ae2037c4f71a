// TfrmPasswordEnter: a drive-security password as 32 raw bytes in a hex grid, with the choice of
// master or user password. The password lives only in the caller's record: the grid's work file
// and every copy the dialog makes are overwritten with zeros when it ends, however it ends.
#pragma once

#include <array>
#include <string>

#include "common/AncCommon.h"
#include "platform/win32/Types.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class THexEditor;

// The password record: 32 bytes of password, then True for the master password.
struct TPasswordData {
  static constexpr int kSize = 32;
  std::array<BYTE, kSize> Password{};
  bool Master = false;
};

// Overwrites memory that held a password, in a way the compiler cannot drop.
void WipeSecret(void* data, std::size_t size) noexcept;

// A grid holding a password: the bytes go straight into its work file and come straight out of
// it, and the work file is overwritten with zeros and removed when the holder goes.
class TPasswordGrid {
 public:
  explicit TPasswordGrid(THexEditor& grid) : FGrid(grid) {}
  ~TPasswordGrid();
  TPasswordGrid(const TPasswordGrid&) = delete;
  TPasswordGrid& operator=(const TPasswordGrid&) = delete;

  void Load(const TPasswordData& data);
  // The grid's bytes over the record's; where the grid holds fewer, the rest stay as they were.
  void Read(TPasswordData& data) const;

 private:
  THexEditor& FGrid;
};

// "rgMaster": master or user password, in two columns.
class TPasswordTypeGroup {
 public:
  explicit TPasswordTypeGroup(QWidget& parent);
  QGroupBox* Box() const noexcept { return FBox; }
  void Show(bool master);
  bool Master() const;

 private:
  QGroupBox* FBox;
  QRadioButton* FMaster;
  QRadioButton* FUser;
};

class TfrmPasswordEnter : public TAncCommonForm {
 public:
  TfrmPasswordEnter();

  // True and the password and its type on OK.
  static bool Execute(const std::string& caption, TPasswordData& data);

 private:
  QLabel* lbForm;
  THexEditor* heForm;
  TPasswordTypeGroup rgMaster;
  QPushButton* btOk;
  QPushButton* btCancel;
};
