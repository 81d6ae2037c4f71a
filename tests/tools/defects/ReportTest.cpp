// Reports: the model and its ".rep" file, damaged files, the report objects through IDispatch as
// a host's script reaches them, and the report manager window driven offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QTabWidget>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/defects/EditorTestSupport.h"
#include "tools/defects/ReportImpl.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& fileName, const Bytes& bytes) {
  std::ofstream(fileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Little-endian 32-bit numbers and raw bytes, as a ".rep" file holds them.
struct RepWriter {
  Bytes Out;
  RepWriter& I32(std::int64_t value) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  RepWriter& Text(const std::string& text) {
    I32(static_cast<std::int64_t>(text.size()));
    Out.insert(Out.end(), text.begin(), text.end());
    return *this;
  }
};

class Reports : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const {
    return FFolder.path().toStdString() + "/" + name;
  }
  QTemporaryDir FFolder;
};

TEST_F(Reports, FileKeepsLinesWithTheirStylesAndColours) {
  TReport report;
  report.Name = u"Surface test";
  report.AddLine(u"Started", 0, RFC_NORMAL);
  report.AddLine(u"Block 4660 unreadable", RFS_BOLD | RFS_ITALIC, RFC_ERROR);
  report.AddLine(u"Блок", RFS_UNDERLINE, RFC_WARNING);
  report.SaveToFile(File("test.rep"));
  EXPECT_EQ(FileBytes(File("test.rep")), RepWriter{}
                                             .I32(3)
                                             .Text("Started")
                                             .I32(0)
                                             .Text("Block 4660 unreadable")
                                             .I32(0x10003)
                                             .Text("\xC1\xEB\xEE\xEA")  // in the ANSI code page
                                             .I32(0x20004)
                                             .Out);
  TReport loaded;
  loaded.Name = u"kept";
  loaded.LoadFromFile(File("test.rep"));
  EXPECT_EQ(loaded.Lines, report.Lines);
  EXPECT_EQ(loaded.Name, u"kept");
  EXPECT_EQ(ReportLineColor(loaded.Lines[1].Object), RFC_ERROR);
  EXPECT_EQ(ReportLineStyles(loaded.Lines[1].Object), RFS_BOLD | RFS_ITALIC);

  // Characters outside the code page are lost.
  report.Lines = {{u"Ströme", 0}};
  report.SaveToFile(File("test.rep"));
  loaded.LoadFromFile(File("test.rep"));
  EXPECT_EQ(loaded.Lines[0].Text, u"Str?me");
}

TEST_F(Reports, DamagedFilesAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* What;
    Bytes File;
  };
  const Case cases[] = {
      {"empty", {}},
      {"negative count", RepWriter{}.I32(-1).Out},
      {"count beyond the file", RepWriter{}.I32(0x7FFFFFFF).Text("a").I32(0).Out},
      {"text beyond the file", RepWriter{}.I32(1).I32(1000000).Out},
      {"negative text length", RepWriter{}.I32(1).I32(-5).I32(0).Out},
      {"value cut short", RepWriter{}.I32(1).Text("line").Out},
  };
  for (const Case& c : cases) {
    WriteBytes(File("bad.rep"), c.File);
    TReport report;
    report.AddLine(u"mine", 0, 0);
    EXPECT_NE(FailureOf([&] { report.LoadFromFile(File("bad.rep")); }), "(no failure)") << c.What;
    ASSERT_EQ(report.Lines.size(), 1u) << c.What;
    EXPECT_EQ(report.Lines[0].Text, u"mine");
  }
  TReport report;
  EXPECT_NE(FailureOf([&] { report.LoadFromFile(File("missing.rep")); }).find("missing.rep"),
            std::string::npos);
  for (const std::string& special : SpecialFiles(File("")))
    EXPECT_NE(
        FailureWithin(special, [&] { report.LoadFromFile(special); }).find("not a regular file"),
        std::string::npos);
  EXPECT_NE(FailureOf([&] { report.SaveToFile(File("no/such/folder/x.rep")); }), "(no failure)");
  EXPECT_FALSE(fs::exists(File("no")));
}

// --- the objects as a script reaches them --------------------------------------------------------

ComPtr<IDispatch> Create(const CLSID& clsid) {
  ComPtr<IDispatch> object;
  OleCheck(
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IDispatch>(), object.AsOut()));
  return object;
}

