// TfrmReportMngr: the report manager window. It shows any number of reports, one tab each, in a
// read-only text view with a style and colour per line, and finds text in them, copies, saves
// them as ".rep" files, loads such files back and prints through a text report of its host.
// It holds the host's IReportClient for its life and owns one TReportViewer per tab.
#pragma once

#include <QColor>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "common/TxtViewW.h"
#include "tools/defects/uReportTypes.h"

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;

// One tab: its page, its view with the report's lines, the colours of the colour codes and
// where the last search stopped.
class TReportViewer {
 public:
  TReportViewer(QTabWidget& tabs, const TReport& report);
  ~TReportViewer();
  TReportViewer(const TReportViewer&) = delete;
  TReportViewer& operator=(const TReportViewer&) = delete;

  QWidget* Sheet() const { return FSheet; }
  TTxtViewW& View() const { return *FView; }
  // The view's lines with their values, as a report file keeps them.
  TWideStringLines Lines() const;

  QColor Colors[3] = {Qt::white, Qt::red, Qt::yellow};  // normal, error, warning
  std::string SearchText;
  bool CaseSensitive = false;
  int SearchLine = 0;
  int SearchColumn = 1;

 private:
  QWidget* FSheet;
  TTxtViewW* FView;
};

class TfrmReportMngr : public TAncCommonWForm {
 public:
  explicit TfrmReportMngr(IReportClient* client, QWidget* parent = nullptr);
  ~TfrmReportMngr() override;

  // Opens a tab for the report, applies the client's settings to it and makes it active.
  void ShowReport(const TReport& report);
  // The client's settings on every tab.
  void ApplySettings();
  void UpdateActions();

  int ReportCount() const { return static_cast<int>(FViewers.size()); }
  TReportViewer* ActiveViewer() const;

  // --- commands on the active tab
  void CloseReport();
  void Print();
  void SaveReport();
  void LoadReport();
  void Copy();
  void Find();
  void FindNext();

 private:
  void ApplySettings(TReportViewer& viewer);
  void Guarded(const std::function<void()>& command);
  std::string ReportsFolder(bool create) const;

  ComPtr<IReportClient> FClient;
  std::vector<std::unique_ptr<TReportViewer>> FViewers;
  QTabWidget* FpcForm;
  QToolBar* FtbForm;
  QMenu* FpmForm;
  QAction* actCloseReport;
  QAction* actPrint;
  QAction* actSave;
  QAction* actLoad;
  QAction* actCopy;
  QAction* actFind;
  QAction* actFindNext;
};
