// TfrmSPTIDevMenu: the device menu. Lists the drives of a scan with bus, kind, identification,
// serial number, capacity, sector size and volume letters, marks the drives another instance
// of the program holds, and returns the chosen one.
#pragma once

#include <functional>
#include <string>

#include "bench/engine/HDAPI.h"
#include "bench/options/uHelpAdapter.h"
#include "bench/window/fmStop.h"
#include "common/AncCommon.h"

class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;

// What the caller selected: drive number and kind; 255 with kind 0 means none.
struct TDeviceKey {
  DWORD Number = 255;
  BYTE Kind = 0;
};

// The help topic of the device menu.
inline constexpr char kDeviceSelectionTopic[] = "DeviceSelection.htm";

// The instance guard's name of a drive: "_Kestrel_SYS_" + number + "_" + kind in two
// hexadecimal digits each.
std::string DeviceInstanceName(DWORD number, BYTE kind);
// Another instance holds the drive: the guard's mutex exists.
bool IsDeviceInUse(DWORD number, BYTE kind);

// Rebuilds the rows (after a new scan of disks and CD-ROM devices when rescan is set) and
// selects the row of the key.
void FillDeviceList(QTreeWidget* view, TDriveDescriptionList& list, TDeviceKey key, bool rescan);
// Gives each row its picture, held or free; true when any drive is held.
bool MarkDevicesInUse(QTreeWidget* view);
// The description a row shows.
TDriveDescription* RowDevice(QTreeWidget* view, int row);

class TfrmSPTIDevMenu : public TAncCommonForm {
 public:
  TfrmSPTIDevMenu(const std::string& message, TDriveDescriptionList& list, const THelpAdapter& help,
                  QWidget* owner = nullptr);

  void Select(TDeviceKey key);
  TDriveDescription* Selected() const;

 private:
  void UpdateOk();
  void Refresh();
  void PrepareRowMenu();
  // Lists the device map's problems under the drives, or hides the list when there are none.
  void ShowMapProblems();

  TDriveDescriptionList& FList;
  QTreeWidget* FDevices;
  QLabel* FMapProblems;
  QLabel* FHeld;
  QPushButton* FOk;
  QMenu* FRowMenu;
  QTimer* FTimer;
  std::vector<QAction*> FVolumeItems;
};

// True and the chosen drive in description when the user confirms.
bool SelectDevice(const std::string& message, TDriveDescriptionList& list, TFormPosition position,
                  const THelpAdapter& help, TDriveDescription*& description);
