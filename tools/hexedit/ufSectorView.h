// TfrmSectorView: one screen of sectors of the host's drive (N consecutive sectors from an LBA)
// in a hex editor frame, with the commands that step and jump through the drive, write the
// screen back, save and load it as a file and open the host's read/write options. It never
// touches a drive: every transfer is a call on the host's client made from a worker thread
// (TReadThread, TWriteThread) while the window waits.
#pragma once

#include <QFileDialog>
#include <QKeyEvent>
#include <cstdint>
#include <map>

#include "common/AncCommon.h"
#include "common/uHexEditSettingsTypes.h"
#include "platform/com/Unknown.h"
#include "tools/foundation/uToolsThreads.h"
#include "typelibs/KsSectorViewIntf.h"

class QAction;
class QToolBar;
class TframeHexEditor;

// Reads, or writes, the screen at an LBA through the client: N sectors with the 64-bit LBA for
// an extended client, else one sector with the LBA's low 32 bits.
class TReadThread : public TToolsLifeThread {
 public:
  TReadThread(ComPtr<IKsSectorViewClient> client, std::int64_t lba, bool write = false)
      : FClient(std::move(client)), FLBA(lba), FWrite(write) {}

 protected:
  void DoWork() override;

 private:
  ComPtr<IKsSectorViewClient> FClient;
  std::int64_t FLBA;
  bool FWrite;
};

class TWriteThread : public TReadThread {
 public:
  TWriteThread(ComPtr<IKsSectorViewClient> client, std::int64_t lba)
      : TReadThread(std::move(client), lba, true) {}
};

class TfrmSectorView : public TAncCommonForm {
 public:
  // The warning first (declined: null), then the window on the client with its start LBA asked
  // for (cancelled: null). ownerSlot is cleared when the window goes.
  static TfrmSectorView* CreateView(IKsSectorViewClient* client, TfrmSectorView** ownerSlot);
  ~TfrmSectorView() override;

  // The object that owns the window goes: the window goes now, or when the operation it runs
  // has ended.
  void ReleaseFromOwner();
  void ApplySettings(const THexEditSettings& settings);
  void Lock();
  void Unlock();

  // Reads the screen at the LBA; a failed read shows an empty screen and "Error".
  void LoadLBA(std::int64_t lba);
  // Writes the screen back; a failed write keeps the edits, still modified.
  void Write();
  void EditOptions();
  void LoadFromFile();
  void SaveToFile();
  void RefreshState();

  TframeHexEditor* Frame() const noexcept { return fmHexEditor; }
  QAction* Action(const char* name) const;
  std::int64_t LBA() const noexcept { return FLBA; }
  bool ReadOnlyMode() const noexcept { return FReadOnly; }
  bool Busy() const noexcept { return FBusy || FLocked; }
  QFileDialog* OpenDialog() const noexcept { return OD; }
  QFileDialog* SaveDialog() const noexcept { return SD; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Escape does not close an embedded window (a dialog's Escape rejects it); its close command
  // and its host still close it, which goes through reject() too.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Escape) TAncCommonForm::keyPressEvent(event);
  }

 private:
  class TRunning;

  explicit TfrmSectorView(ComPtr<IKsSectorViewClient> client);
  void CreateActions();
  void CreateToolBars();
  void SwitchToReadOnly();
  // The extended client, or none.
  ComPtr<IKsSectorViewClientExt> Extended() const;
  std::int64_t ScreenSectors() const;
  std::int64_t DriveSize() const;
  std::int64_t SectorSize() const;
  BYTE* SectorData() const;
  // Runs a transfer; false after a failure, which the client has shown.
  bool Transfer(TReadThread& thread);
  void GotoCommand();
  void Navigate(std::int64_t lba);
  bool AskLBA(std::int64_t& lba);
  std::string ProfileFolder(bool create);
  void Guarded(const std::function<void()>& command);

  ComPtr<IKsSectorViewClient> FClient;
  ComPtr<IRequesterClient> FRequesterClient;
  TfrmSectorView** FOwnerSlot = nullptr;
  std::int64_t FLBA = 0;
  bool FBusy = false;    // a transfer runs
  bool FLocked = false;  // the host has locked the view
  bool FReadError = false;
  bool FInitialized = false;
  bool FReadOnly = false;
  bool FClipboardAttached = false;
  int FRunning = 0;        // operations of the window on the stack
  bool FOrphaned = false;  // the owner went while an operation ran
  bool FSaveFolderSet = false;

  TframeHexEditor* fmHexEditor;
  QToolBar* tbForm;
  QToolBar* tbFormRO;
  QFileDialog* OD;
  QFileDialog* SD;
  std::map<std::string, QAction*> FActions;
};
