// TfrmConfirm: asks the user to confirm the drive a test will write to. Names the drive, lists
// the volumes on it with their usage, and never confirms the drive that holds the system volume.
#pragma once

#include <set>

#include "bench/window/ConfirmClasses.h"
#include "common/AncCommon.h"

class QPushButton;
class QTreeWidget;

class TfrmConfirm : public TAncCommonForm {
 public:
  TfrmConfirm(const TDriveDescription& drive, QWidget* owner = nullptr);

  bool SystemDisk() const noexcept { return FTarget.SystemDisk(); }
  // OK on the system disk explains the refusal and leaves the dialog open.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillVolumes();

  TWriteTarget FTarget;
  QTreeWidget* FVolumes;
  QPushButton* FOk;
  QPushButton* FCancel;
};

// True only when the user pressed "Ok" and the drive holds no system volume.
bool ConfirmWrite(QWidget* mainWindow, const TDriveDescription& drive);

// The drives ConfirmWrite confirmed while this record lives (on the main thread): whichever
// dialog set a run up, the window checks that each drive the run writes to was confirmed.
class TWriteConfirmations {
 public:
  TWriteConfirmations();
  ~TWriteConfirmations();
  TWriteConfirmations(const TWriteConfirmations&) = delete;
  TWriteConfirmations& operator=(const TWriteConfirmations&) = delete;

  bool Confirmed(const TDriveDescription& drive) const;

 private:
  friend bool ConfirmWrite(QWidget* mainWindow, const TDriveDescription& drive);
  TWriteConfirmations* FOuter;
  std::set<TDiskKey> FDrives;
};
