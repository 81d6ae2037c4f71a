// TfrmPerfomanceChartSet: the chart window a host embeds in one of its tabs. Each test run
// gets a page (TPerfomanceChart: a tab with its chart frame) in the window's page list
// (TPerfomanceChartList); the window saves and loads charts as files, keeps its display
// settings in the host's settings store, and takes a test thread's requests as window
// messages (TChartWindowLink), so every change of a page happens on the window's thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "common/ssThreadBuffers.h"
#include "tools/chart/frPerformanceChart.h"
#include "typelibs/PerfChartIntf.h"
#include "typelibs/Prefstore.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class TfrmPerfomanceChartSet;

// Messages of the chart window.
inline constexpr UINT WM_CHART_CLOSE = WM_USER + 1;    // the close command found no page
inline constexpr UINT WM_CHART_COMMAND = WM_USER + 2;  // LParam: a TPerfTransferData
inline constexpr UINT WM_CHART_CREATE = WM_USER + 3;   // LParam: a TNewChartMethodData, sent
inline constexpr UINT WM_CHART_FIND = WM_USER + 4;     // LParam: a TChartByIdData, sent
// A chart object that went away while holding locks gives them back: WParam the page id,
// LParam the number of locks.
inline constexpr UINT WM_CHART_RELEASE_LOCKS = WM_USER + 5;

// One posted command for a page.
class TPerfTransferData : public TThreadBuffer {
 public:
  enum TKind : BYTE { kLock = 0, kUnlock = 1, kSample = 2, kValue = 3 };
  using TThreadBuffer::TThreadBuffer;

  // The page by its id: a page closed while the command travelled is simply not found.
  std::int32_t Chart = 0;
  BYTE Kind = kLock;
  std::int64_t LBA = 0;
  std::uint32_t TickCount = 0;
  bool Jump = false;
  bool Error = false;
  double Performance = 0;
};

// What a chart object knows of its page: taken on the window's thread when the object is
// made, so its getters never reach into the window.
struct TChartPageRef {
  std::int32_t Id = 0;
  std::u16string Caption;
  TStatDataInfo Info;
  std::shared_ptr<TChartProfile> Profile;
};

struct TNewChartData {
  std::u16string Caption;
  TStatDataInfo Info;
};

// Carried by WM_CHART_CREATE: the new page's description in, the page out.
struct TNewChartMethodData {
  TNewChartData Data;
  std::optional<TChartPageRef> Result;
  std::string Error;  // why no page was made
};

// Carried by WM_CHART_FIND.
struct TChartByIdData {
  std::int32_t Id = 0;
  std::optional<TChartPageRef> Result;
};

// What the chart objects of one window share with it: the window's handle (none once the
// window is gone) and the ring of ten command records. Chart objects keep it alive, so a
// window that closes under a test thread leaves it failing cleanly.
class TChartWindowLink {
 public:
  static constexpr int kRecords = 10;
  static constexpr DWORD kTimeout = 10000;

  explicit TChartWindowLink(HWND window);

  // Takes the next record in turn (waiting up to the time-out), fills it and posts it to the
  // window. Raises when no record came free or the window is gone; the command is then lost.
  void Post(std::int32_t chart, BYTE kind, std::int64_t lba, bool jump, bool error,
            std::uint32_t tickCount, double performance);
  // Sends a request to the window's thread and waits for it; raises when the window is gone.
  void Send(UINT message, void* data);
  // Posts a plain message; false when the window is gone.
  bool PostPlain(UINT message, WPARAM wParam, LPARAM lParam);
  // The window is going: later requests fail at once.
  void Detach() { FWindow = nullptr; }
  bool Attached() const { return FWindow.load() != nullptr; }

 private:
  std::atomic<HWND> FWindow;
  TThreadBuffersPull FPool;
};

// One page: its tab sheet and chart frame, and how many chart objects hold it locked.
class TPerfomanceChart {
 public:
  TPerfomanceChart(TfrmPerfomanceChartSet& window, std::int32_t id);
  ~TPerfomanceChart();
  TPerfomanceChart(const TPerfomanceChart&) = delete;
  TPerfomanceChart& operator=(const TPerfomanceChart&) = delete;

  // Crossing zero refreshes the window's state and shows or hides the frame's side bar. An
  // unlock of a page that is not locked changes nothing.
  void Lock();
  void Unlock();
  bool Locked() const { return LockCount > 0; }
  TChartPageRef Ref() const;

