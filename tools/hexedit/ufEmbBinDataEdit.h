// TfrmEmbBinDataEdit: the binary-data editor's window: a hex editor frame with a tool bar, bound
// to its host's client, the shared clipboard and the settings store of the database windows.
// It frees itself when closed.
#pragma once

#include <QFileDialog>
#include <QKeyEvent>
#include <map>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "typelibs/KsBinaryDataIntf.h"

class QAction;
class QToolBar;
class QToolButton;
class TClipboardExt;
class TframeHexEditor;
struct IPrefstoreObject;

class TfrmEmbBinDataEdit : public TAncCommonWForm {
 public:
  TfrmEmbBinDataEdit();
  ~TfrmEmbBinDataEdit() override;

  // Keeps the client, attaches the clipboard (when given), applies the client's settings and
  // reads the template layout from the settings store.
  void Bind(IKsBinDataEditClient* client, TClipboardExt* clipboard);

  TframeHexEditor* Frame() const noexcept { return fmHexEditor; }
  QToolBar* ToolBar() const noexcept { return tbForm; }
  QAction* Action(const char* name) const;
  QFileDialog* OpenDialog() const noexcept { return OD; }
  QFileDialog* SaveDialog() const noexcept { return SD; }
  // A file's bytes become the data; with a fixed size the file must have the data's size.
  void LoadFromFile(const QString& fileName);
  // The data to the file, which is replaced whole; the data counts as changed as before.
  void SaveToFile(const QString& fileName);

 protected:
  void changeEvent(QEvent* event) override;
  // Escape does not close an embedded window (a dialog's Escape rejects it); its close command
  // and its host still close it, which goes through reject() too.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Escape) TAncCommonWForm::keyPressEvent(event);
  }

 private:
  void Guarded(const std::function<void()>& command);

  ComPtr<IKsBinDataEditClient> FClient;
  ComPtr<IPrefstoreObject> FSettings;
  bool FClipboardAttached = false;
  TframeHexEditor* fmHexEditor;
  QToolBar* tbForm;
  QToolButton* tbPlugins;
  QFileDialog* OD;
  QFileDialog* SD;
  std::map<std::string, QAction*> FActions;
};
