// TfrmDBModuleEdit: edits a module of the first-generation database: its name, its kind, its
// data (bytes in the hex editor, or 8-bit text for a text module) and its profile. The editor
// writes into the module object; the caller stores it.
#pragma once

#include <memory>
#include <string>

#include "common/AncCommon.h"
#include "tools/database1/uDBGridListA.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class TClipboardExt;
class TframeHexEditor;

class TfrmDBModuleEdit : public TAncCommonForm {
 public:
  TfrmDBModuleEdit(const std::u16string& caption, bool viewOnly);
  ~TfrmDBModuleEdit() override;

  // True when the user confirmed and the module got the edited name, kind, data and profile.
  // A failure reading or writing the module raises; after OK the module may then be partly
  // written, and the caller does not store it.
  static bool EditModule(const std::u16string& caption, IDBClientClient* client, bool viewOnly,
                         KsDataServerLib::IDataModule* module);

  // The host's hex-editor view settings and shared clipboard (addresses in this process, 0: none).
  void AttachHost(IDBClientClient* client);
  void ReadModule(KsDataServerLib::IDataModule& module);
  void WriteModule(KsDataServerLib::IDataModule& module);

  // The data page in use: the text editor for text modules, the hex editor for the others.
  bool TextPageShown() const;
  uDBGridListA::TDBProfileGrid& ProfileGrid() const { return *FProfile; }

  void AddParameter();
  void EditParameter();
  void DeleteParameter();
  void UpdateActions();

  QLineEdit* edName;
  QComboBox* cbKind;
  QTabWidget* pcMain;
  QStackedWidget* pcData;
  TframeHexEditor* fmHexEditor;
  QPlainTextEdit* mmText;
  QTableWidget* sgProfile;
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDel;
  QAction* actLoad;
  QAction* actSave;
  QPushButton* btOk;
  QPushButton* btCancel;

 private:
  void KindChanged();
  void ShowDataPage(bool text);
  std::vector<BYTE> TextBytes() const;
  void SetTextBytes(const std::vector<BYTE>& bytes);

  bool FViewOnly;
  TClipboardExt* FClipboard = nullptr;
  std::unique_ptr<uDBGridListA::TDBProfileGrid> FProfile;
};