TEST_F(Reports, ReportObjectsThroughIDispatch) {
  const ComPtr<IDispatch> report = Create(CLASS_KsReport);
  DispSetProperty(report.Get(), u"RepName", OleVariant(u"abc report"));
  DispCall(report.Get(), u"AddLine",
           {OleVariant(u"abc"), OleVariant(std::int32_t{1}), OleVariant(std::int32_t{1})});
  EXPECT_EQ(DispGetProperty(report.Get(), u"RepName").ToWide(), u"abc report");
  EXPECT_EQ(DispCall(report.Get(), u"AsText").ToWide(), u"abc\r\n");
  EXPECT_EQ(DispCall(report.Get(), u"AsVariant").ToBytes(),
            (std::vector<BYTE>{0xFF, 0xFE, 0x61, 0, 0x62, 0, 0x63, 0, 0x0D, 0, 0x0A, 0}));
  DispCall(report.Get(), u"SaveToFile", {OleVariant(File("one.rep"))});

  const ComPtr<IDispatch> loaded = Create(CLASS_KsReport);
  DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(File("one.rep"))});
  EXPECT_EQ(DispCall(loaded.Get(), u"AsText").ToWide(), u"abc\r\n");
  EXPECT_EQ(FileBytes(File("one.rep")), RepWriter{}.I32(1).Text("abc").I32(0x10001).Out);
  EXPECT_NE(
      FailureOf([&] { DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(File("none.rep"))}); }),
      "(no failure)");

  // A viewer shows nothing before it has its window.
  const ComPtr<IDispatch> viewer = Create(CLASS_KsReportViewer);
  EXPECT_EQ(FailureOf([&] { DispCall(viewer.Get(), u"ShowReport", {OleVariant(report.Get())}); }),
            "Missing call \"GetForm\" method");
  DispCall(viewer.Get(), u"ApplySettings");
  const ComPtr<IReportClient> first(MakeComObject<TTestReportClient>(FFolder.path().toStdString()));
  const ComPtr<IReportClient> second(
      MakeComObject<TTestReportClient>(FFolder.path().toStdString()));
  const OleVariant window =
      DispCall(viewer.Get(), u"GetForm", {OleVariant(static_cast<IDispatch*>(first.Get()))});
  EXPECT_EQ(DispCall(viewer.Get(), u"GetForm", {OleVariant(static_cast<IDispatch*>(second.Get()))})
                .ToInt64(),
            window.ToInt64());
  DispCall(viewer.Get(), u"ShowReport", {OleVariant(report.Get())});
  auto* form = reinterpret_cast<QWidget*>(static_cast<std::intptr_t>(window.ToInt64()));
  auto* tabs = Child<QTabWidget>(*form, "pcForm");
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), "abc report");
}

// --- the window
// ------------------------------------------------------------------------------------

class ReportManager : public Reports {
 protected:
  void SetUp() override {
    Client = MakeComObject<TTestReportClient>(FFolder.path().toStdString());
    Form = std::make_unique<TfrmReportMngr>(Client.Get());
    Form->setAttribute(Qt::WA_DeleteOnClose, false);
    Form->resize(620, 300);
    Form->show();
  }
  QAction* Action(const char* name) { return Child<QAction>(*Form, name); }
  QTabWidget& Tabs() { return *Child<QTabWidget>(*Form, "pcForm"); }

  ComPtr<TTestReportClient> Client;
  std::unique_ptr<TfrmReportMngr> Form;
};

TReport SampleReport(const std::u16string& name) {
  TReport report;
  report.Name = name;
  report.AddLine(u"Verify test of drive 1, LBA 0 to 1 953 525 167", RFS_BOLD, RFC_NORMAL);
  report.AddLine(u"Block 4 660: medium error 03/11/00", RFS_BOLD | RFS_ITALIC, RFC_ERROR);
  report.AddLine(u"Blocks 7 000 to 7 999 slow", RFS_UNDERLINE, RFC_WARNING);
  report.AddLine(u"Line of an unknown colour code", RFS_STRIKE_OUT, 7);
  report.AddLine(u"Test completed in 1:02:03", 0, RFC_NORMAL);
  return report;
}

