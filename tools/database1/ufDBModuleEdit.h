// TfrmDBModuleEdit: edits a module of the first-generation database: its name, its kind, its
// data (bytes in the hex editor, or 8-bit text for a text module) and its profile. The editor
// writes into the module object on OK, and the caller's store runs before it closes.
#pragma once

#include <functional>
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
class TDBFieldRefusal;
class TframeHexEditor;

class TfrmDBModuleEdit : public TAncCommonForm {
 public:
  TfrmDBModuleEdit(const std::u16string& caption, bool viewOnly);
  ~TfrmDBModuleEdit() override;

  // Stores the module once the editor wrote into it; a failure raises.
  using TStore = std::function<void()>;

  // True when the user confirmed and the module got the edited name, kind, data and profile,
  // and was stored by `store`. A failure reading the module raises. A name the database cannot
  // keep, and a failure writing or storing the module, are shown and the editor stays open
  // with what was typed.
  static bool EditModule(const std::u16string& caption, IDBClientClient* client, bool viewOnly,
                         KsDataServerLib::IDataModule* module, const TStore& store = {});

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
  TDBFieldRefusal* lbNameRefused;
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

 protected:
  void accept() override;

 private:
  void KindChanged();
  void ShowDataPage(bool text);
  std::vector<BYTE> TextBytes() const;
  void SetTextBytes(const std::vector<BYTE>& bytes);

  bool FViewOnly;
  KsDataServerLib::IDataModule* FModule = nullptr;  // while EditModule runs
  TStore FStore;
  TClipboardExt* FClipboard = nullptr;
  std::unique_ptr<uDBGridListA::TDBProfileGrid> FProfile;
};
