// The report server's windows driven offscreen: the text view, the settings dialog and the
// preview with its print, save and go-to dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "harness/TempFolder.h"
#include "platform/win32/ScopeExit.h"
#include "servers/folio/TxtView.h"
#include "servers/folio/ufRepoSetup.h"
#include "servers/folio/ufRepoView.h"
#include "tests/servers/folio/FolioTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileText.h"
#include "tests/support/PrivateCups.h"
#include "tests/tools/defects/DialogTestSupport.h"

namespace {

TEST(TxtView, KeepsTheNewestTenThousandLinesAndChangesOnlyAtTheEnds) {
  TTxtView view;
  for (int i = 0; i <= 10000; ++i) view.Lines().Add("line " + std::to_string(i));
  EXPECT_EQ(view.Lines().Count(), 10000);
  EXPECT_EQ(view.Lines().Get(0), "line 1");
  EXPECT_EQ(view.verticalScrollBar()->maximum(), 10000 - view.VisibleRows());
  view.SetLines({"a", "b", "c"});
  EXPECT_EQ(FailureOf([&] { view.Lines().Delete(1); }), "Custom list item cannnot be deleted");
  EXPECT_EQ(FailureOf([&] { view.Lines().Insert(1, "x"); }),
            "Custom list item cannnot be inserted");
  view.Lines().Delete(2);
  view.Lines().Insert(2, "d");
  view.Lines().Delete(0);
  EXPECT_EQ(view.Lines().Get(0), "b");
  EXPECT_EQ(view.Lines().Get(1), "d");
  view.Lines().Clear();
  EXPECT_EQ(FailureOf([&] { view.Lines().Delete(0); }), "Cyrcular list is empty");
}

TEST(TxtView, SelectsAnsiTextByColumns) {
  TTxtView view;
  view.resize(300, 200);
  view.show();
  view.SetLines({"\xD2\xE5\xF1\xF2 line", "second line"});
  std::vector<bool> told;
  view.OnChngSel = [&](TCustomTxtView&, bool has) { told.push_back(has); };
  const int pitch = view.LineHeight() + 1;
  auto at = [&](int line, int column) {
    return QPoint(view.Fill() + (column - 1) * view.CharWidth() + view.CharWidth() / 2,
                  view.Fill() + line * pitch + 2);
  };
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(1, 3));
  QTest::mouseMove(view.viewport(), at(0, 2));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(0, 2));
  EXPECT_EQ(view.SelStart(), (TCustomTextView::TTextPoint{0, 2}));
  EXPECT_EQ(view.SelEnd(), (TCustomTextView::TTextPoint{1, 3}));
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(told.back());
  // A click right of a line's end takes the column under the mouse.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(1, 20));
  EXPECT_EQ(view.SelStart(), (TCustomTextView::TTextPoint{1, 20}));
}

// ---- settings dialog ------------------------------------------------------------------------

TEST(SetupForm, ShowsTheSettingsAndStoresWhatOkConfirms) {
  TRepoSettings settings;
  settings.PrintSystem = PS_CHAR_GEN;
  settings.PrintMethod = PM_TO_FILE;
  settings.OutFileName = "/dev/usb/lp0";
  settings.PageHeight = 150;
  settings.FontStyle = 8 | 1;
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_TRUE(Child<QLineEdit>(form, "edFileName")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(form, "cbPrinters")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(form, "cbGDIPrinters")->isEnabled());
    EXPECT_EQ(Child<QSpinBox>(form, "sePageHeight")->value(), 100);
    EXPECT_EQ(Child<QLineEdit>(form, "edSet12cpi")->text(), "#27#77#18");
    EXPECT_TRUE(Child<QCheckBox>(form, "cbBold")->isChecked());
    SaveScreenshot(form, "FolioSettingsGeneral");
    Child<QTabWidget>(form, "pcSetup")->setCurrentIndex(1);
    SaveScreenshot(form, "FolioSettingsPage");
    Child<QTabWidget>(form, "pcSetup")->setCurrentIndex(2);
    Child<QCheckBox>(form, "cbItalic")->setChecked(true);
    SaveScreenshot(form, "FolioSettingsView");
    Child<QLineEdit>(form, "edSet15cpi")->setText("#27#103");
    Child<QRadioButton>(form, "rbWindows")->setChecked(true);
    EXPECT_FALSE(Child<QGroupBox>(form, "rgOutput")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(form, "cbGDIPrinters")->isEnabled());
    EXPECT_EQ(Child<QStackedWidget>(form, "nbPageKinds")->currentIndex(), 1);
    // Back to the printer's characters, which print to the file named, printers or none.
    Child<QRadioButton>(form, "rbCharGen")->setChecked(true);
    EXPECT_EQ(Child<QStackedWidget>(form, "nbPageKinds")->currentIndex(), 0);
    Click(form, "btOk");
  });
  ASSERT_TRUE(TSetupForm::Execute(settings));
  EXPECT_EQ(settings.PrintSystem, PS_CHAR_GEN);
  EXPECT_EQ(settings.PageHeight, 100);
  EXPECT_EQ(settings.FontStyle, 1 | 2);  // strike-out is not shown, so it is not kept
  EXPECT_EQ(settings.Set15cpi, "\x1bg");
  EXPECT_EQ(settings.OutFileName, "/dev/usb/lp0");
}