  QWidget* Sheet;
  TfrPerformanceChart* Frame;
  std::int32_t LockCount = 0;
  QAction* RangeAction = nullptr;  // the range command last used on this page
  const std::int32_t Id;

 private:
  TfrmPerfomanceChartSet& FWindow;
};

// The pages of a window in tab order; owns them.
class TPerfomanceChartList {
 public:
  explicit TPerfomanceChartList(TfrmPerfomanceChartSet& window) : FWindow(window) {}

  TPerfomanceChart& AddChart();
  void Delete(int index);
  TPerfomanceChart* ById(std::int32_t id) const;
  bool AllUnlocked() const;
  // 1, 2, 3 ...: never reused within one window.
  std::int32_t NextId() { return ++FNextId; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TPerfomanceChart& Items(int index) const { return *FItems.at(index); }

 private:
  // A page's frame announced a new description: its range command becomes "Test area".
  void ChartInfoChanged(TfrPerformanceChart* frame);

  TfrmPerfomanceChartSet& FWindow;
  std::vector<std::unique_ptr<TPerfomanceChart>> FItems;
  std::int32_t FNextId = 0;
};

class TfrmPerfomanceChartSet : public TAncCommonWForm {
 public:
  explicit TfrmPerfomanceChartSet(QWidget* owner = nullptr);
  ~TfrmPerfomanceChartSet() override;

  // Hands the window its client: the display settings are read from the client's settings
  // store and applied, and the state is shown.
  void SetClient(ComPtr<IPerformanceChartClient> client);
  const std::shared_ptr<TChartWindowLink>& Link() const { return FLink; }

  // The page creator: a new active page with the caption and the description.
  TPerfomanceChart& AddChart(const TNewChartData& data);
  TPerfomanceChartList& Charts() { return FCharts; }
  // The page of the active tab, or none.
  TPerfomanceChart* ActiveChart() const;
  bool AllUnlocked() const { return FCharts.AllUnlocked(); }
  const TChartSettings& Settings() const { return FSettings; }
  void ApplySettings(const TChartSettings& settings);
  // Shows the active page's figures, enables the commands and tells the client.
  void RefreshState();
  // Marks the range command in the range menu (none: no mark).
  void MarkRange(QAction* action);

  // Commands of the window, also reachable through its actions.
  void RemovePage();
  void SaveChart();
  void LoadChart();
  void LoadChartFile(const std::u16string& fileName);
  void EditSettings();

  QAction* RangeTestAction() const { return actRangeTest; }
  QTabWidget* PageControl() const { return pcForm; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // A window inside a host's tab is closed by its host, never by the Escape key.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateActions();
  void CreateRangeActions();
  // The active page's frame; raises "There is no any chart" without one.
  TfrPerformanceChart& ActiveFrame() const;
  // Runs a command, showing its failure as an error message.
  void Guarded(const std::function<void()>& command);
  void HandleCommand(const TPerfTransferData& command);
  std::optional<TChartPageRef> FindRef(std::int32_t id) const;
  // The data folder of the client's profile, or empty.
  std::string ProfileDataFolder() const;

  ComPtr<IPerformanceChartClient> FClient;
  ComPtr<IPrefstoreObject> FPrefstore;
  TChartSettings FSettings;
  TPerfomanceChartList FCharts;
  std::shared_ptr<TChartWindowLink> FLink;

  QStatusBar* sbForm = nullptr;
  std::vector<QLabel*> FPanels;
  QToolBar* ToolBar2 = nullptr;
  QTabWidget* pcForm = nullptr;
  QMenu* pmRange = nullptr;
  QMenu* pmForm = nullptr;
  QAction* actRemovePage = nullptr;
  QAction* actStatSave = nullptr;
  QAction* actStatLoad = nullptr;
  QAction* actStatTrand0 = nullptr;
  QAction* actStatTrand1 = nullptr;
  QAction* actStatTrand2 = nullptr;
  QAction* actStatVisibleArea = nullptr;
  QAction* actRangeTest = nullptr;
  QAction* actRangeMax = nullptr;
  QAction* actSettings = nullptr;
  QAction* actProfile = nullptr;
  std::vector<QAction*> FRangeActions;  // the twelve numbered widths
};
