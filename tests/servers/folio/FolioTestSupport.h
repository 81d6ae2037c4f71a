// What the report server's tests share: a report model with a page file of its own, its pages
// as text, and a progress object that records what the output asks of it.
#pragma once

#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "servers/folio/uRepoPrinter.h"
#include "servers/folio/uRepoViewer.h"
#include "typelibs/TickerLib.h"

// A report that keeps its settings nowhere, with its page file in its own temporary folder.
class TTestReport {
 public:
  explicit TTestReport(int pageHeight = 66) {
    Viewer.Printer().SettingsKind = 2;
    Viewer.ConfiguredPageHeight = pageHeight;
    Viewer.SetPageFileName(Folder / "page.REP");
    Viewer.ClearReport();
  }
  // Lines "<prefix>1", "<prefix>2", ... as body lines.
  void AddBody(int count, const std::string& prefix = "b") {
    for (int i = 1; i <= count; ++i) Viewer.AddLine(RPA_LINE, prefix + std::to_string(i));
  }
  // The stored pages, each as its lines joined by "|".
  std::vector<std::string> Pages() {
    Viewer.Close();
    std::vector<std::string> pages;
    for (int i = 0; i < Viewer.PageCount(); ++i) {
      std::string joined;
      for (const std::string& line : Viewer.ReadPage(i))
        joined += (joined.empty() ? "" : "|") + line;
      pages.push_back(joined);
    }
    return pages;
  }

  TempFolder Folder;
  TRepoViewer Viewer;
};

// Records the calls of one output; answers "interrupted" once `InterruptAfter` steps are done.
class TRecordingTicker : public ComObject<TRecordingTicker, ITickerProgress> {
 public:
  HRESULT Init(LONG_PTR) override { return Note("Init"); }
  HRESULT Hide() override { return Note("Hide"); }
  HRESULT put_CanBreak(LONG value) override { return Note("CanBreak " + std::to_string(value)); }
  HRESULT get_CanBreak(LONG* value) override {
    *value = 1;
    return S_OK;
  }
  HRESULT put_Max(LONG value) override { return Note("Max " + std::to_string(value)); }
  HRESULT StepIt() override {
    ++Steps;
    return S_OK;
  }
  HRESULT get_Interrupted(VARIANT_BOOL* value) override {
    *value = InterruptAfter >= 0 && Steps >= InterruptAfter ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Position(LONG value) override { return Note("Position " + std::to_string(value)); }
  HRESULT put_BreakQuestion(BSTR value) override {
    return Note("Question " + Utf16ToUtf8(BstrView(value)));
  }
  HRESULT put_Caption(BSTR value) override {
    return Note("Caption " + Utf16ToUtf8(BstrView(value)));
  }

  std::vector<std::string> Calls;
  int Steps = 0;
  int InterruptAfter = -1;

 private:
  HRESULT Note(std::string call) {
    Calls.push_back(std::move(call));
    return S_OK;
  }
};