TEST_F(ReportManager, ShowsReportsInTabsWithTheClientsSettings) {
  for (const char* name : {"actPrint", "actSave", "actFind", "actCopy", "actFindNext"})
    EXPECT_FALSE(Action(name)->isEnabled()) << name;
  Form->ShowReport(SampleReport(u"Drive 1"));
  Form->ShowReport(SampleReport(u""));
  ASSERT_EQ(Tabs().count(), 2);
  EXPECT_EQ(Tabs().tabText(0), "Drive 1");
  EXPECT_EQ(Tabs().tabText(1), "[unnamed]");
  EXPECT_EQ(Tabs().currentIndex(), 1);
  EXPECT_TRUE(Action("actPrint")->isEnabled());
  EXPECT_FALSE(Action("actCopy")->isEnabled());
  EXPECT_FALSE(Action("actFindNext")->isEnabled());
  EXPECT_EQ(Action("actFindNext")->shortcut().toString(), "Ctrl+L");

  // The line of style 3 and colour 1 is bold italic in the client's error colour.
  TTxtViewW& view = Form->ActiveViewer()->View();
  QFont font;
  QColor color;
  view.OnFont(1, font, color);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(color, QColor(255, 0, 0));
  view.OnFont(3, font, color);
  EXPECT_EQ(color, QColor(192, 192, 192));  // a code without a colour: the normal one
  Client->Colors[1] = 0x00FF00;
  Form->ApplySettings();
  view.OnFont(1, font, color);
  EXPECT_EQ(color, QColor(0, 255, 0));
  Tabs().setCurrentIndex(0);
  SaveScreenshot(*Form, "ReportManager");

  // Close report closes the active tab; with none left it asks the client.
  Action("actCloseReport")->trigger();
  Action("actCloseReport")->trigger();
  EXPECT_EQ(Tabs().count(), 0);
  EXPECT_EQ(Client->Closes, 0);
  Action("actCloseReport")->trigger();
  EXPECT_EQ(Client->Closes, 1);
}

TEST_F(ReportManager, SavesAndLoadsReportFiles) {
  Form->ShowReport(SampleReport(u"Drive 1"));
  QString title;
  OnNextModal([&](QDialog& dialog) {
    auto& files = static_cast<QFileDialog&>(dialog);
    title = files.windowTitle();
    EXPECT_EQ(files.directory().absolutePath().toStdString(),
              FFolder.path().toStdString() + "/Reports");
    files.selectFile(QString::fromStdString(File("Reports/drive1.rep")));
    dialog.accept();
  });
  Action("actSave")->trigger();
  EXPECT_EQ(title, "Save report");
  TReport saved;
  saved.LoadFromFile(File("Reports/drive1.rep"));
  EXPECT_EQ(saved.Lines, SampleReport(u"").Lines);

  OnNextModal([&](QDialog& dialog) {
    static_cast<QFileDialog&>(dialog).selectFile(
        QString::fromStdString(File("Reports/drive1.rep")));
    dialog.accept();
  });
  Action("actLoad")->trigger();
  ASSERT_EQ(Tabs().count(), 2);
  EXPECT_EQ(Tabs().tabText(1), "drive1");
  EXPECT_EQ(Form->ActiveViewer()->Lines(), SampleReport(u"").Lines);

  WriteBytes(File("Reports/bad.rep"), RepWriter{}.I32(9).Out);
  OnNextModal([&](QDialog& dialog) {
    OnNextModal([](QDialog& error) { Click(error, "mbOK"); });
    static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(File("Reports/bad.rep")));
    dialog.accept();
  });
  Action("actLoad")->trigger();
  EXPECT_EQ(Tabs().count(), 2);
}

TEST_F(ReportManager, FindsTextAndPrintsThroughTheClientsReport) {
  Form->ShowReport(SampleReport(u"Drive 1"));
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Search");
    SaveScreenshot(dialog, "ReportManagerSearch");
    dialog.findChild<QComboBox*>("cbText")->setEditText("block");
    Click(dialog, "btOk");
  });
  Action("actFind")->trigger();
  EXPECT_EQ(Form->ActiveViewer()->View().SelStart().Line, 1);
  EXPECT_TRUE(Action("actCopy")->isEnabled());
  Action("actFindNext")->trigger();
  EXPECT_EQ(Form->ActiveViewer()->View().SelStart().Line, 2);
  QString message;
  AnswerMessage("mbOK", &message);
  Action("actFindNext")->trigger();
  EXPECT_EQ(message, "Text \"block\" not found");

  ComPtr<ITextReport> printed;
  Client->OnCreateReport = [&] {
    printed = CoTextReport::Create();
    OleCheck(printed->Init(0, RS_REGISTRY, BStr(std::u16string_view(u"Settings\\Report")).Get()));
    return ComPtr<IDispatch>(printed);
  };
  OnNextModal([](QDialog&) {});  // the report's preview
  Action("actPrint")->trigger();
  ASSERT_TRUE(printed);
  BStr text;
  OleCheck(printed->GetReportText(&text));
  EXPECT_NE(text.Utf8().find("Block 4 660: medium error 03/11/00"), std::string::npos);

  Client->OnCreateReport = [] { return ComPtr<IDispatch>(); };
  AnswerMessage("mbOK", &message);
  Action("actPrint")->trigger();
  EXPECT_EQ(message, "The host gives no text report object");
  EXPECT_FALSE(TWaitFormW::Instance() && TWaitFormW::Instance()->isVisible());
}

}  // namespace