TEST(SetupForm, ABadValueKeepsTheDialogOpenAndChangesNothing) {
  // No print scheduler, so no printer is installed.
  const TempFolder folder;
  cupsSetServer((folder / "no-scheduler.sock").c_str());
  const TScopeExit defaultScheduler([] { cupsSetServer(nullptr); });
  TRepoSettings settings;
  settings.PrintSystem = PS_CHAR_GEN;
  settings.PrintMethod = PM_TO_DEVICE;
  settings.DeviceName = "not installed";
  const TRepoSettings before = settings;
  QString printerMessage, windowsMessage, fileMessage;
  QString tooBig, notANumber;
  bool messageForCodes = false;
  OnNextModal([&](QDialog& form) {
    const auto tab = [&] { return Child<QTabWidget>(form, "pcSetup")->currentIndex(); };
    // Printer output with no printer installed: back to the list, saying why.
    EXPECT_EQ(Child<QComboBox>(form, "cbPrinters")->count(), 0);
    Child<QSpinBox>(form, "sePageHeight")->setValue(50);
    Child<QTabWidget>(form, "pcSetup")->setCurrentIndex(1);
    OnNextModal([&](QDialog& said) {
      printerMessage = Child<QLabel>(said, "Message")->text();
      SaveScreenshot(said, "FolioSettingsNoPrinter");
      Click(said, "mbOK");
    });
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(tab(), 0);
    // Ok refused from another tab: the message kept, the General tab back, the field focused.
    const auto refused = [&](const char* field, QString* said) {
      Child<QTabWidget>(form, "pcSetup")->setCurrentIndex(2);
      OnNextModal([&, field](QDialog& message) {
        *said = Child<QLabel>(message, "Message")->text();
        SaveScreenshot(message, ("FolioSettingsRefused-" + std::string(field)).c_str());
        Click(message, "mbOK");
      });
      Click(form, "btOk");
      EXPECT_TRUE(form.isVisible()) << field;
      EXPECT_EQ(tab(), 0) << field;
      EXPECT_EQ(form.focusWidget(), Child<QWidget>(form, field));
    };
    // Windows printing with no printer installed, the same.
    Child<QRadioButton>(form, "rbWindows")->setChecked(true);
    refused("cbGDIPrinters", &windowsMessage);
    // A file as the output, but no name for it.
    Child<QRadioButton>(form, "rbCharGen")->setChecked(true);
    Child<QRadioButton>(form, "rbFile")->setChecked(true);
    Child<QLineEdit>(form, "edFileName")->setText("  ");
    refused("edFileName", &fileMessage);
    // Then control strings that are no byte: each is told beside its field, no message box.
    Child<QLineEdit>(form, "edFileName")->setText("/dev/usb/lp0");
    Child<QTabWidget>(form, "pcSetup")->setCurrentIndex(2);
    QTest::keyClicks(Child<QLineEdit>(form, "edSet12cpi"), "#300");
    Child<QLineEdit>(form, "edSet20cpi")->setText("#27##15");
    {
      // A message box that Ok brought up would be closed here, and counted.
      QTimer boxes;
      boxes.setSingleShot(true);
      QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box == &form) return;
        messageForCodes = true;
        box->done(-1);
      });
      boxes.start(0);
      Click(form, "btOk");
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(tab(), 1);
    EXPECT_EQ(form.focusWidget(), Child<QLineEdit>(form, "edSet12cpi"));
    auto* tooBigLabel = Child<QLabel>(form, "lbSet12cpiReason");
    auto* notANumberLabel = Child<QLabel>(form, "lbSet20cpiReason");
    EXPECT_TRUE(tooBigLabel->isVisible());
    EXPECT_TRUE(notANumberLabel->isVisible());
    EXPECT_FALSE(Child<QLabel>(form, "lbSet10cpiReason")->isVisible());
    tooBig = tooBigLabel->text();
    notANumber = notANumberLabel->text();
    SaveScreenshot(form, "FolioSettingsCodesRefused");
    // Typing in a field takes its reason away.
    QTest::keyClick(Child<QLineEdit>(form, "edSet12cpi"), Qt::Key_Backspace);
    EXPECT_FALSE(tooBigLabel->isVisible());
    EXPECT_TRUE(notANumberLabel->isVisible());
    Click(form, "btCancel");
  });
  EXPECT_FALSE(TSetupForm::Execute(settings));
  EXPECT_EQ(printerMessage,
            "No printer is installed. Choose \"File\" as the output, or install a printer.");
  EXPECT_EQ(windowsMessage,
            "No printer is installed for \"Windows Print\". Choose \"Use printer characters\" with "
            "\"File\" as the output, or install a printer.");
  EXPECT_EQ(fileMessage,
            "Type the file or port to print to in \"File name\", or choose \"Printer\" as the "
            "output.");
  EXPECT_EQ(tooBig, "'300' is not a code from 0 to 255");
  EXPECT_EQ(notANumber, "'' is not a valid integer value");
  EXPECT_FALSE(messageForCodes);
  EXPECT_EQ(settings.PageHeight, before.PageHeight);
  EXPECT_EQ(settings.PrintMethod, before.PrintMethod);
  EXPECT_EQ(settings.Set12cpi, before.Set12cpi);
  EXPECT_EQ(settings.Set20cpi, before.Set20cpi);
}

