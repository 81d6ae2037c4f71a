// The controls the test-parameter dialog and the test wizard share: LBA edits in grouped
// digits, the defect-file edit with its file dialog, and the texts of the error handling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench/engine/HDAPI.h"
#include "bench/options/uHelpAdapter.h"
#include "bench/options/uMainSettings.h"
#include "typelibs/Prefstore.h"

class QLineEdit;
class QObject;
class QWidget;

// What the test dialog and the wizard need of the main window.
struct TTestDialogHost {
  const TDriveDescription* Drive = nullptr;  // the drive under test; never null
  TDriveDescriptionList* Devices = nullptr;  // the drives of the start-up scan
  const TMainSettings* Options = nullptr;    // ExtScan and the timing map's colours
  IPrefstoreObject* Settings = nullptr;      // where "Save as default" writes the thresholds
  std::string DefectsFolder;                 // the Defects folder of the program's own profile
  THelpAdapter Help;
};

inline constexpr char kDontSeekText[] = "Don`t search sector where error occured";
inline constexpr std::size_t kMaxDefectFileName = 255;
inline constexpr int kMaxJumpSize = 100000000;

template <class Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(name);
  return control;
}

// An LBA edit: digits shown in groups of three; a fraction typed in is cut off when read.
QLineEdit* NewLBAEdit(QWidget* owner, const char* name);
void ShowLBA(QLineEdit* edit, std::int64_t lba);
// The whole number of the edit, if it holds one.
std::optional<std::int64_t> LBAOf(const QLineEdit* edit);

// A file-name edit with a button that opens the save dialog of defect lists in `folder`, or
// in the folder of the name shown.
QLineEdit* NewDefectFileEdit(QWidget* owner, const char* name, const std::string& folder = {});
// The edit's file name, cut to 255 characters.
std::string DefectFileOf(const QLineEdit* edit);
// The default defect list of a drive in `folder`: "model_serial_date.LBA", every blank and
// every character a file name should not hold written as '_', cut to 255 characters.
std::string DefaultDefectFileName(const std::string& folder, const std::string& model,
                                  const std::string& serial, const std::string& date);
// Why the defect list cannot be written to `file`, or "" when it can; the file and its folder
// are left as they are.
std::string DefectFileProblem(const std::string& file);

// Asks for a copy's target with the device menu until the user chooses a drive that is not the
// drive under test and has its sector size (`otherSectorSize` is the refusal of one that has
// another); false, and `target` unchanged, when the user cancels.
bool SelectCopyTarget(const TTestDialogHost& host, const char* otherSectorSize,
                      const TDriveDescription*& target);
