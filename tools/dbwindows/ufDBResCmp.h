// TfrmDBResCmp: two database modules side by side in hex editor frames, the first with the
// differences from the second marked; views of modules of one size scroll together.
// TResCmpDataSource supplies the next pair to compare.
#pragma once

#include <functional>
#include <memory>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

class QAction;
class QToolBar;
class QToolButton;
class THEPluginManager;
class TframeHexEditor;
struct IDBClientClient;
struct IDatabase;
struct IPrefstoreObject;

class TResCmpDataSource {
 public:
  virtual ~TResCmpDataSource() = default;
  // The next pair, starting from the current one; false when the user chose none.
  virtual bool SelectPair(LONG& firstId, LONG& secondId) = 0;
};

class TfrmDBResCmp : public TAncCommonWForm {
 public:
  TfrmDBResCmp();
  ~TfrmDBResCmp() override;

  // Prepares the window for a pair; the window owns the pair source (which may be none).
  void Setup(IDBClientClient* client, IDatabase* database, LONG secondId, LONG firstId,
             std::unique_ptr<TResCmpDataSource> source);
  // Loads and compares the current pair; a module that cannot be read leaves the views as they
  // were.
  void ShowPair();
  // Asks the pair source for another pair and shows it.
  void SelectPair();
  // The categories dialog on the shared plug-in manager; the choice is kept in the settings.
  void SelectPlugins();

  LONG FirstId() const noexcept { return FFirstId; }
  LONG SecondId() const noexcept { return FSecondId; }
  bool SameSize() const noexcept { return FSameSize; }
  TframeHexEditor* Frame(int index) const noexcept {
    return index == 0 ? fmHexEditor1 : fmHexEditor2;
  }
  THEPluginManager& PluginManager() const noexcept { return *FPlugins; }

  QToolBar* tbFirst;
  QToolBar* tbSecond;
  QToolButton* tbPlugins1;
  QToolButton* tbPlugins2;
  QAction* actExit;
  QAction* actSelect;
  QAction* actSelectPlugins;

 private:
  // The focused grid's view copied to the other one while both have the same size.
  void SyncViews();
  void Release();
  void Guarded(const std::function<void()>& command);

  ComPtr<IDBClientClient> FClient;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IPrefstoreObject> FSettings;
  std::unique_ptr<THEPluginManager> FPlugins;
  std::unique_ptr<TResCmpDataSource> FSource;
  LONG FFirstId = 0;
  LONG FSecondId = 0;
  bool FSameSize = false;
  TframeHexEditor* fmHexEditor1;
  TframeHexEditor* fmHexEditor2;
};