// Printers installed but none chosen (the stored one has gone): Ok asks for one.
TEST(SetupForm, OkWithoutAChosenPrinterAsksForOne) {
  TPrivateCups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ASSERT_TRUE(cups.AddQueue("office"));
  TRepoSettings settings;
  settings.PrintSystem = PS_CHAR_GEN;
  settings.PrintMethod = PM_TO_DEVICE;
  settings.DeviceName = "gone";
  settings.GDIPrinter = 3;
  QString said, saidForWindows;
  OnNextModal([&](QDialog& form) {
    auto* printers = Child<QComboBox>(form, "cbPrinters");
    EXPECT_EQ(printers->currentIndex(), -1);
    AnswerMessage("mbOK", &said);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    printers->setCurrentIndex(printers->findText("office"));
    // Windows printing, its printer gone too.
    Child<QRadioButton>(form, "rbWindows")->setChecked(true);
    auto* windowsPrinters = Child<QComboBox>(form, "cbGDIPrinters");
    EXPECT_EQ(windowsPrinters->currentIndex(), -1);
    AnswerMessage("mbOK", &saidForWindows);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    windowsPrinters->setCurrentIndex(windowsPrinters->findText("office"));
    Click(form, "btOk");
  });
  ASSERT_TRUE(TSetupForm::Execute(settings));
  EXPECT_EQ(said, "Choose a printer from \"Available printers\", or \"File\" as the output.");
  EXPECT_EQ(saidForWindows,
            "Choose a printer for \"Windows Print\", or \"Use printer characters\".");
  EXPECT_EQ(settings.DeviceName, "office");
  EXPECT_EQ(settings.PrintSystem, PS_USE_GDI);
  EXPECT_EQ(settings.GDIPrinter, 0);
}

// The output's two buttons lie inside the print group; each group still holds one choice.
TEST(SetupForm, EachGroupHoldsOneChoice) {
  TRepoSettings settings;
  settings.PrintSystem = PS_CHAR_GEN;
  settings.PrintMethod = PM_TO_DEVICE;
  OnNextModal([](QDialog& form) {
    const auto checked = [&form](std::initializer_list<const char*> names) {
      QStringList on;
      for (const char* name : names)
        if (Child<QRadioButton>(form, name)->isChecked()) on << name;
      return on.join(' ').toStdString();
    };
    const struct {
      const char* click;
      const char* print;
      const char* output;
    } steps[] = {{"rbWindows", "rbWindows", "rbPrinter"},
                 {"rbCharGen", "rbCharGen", "rbPrinter"},
                 {"rbFile", "rbCharGen", "rbFile"},
                 {"rbWindows", "rbWindows", "rbFile"},
                 {"rbCharGen", "rbCharGen", "rbFile"}};
    for (const auto& step : steps) {
      Child<QRadioButton>(form, step.click)->click();
      EXPECT_EQ(checked({"rbCharGen", "rbWindows"}), step.print) << step.click;
      EXPECT_EQ(checked({"rbPrinter", "rbFile"}), step.output) << step.click;
    }
    Click(form, "btCancel");
  });
  EXPECT_FALSE(TSetupForm::Execute(settings));
}

// ---- preview --------------------------------------------------------------------------------

QAction* Command(QDialog& form, const char* name) {
  return form.findChild<QAction*>(QString::fromLatin1(name));
}

QString PagePanel(QDialog& form) { return Child<QLabel>(form, "spPage")->text(); }

std::vector<std::string> ShownLines(QDialog& form) {
  auto* view = Child<TTxtView>(form, "tvPage");
  std::vector<std::string> lines;
  for (int i = 0; i < view->Lines().Count(); ++i) lines.push_back(view->Lines().Get(i));
  return lines;
}

void SendKey(QDialog& form, Qt::Key key) { QTest::keyClick(Child<TTxtView>(form, "tvPage"), key); }

TEST(RepoViewForm, AnEmptyReportOffersOnlyPrintSaveAndSettings) {
  TTestReport report;
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(PagePanel(form), "Report is empty");
    for (const char* name : {"actFirst", "actPrior", "actGoto", "actNext", "actLast"})
      EXPECT_FALSE(Command(form, name)->isEnabled()) << name;
    for (const char* name : {"actClose", "actPrint", "actSetup", "actSave"})
      EXPECT_TRUE(Command(form, name)->isEnabled()) << name;
    Command(form, "actClose")->trigger();
  });
  TRepoViewForm::Execute(report.Viewer);
}

TEST(RepoViewForm, PagesAndKeysReadOnAcrossPages) {
  TTestReport report(40);
  report.Viewer.AddLine(RPA_PAGE_HEADER, "Defect list of BENCH DISK 1000          page header");
  report.Viewer.AddLine(RPA_PAGE_HEADER, std::string(52, '='));
  report.AddBody(100, "LBA 4660  read error  sense 03/11/00  #");
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Preview report");
    EXPECT_EQ(PagePanel(form), "Page 1 / 3");
    EXPECT_FALSE(Command(form, "actPrior")->isEnabled());
    EXPECT_TRUE(Command(form, "actNext")->isEnabled());
    SaveScreenshot(form, "FolioPreview");
    auto* view = Child<TTxtView>(form, "tvPage");
    view->setFocus();
    SendKey(form, Qt::Key_Up);  // at the top of the first page: nothing
    EXPECT_EQ(PagePanel(form), "Page 1 / 3");
    Command(form, "actNext")->trigger();
    EXPECT_EQ(PagePanel(form), "Page 2 / 3");
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    SendKey(form, Qt::Key_Down);  // at the bottom: the next page from its top
    EXPECT_EQ(PagePanel(form), "Page 3 / 3");
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(ShownLines(form).back(), "LBA 4660  read error  sense 03/11/00  #100");
    EXPECT_FALSE(Command(form, "actLast")->isEnabled());
    SendKey(form, Qt::Key_PageUp);  // at the top: the previous page from its bottom
    EXPECT_EQ(PagePanel(form), "Page 2 / 3");
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    OnNextModal([](QDialog& go) {
      EXPECT_EQ(Child<QSpinBox>(go, "sePage")->value(), 2);
      Child<QSpinBox>(go, "sePage")->setValue(1);
      Click(go, "btOk");
    });
    Command(form, "actGoto")->trigger();
    EXPECT_EQ(PagePanel(form), "Page 1 / 3");
    Command(form, "actClose")->trigger();
  });
  TRepoViewForm::Execute(report.Viewer);
  EXPECT_EQ(report.Viewer.PageNumber(), 0);
}

TEST(RepoViewForm, OnePageReportHasNoWhereToGo) {
  TTestReport report;
  report.AddBody(3);
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(PagePanel(form), "Page 1 / 1");
    for (const char* name : {"actFirst", "actPrior", "actGoto", "actNext", "actLast"})
      EXPECT_FALSE(Command(form, name)->isEnabled()) << name;
    EXPECT_EQ(ShownLines(form), (std::vector<std::string>{"b1", "b2", "b3"}));
  });
  TRepoViewForm::Execute(report.Viewer);
}

TEST(RepoViewForm, PrintsTheCurrentPageAndSavesARange) {
  TTestReport report(2);
  report.AddBody(6);
  TRepoSettings& s = report.Viewer.Printer().Settings;
  s.PrintSystem = PS_CHAR_GEN;
  s.PrintMethod = PM_TO_FILE;
  s.OutFileName = report.Folder / "lp0";
  s.Set10cpi = s.Set12cpi = s.Set15cpi = s.Set17cpi = s.Set20cpi = "";  // no pitch, no reset
  std::ofstream(s.OutFileName).flush();
  ComPtr<TRecordingTicker> ticker(MakeComObject<TRecordingTicker>());
  report.Viewer.Printer().ProgressFactory = [ticker] {
    return ComPtr<ITickerProgress>(ticker.Get());
  };
  const std::string saved = report.Folder / "saved.txt";

  OnNextModal([&](QDialog& form) {
    Command(form, "actNext")->trigger();
    OnNextModal([](QDialog& print) {
      EXPECT_EQ(print.windowTitle(), "Print report");
      EXPECT_FALSE(Child<QLineEdit>(print, "edPrinter")->isEnabled());
      Child<QRadioButton>(print, "rbCurrent")->setChecked(true);
      EXPECT_EQ(Child<QSpinBox>(print, "seFrom")->value(), 2);
      EXPECT_EQ(Child<QSpinBox>(print, "seTo")->value(), 2);
      EXPECT_FALSE(Child<QSpinBox>(print, "seFrom")->isEnabled());
      SaveScreenshot(print, "FolioPrintOptions");
      Click(print, "btOk");
    });
    Command(form, "actPrint")->trigger();

    OnNextModal([&](QDialog& save) {
      EXPECT_EQ(save.windowTitle(), "Save report");
      Child<QRadioButton>(save, "rbRange")->setChecked(true);
      Child<QSpinBox>(save, "seFrom")->setValue(3);
      Child<QSpinBox>(save, "seTo")->setValue(3);
      OnNextModal([&](QDialog& files) {
        auto* dialog = qobject_cast<QFileDialog*>(&files);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->defaultSuffix(), "txt");
        dialog->selectFile(QString::fromStdString(saved));
        files.accept();
      });
      Click(save, "btOk");
    });
    Command(form, "actSave")->trigger();
    EXPECT_EQ(PagePanel(form), "Page 2 / 3");
    EXPECT_TRUE(Command(form, "actPrint")->isEnabled());
  });
  TRepoViewForm::Execute(report.Viewer);
  EXPECT_EQ(FileText(s.OutFileName), "b3\r\nb4\r\n");
  EXPECT_EQ(FileText(saved), "b5\r\nb6\r\n");
}

TEST(RepoViewForm, ACommandThatFailsIsShownAndThePreviewGoesOn) {
  TTestReport report;
  report.AddBody(2);
  TRepoSettings& s = report.Viewer.Printer().Settings;
  s.PrintSystem = PS_CHAR_GEN;
  s.PrintMethod = PM_TO_FILE;
  s.OutFileName = report.Folder / "missing-port";
  ComPtr<TRecordingTicker> ticker(MakeComObject<TRecordingTicker>());
  report.Viewer.Printer().ProgressFactory = [ticker] {
    return ComPtr<ITickerProgress>(ticker.Get());
  };
  QString message;
  OnNextModal([&](QDialog& form) {
    OnNextModal([&](QDialog& print) {
      AnswerMessage("mbOK", &message);
      Click(print, "btOk");
    });
    Command(form, "actPrint")->trigger();
    EXPECT_TRUE(Command(form, "actPrint")->isEnabled());
    EXPECT_TRUE(form.isVisible());
  });
  TRepoViewForm::Execute(report.Viewer);
  EXPECT_TRUE(message.startsWith("Cannot write to")) << message.toStdString();
}

}  // namespace
