// The defects editor window driven offscreen through its commands, with a test host.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/uCommonLang.h"
#include "harness/TempFolder.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Shell.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileText.h"
#include "tests/support/MessageButtons.h"
#include "tests/support/MessagesDuring.h"
#include "tests/support/TestSandbox.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/defects/EditorTestSupport.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/uDefNumberEdit.h"
#include "tools/defects/ufDefectsWizard.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLba2p32 = std::int64_t{1} << 32;

using Step = std::function<void(QDialog&)>;

// Runs one step on each of the next modal dialogs, in the order they show.
void OnModals(std::vector<Step> steps) {
  if (steps.empty()) return;
  Step first = std::move(steps.front());
  steps.erase(steps.begin());
  OnNextModal([first = std::move(first), steps = std::move(steps)](QDialog& dialog) mutable {
    OnModals(std::move(steps));  // waits for the dialog after this one
    first(dialog);
  });
}

// Presses a button of a message dialog, keeping its text.
Step Press(const char* button, QString* message = nullptr) {
  return [button, message](QDialog& dialog) {
    if (message)
      if (auto* label = Child<QLabel>(dialog, "Message")) *message = label->text();
    Click(dialog, button);
  };
}

// Picks `file` in a file dialog, or cancels it when `file` is empty; a `filter` from 1 on is
// chosen first.
Step Choose(const std::string& file, QString* title = nullptr, int filter = 0) {
  return [file, title, filter](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << dialog.objectName().toStdString();
    if (title) *title = files->windowTitle();
    if (file.empty()) return files->reject();
    if (filter > 0) files->selectNameFilter(files->nameFilters().value(filter - 1));
    files->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(files)->accept();  // the dialog's own accept, through its base
  };
}

void AnswerFileDialog(const std::string& file, QString* title = nullptr) {
  OnModals({Choose(file, title)});
}

// Writes an LBA list file of the given ranges.
void WriteLbaFile(const std::string& fileName,
                  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
                  TDefectListKind kind = DLK_LBA) {
  TDefectList list;
  list.Kind = kind;
  for (const auto& [first, last] : ranges) {
    TDefectListItem* item = list.AddNew(kind == DLK_LBA ? DIK_LBA : DIK_PCHS);
    item->LBA = first;
    item->EndLBA = last;
    item->Cylinder = static_cast<std::int32_t>(first);
  }
  list.SaveToFile(fileName);
}

std::vector<std::pair<std::int64_t, std::int64_t>> RangesOf(const TDefectList& list) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& item : list) ranges.emplace_back(item->LBA, item->EndLBA);
  return ranges;
}

class DefectsEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Root() + "/Defects");
    Client = MakeComObject<TTestDefectClient>(Root());
    FLauncher = SetDesktopLauncher([this](const std::vector<std::string>& arguments) {
      Opened.push_back(arguments.back());
      return ProgramEndedWith(0);
    });
  }
  void TearDown() override {
    delete FForm;
    SetDesktopLauncher(FLauncher);
  }

  std::string Root() const { return FFolder.path().toStdString(); }
  std::string DefectFile(const std::string& name) const { return Root() + "/Defects/" + name; }

  TfrmDefectsWizardNew& Form() {
    if (!FForm) {
      FForm = new TfrmDefectsWizardNew(Client.Get());
      FForm->setAttribute(Qt::WA_DeleteOnClose, false);
      FForm->resize(640, 360);
      FForm->show();
    }
    return *FForm;
  }
  QAction* Action(const char* name) { return Child<QAction>(Form(), name); }
  void Trigger(const char* name) { Action(name)->trigger(); }
  QString Panel(int index) {
    return Child<QLabel>(Form(), ("sbPanel" + std::to_string(index)).c_str())->text();
  }
  // The list's file in the status bar, whole: shortened to the panel's room, it is the tip.
  std::string FilePanel() { return Child<QLabel>(Form(), "sbPanel4")->toolTip().toStdString(); }
  QString Cell(int row, int column) {
    return Form().TableModel().index(row, column).data().toString();
  }
  TDefectList& Model() { return *reinterpret_cast<TDefectList*>(Internal(Form().ListObject())); }
  static std::intptr_t Internal(IKsDefectList* list) {
    LONGLONG address = 0;
    OleCheck(list->get_Internal(&address));
    return static_cast<std::intptr_t>(address);
  }
  void Open(const std::string& file) {
    AnswerFileDialog(file);
    Trigger("actOpen");
  }
  // Makes the shown list changed: one more range, added through the record dialog.
  void AddRange(std::int64_t first, std::int64_t count) {
    OnNextModal([first, count](QDialog& dialog) {
      Child<TDefNumberEdit>(dialog, "edLBA")->setText(QString::number(first));
      Child<TDefNumberEdit>(dialog, "edCount")->setText(QString::number(count));
      Click(dialog, "btOk");
    });
    Trigger("actAdd");
  }
  void CheckRows(std::initializer_list<int> rows) {
    for (int row : rows) Form().TableModel().Rows()[static_cast<std::size_t>(row)].Checked = true;
    Form().TableModel().ChecksChanged();
  }
  void SelectRows(std::initializer_list<int> rows) {
    QItemSelectionModel& selection = *Form().Table().selectionModel();
    selection.clearSelection();
    for (int row : rows)
      selection.select(Form().TableModel().index(row, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  QTemporaryDir FFolder;
  ComPtr<TTestDefectClient> Client;
  std::vector<std::string> Opened;

 private:
  TfrmDefectsWizardNew* FForm = nullptr;
  DesktopLauncher FLauncher;
};

TEST_F(DefectsEditor, OpensAListAndShowsItsRowsInDecimalOrHex) {
  WriteLbaFile(DefectFile("surface.LBA"), {{255, 256}, {1000, 1009}, {kLba2p32, kLba2p32 + 4}});
  QString title;
  AnswerFileDialog(DefectFile("surface.LBA"), &title);
  Trigger("actOpen");
  EXPECT_EQ(title, "Defect list opening");
  ASSERT_EQ(Form().ViewMode(), vmLBA);
  ASSERT_EQ(Form().TableModel().rowCount(), 3);
  EXPECT_EQ(Form().TableModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Init. LBA");
  EXPECT_EQ(Cell(2, 1), "4 294 967 296");
  EXPECT_EQ(Panel(1), "LBA");
  EXPECT_EQ(Panel(2), "3 / 17");
  EXPECT_EQ(Panel(3), "3");
  EXPECT_EQ(FilePanel(), DefectFile("surface.LBA"));
  EXPECT_TRUE(Panel(4).endsWith("/surface.LBA")) << Panel(4).toStdString();
  EXPECT_FALSE(Action("actSave")->isEnabled());
  EXPECT_FALSE(Action("actConvertToCHS")->isVisible());  // the host converts nothing
  SaveScreenshot(Form(), "DefectsEditor");

  Child<QAction>(Form(), "miViewHex")->trigger();
  EXPECT_EQ(Cell(0, 1), "FF");
  EXPECT_EQ(Cell(0, 2), "100");
  EXPECT_EQ(Cell(0, 3), "2");
  Child<QAction>(Form(), "miViewDecimal")->trigger();
  EXPECT_EQ(Cell(0, 1), "255");

  // A click on a header sorts by it, a second one the other way round.
  Form().Table().header()->sectionClicked(3);
  EXPECT_EQ(Cell(0, 3), "2");
  Form().Table().header()->sectionClicked(3);
  EXPECT_EQ(Cell(0, 3), "10");
}

TEST_F(DefectsEditor, ChangedListIsSavedOrKeptBeforeAnotherIsOpened) {
  WriteLbaFile(DefectFile("a.lba"), {{1, 1}});
  WriteLbaFile(DefectFile("b.lba"), {{2, 2}, {3, 3}});
  Trigger("actNew");
  AddRange(500, 21);
  ASSERT_TRUE(Form().Modified());
  EXPECT_EQ(Panel(0), "mod.");

  // Yes, then cancelling the save dialog: nothing is saved, nothing opened, the edit stays.
  QString question;
  OnModals({Press("mbYes", &question), Choose("")});
  Trigger("actOpen");
  EXPECT_EQ(question,
            "The defect list  \"unnamed\" being edited has been changed!\nDo you want to save it?");
  EXPECT_TRUE(Form().Modified());
  EXPECT_EQ(Model().Count(), 1);
  OnModals({Press("mbYes"), Choose("")});
  EXPECT_FALSE(Form().CheckSave());

  // Cancel keeps the list; No drops the change and opens the other one.
  OnModals({Press("mbCancel")});
  Trigger("actOpen");
  EXPECT_EQ(Model().Count(), 1);
  OnModals({Press("mbNo"), Choose(DefectFile("a.lba"))});
  Trigger("actOpen");
  EXPECT_EQ(Form().FileName(), DefectFile("a.lba"));

  // Yes on a named list saves it in place, then the other one opens.
  AddRange(9, 1);
  OnModals({Press("mbYes"), Choose(DefectFile("b.lba"))});
  Trigger("actOpen");
  EXPECT_EQ(RangesOf(Model()),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 2}, {3, 3}}));
  EXPECT_FALSE(Form().Modified());
  TDefectList onDisk;
  onDisk.LoadFromFile(DefectFile("a.lba"));
  EXPECT_EQ(RangesOf(onDisk), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {9, 9}}));
}

TEST_F(DefectsEditor, HostOpensFilesAfterAskingAndNotWhileLocked) {
  WriteLbaFile(DefectFile("a.lba"), {{1, 1}});
  WriteLbaFile(DefectFile("test.lba"), {{7, 7}});
  Form().OpenFile(DefectFile("a.lba"));
  AddRange(40, 1);
  AnswerMessage("mbCancel");
  Form().OpenFile(DefectFile("test.lba"));
  EXPECT_EQ(Form().FileName(), DefectFile("a.lba"));

  // While a test runs the editor neither reloads nor saves over the test's file.
  Form().Lock();
  for (const char* name : {"actNew", "actOpen", "actSave", "actAdd", "actDel", "actLBAPack"})
    EXPECT_FALSE(Action(name)->isEnabled()) << name;
  Form().OpenFile(DefectFile("test.lba"));
  EXPECT_EQ(Form().FileName(), DefectFile("a.lba"));
  QString warning;
  OnModals({Press("mbYes"), Press("mbOK", &warning)});
  EXPECT_FALSE(Form().CheckSave());
  EXPECT_TRUE(warning.contains("test is running"));
  TDefectList onDisk;
  onDisk.LoadFromFile(DefectFile("a.lba"));
  EXPECT_EQ(onDisk.Count(), 1);

  // Unlocking opens the file the host asked for, after the question.
  AnswerMessage("mbNo");
  Form().Unlock();
  EXPECT_EQ(Form().FileName(), DefectFile("test.lba"));
  EXPECT_EQ(RangesOf(Model()), (std::vector<std::pair<std::int64_t, std::int64_t>>{{7, 7}}));
  EXPECT_TRUE(Action("actOpen")->isEnabled());
}

TEST_F(DefectsEditor, FilesThatCannotBeLoadedLeaveTheShownList) {
  WriteLbaFile(DefectFile("good.lba"), {{5, 6}});
  Form().LoadFile(DefectFile("good.lba"));
  EXPECT_EQ(FailureOf([&] { Form().LoadFile(DefectFile("list.txt")); }),
            "Unknown file type \"" + DefectFile("list.txt") + "\"");
  std::ofstream(DefectFile("bad.lba")) << "not a defect list";
  EXPECT_NE(FailureOf([&] { Form().LoadFile(DefectFile("bad.lba")); }), "(no failure)");
  EXPECT_EQ(Form().FileName(), DefectFile("good.lba"));
  EXPECT_EQ(Cell(0, 1), "5");
}

TEST_F(DefectsEditor, NewListsAreSavedWhereTheUserChooses) {
  Client->UtilityDefectEdit = false;
  Client->CHSSupported = true;
  OnNextModal([](QDialog& dialog) { Click(dialog, "btOk"); });  // the kind chooser: LBA
  Trigger("actNew");
  ASSERT_EQ(Form().ViewMode(), vmLBA);
  EXPECT_EQ(Panel(4), "<unnamed>");
  AddRange(kLba2p32 + 10, 3);
  AddRange(20, 1);
  EXPECT_EQ(Panel(2), "2 / 4");
  AnswerFileDialog(DefectFile("new.lba"));
  Trigger("actSave");
  EXPECT_FALSE(Form().Modified());
  TDefectList saved;
  saved.LoadFromFile(DefectFile("new.lba"));
  EXPECT_EQ(RangesOf(saved), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                 {kLba2p32 + 10, kLba2p32 + 12}, {20, 20}}));
}

// A defect list file keeps its text in the ANSI code page. A list whose records hold text with
// characters outside it is saved only when the user agrees to the question that names them with
// their record; No writes nothing and the list keeps its name, Yes writes it as before, with
// "?" in their place. Plain text (Cyrillic is in the code page) is saved without a question.
TEST_F(DefectsEditor, SavingNamesTheCharactersTheFileCannotKeep) {
  {
    TDefectList list;
    list.Attribs().Add(u"Note", VT_BSTR);
    for (const std::int64_t lba : {10, 20}) {
      TDefectListItem* item = list.AddNew(DIK_LBA);
      item->LBA = item->EndLBA = lba;
    }
    list.SaveToFile(DefectFile("notes.lba"));
  }
  Open(DefectFile("notes.lba"));
  const auto saveAs = [&](const std::string& file, const char* button) {
    return MessagesDuring(button, [&] {
      AnswerFileDialog(file);
      Trigger("actSaveAs");
    });
  };
  const auto note = [&](const char16_t* text) {
    Model().Items(1)->SetAttr(0, OleVariant(std::u16string_view(text)));
  };

  note(u"\u03C9mega");
  const std::vector<QString> asked = saveAs(DefectFile("greek.lba"), "mbNo");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdU16String(),
            u"\"greek.lba\" keeps its text in the ANSI code page (Windows-1251), which has no "
            u"place for these characters: each would be written as \"?\".\n\n"
            u"Record 2, \"Note\": \u03C9 (U+03C9)\n\n"
            u"Write the file all the same?");
  EXPECT_FALSE(fs::exists(DefectFile("greek.lba")));
  EXPECT_EQ(Form().FileName(), DefectFile("notes.lba"));

  EXPECT_EQ(saveAs(DefectFile("greek.lba"), "mbYes").size(), 1u);
  EXPECT_EQ(Form().FileName(), DefectFile("greek.lba"));
  TDefectList saved;
  saved.LoadFromFile(DefectFile("greek.lba"));
  EXPECT_EQ(saved.Items(1)->GetAttr(0).ToWide(), u"?mega");

  note(u"\u041A\u043B\u044E\u0447");
  EXPECT_TRUE(saveAs(DefectFile("plain.lba"), "mbNo").empty());
  saved.LoadFromFile(DefectFile("plain.lba"));
  EXPECT_EQ(saved.Items(1)->GetAttr(0).ToWide(), u"\u041A\u043B\u044E\u0447");
}

// A failed save of a list never saved leaves it unnamed, so the next Save asks again; a failed
// Save As leaves the list its last name.
TEST_F(DefectsEditor, AFailedSaveGivesTheListNoName) {
  const std::string unwritable = DefectFile("absent/list.lba");  // in a folder that is not there
  Trigger("actNew");
  AddRange(20, 1);
  QString failure;
  OnModals({Choose(unwritable), Press("mbOK", &failure)});
  Trigger("actSave");
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_EQ(Form().FileName(), "");
  EXPECT_EQ(Panel(4), "<unnamed>");
  EXPECT_TRUE(Form().Modified());

  QString title;
  AnswerFileDialog(DefectFile("list.lba"), &title);
  Trigger("actSave");
  EXPECT_EQ(title, "Defect list saving");
  EXPECT_EQ(Form().FileName(), DefectFile("list.lba"));
  EXPECT_FALSE(Form().Modified());

  AddRange(30, 1);
  OnModals({Choose(unwritable), Press("mbOK")});
  Trigger("actSaveAs");
  EXPECT_EQ(Form().FileName(), DefectFile("list.lba"));
  EXPECT_TRUE(Form().Modified());
  EXPECT_FALSE(fs::exists(unwritable));
}

// A list file with ranges no drive holds loads without them and says how many; the list shown is
// then changed. With the drive known, ranges past its end go too, and a record past it is refused.
TEST_F(DefectsEditor, RowsThatCannotBeAreLeftOutOfALoadedList) {
  WriteLbaFile(DefectFile("odd.lba"),
               {{10, 19}, {5000, 4999}, {3000, 2994}, {100, 100}, {995, 1004}, {-3, 2}});
  for (const LONGLONG drive : {0, 1000}) {
    SCOPED_TRACE(drive);
    Client->DriveSize = drive;
    QString message;
    AnswerMessage("mbOK", &message);
    Form().LoadFile(DefectFile("odd.lba"));
    EXPECT_TRUE(message.startsWith(drive ? "4 defects" : "3 defects")) << message.toStdString();
    EXPECT_EQ(message.contains("last LBA, 999"), drive != 0) << message.toStdString();
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const Ranges kept =
        drive ? Ranges{{10, 19}, {100, 100}} : Ranges{{10, 19}, {100, 100}, {995, 1004}};
    EXPECT_EQ(RangesOf(Model()), kept);
    EXPECT_EQ(Panel(2), drive ? "2 / 11" : "3 / 21");
    EXPECT_TRUE(Form().Modified());
    EXPECT_EQ(Form().FileName(), DefectFile("odd.lba"));
  }

  // The record dialog knows the drive's end.
  QString reason;
  OnNextModal([&](QDialog& dialog) {
    Child<TDefNumberEdit>(dialog, "edLBA")->setText("5000");
    Click(dialog, "btOk");
    reason = Child<QLabel>(dialog, "lbReason")->text();
  });
  Trigger("actAdd");
  EXPECT_EQ(reason, "The initial LBA lies beyond the drive's last LBA, 999.");
  EXPECT_EQ(Model().Count(), 2);
}

// A host's list that was never saved (a test's) shows as a changed list proposing the host's
// name; nothing is written until the user saves, and the first save asks where.
TEST_F(DefectsEditor, AListNeverSavedShowsChangedAndAsksWhereToSave) {
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  ComPtr<IDefectListItem> item;
  OleCheck(list->Add(DIK_LBA, &item));
  OleCheck(item->put_LBA(10000));
  OleCheck(item->put_EndLBA(10003));
  const std::string proposed = DefectFile("DRIVE_0001_today.LBA");
  Form().Lock();  // a test runs: the list waits
  Form().OpenList(list.Get(), proposed);
  EXPECT_EQ(Form().ViewMode(), vmNone);
  OleCheck(list->Add(DIK_LBA, &item));  // the host's list goes on; the editor took a copy
  Form().Unlock();
  EXPECT_EQ(RangesOf(Model()),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{10000, 10003}}));
  EXPECT_TRUE(Form().Modified());
  EXPECT_EQ(Form().FileName(), "");
  EXPECT_EQ(Panel(0), "mod.");
  EXPECT_EQ(FilePanel(), proposed);  // where a save puts it, as the question says
  EXPECT_FALSE(fs::exists(proposed));
  SaveScreenshot(Form(), "DefectsEditor_Unsaved");

  QString question;
  OnModals({Press("mbCancel", &question)});
  EXPECT_FALSE(Form().CheckSave());
  EXPECT_TRUE(question.contains(QString::fromStdString(proposed))) << question.toStdString();
  QString offered;
  OnNextModal([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    offered = files->selectedFiles().value(0);
    static_cast<QDialog*>(files)->accept();
  });
  Trigger("actSave");
  EXPECT_EQ(offered.toStdString(), proposed);
  EXPECT_EQ(Form().FileName(), proposed);
  TDefectList saved;
  saved.LoadFromFile(proposed);
  EXPECT_EQ(RangesOf(saved), (std::vector<std::pair<std::int64_t, std::int64_t>>{{10000, 10003}}));
}

TEST_F(DefectsEditor, DeletingManyCheckedRowsReportsProgress) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (int i = 0; i < 2500; ++i) ranges.emplace_back(i * 10, i * 10 + 1);
  WriteLbaFile(DefectFile("many.lba"), ranges);
  Form().LoadFile(DefectFile("many.lba"));
  Trigger("actSelAll");
  Form().TableModel().Rows()[7].Checked = false;
  SelectRows({7});
  std::set<QString> progress;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { progress.insert(Panel(4)); });
  watch.start(0);
  QString question;
  AnswerMessage("mbYes", &question);
  Trigger("actDel");
  watch.stop();
  EXPECT_EQ(question, "Do you really want to delete defects (2499)?");
  EXPECT_TRUE(progress.contains("Deleted 1 000"));
  EXPECT_TRUE(progress.contains("Deleted 2 000"));
  EXPECT_EQ(FilePanel(), DefectFile("many.lba"));
  ASSERT_EQ(Model().Count(), 1);
  EXPECT_EQ(Model().Items(0)->LBA, 70);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_TRUE(Form().Modified());
}

// Enter answers a delete question by its default, No: the current defect and the checked ones
// are kept, and the list is not marked changed.
TEST_F(DefectsEditor, EnterOnADeleteQuestionKeepsTheDefects) {
  WriteLbaFile(DefectFile("kept.lba"), {{40, 55}, {58, 70}, {100, 100}});
  Form().LoadFile(DefectFile("kept.lba"));
  const auto enterOnDelete = [&] {
    bool noByDefault = false;
    OnMessage([&](QDialog& question) { noByDefault = EnterOnQuestion(question); });
    Trigger("actDel");
    EXPECT_TRUE(noByDefault);
    EXPECT_EQ(Model().Count(), 3);
    EXPECT_FALSE(Form().Modified());
  };
  SelectRows({1});
  enterOnDelete();  // the current defect
  Form().TableModel().Rows()[0].Checked = true;
  Form().TableModel().Rows()[2].Checked = true;
  enterOnDelete();  // the checked defects
}

TEST_F(DefectsEditor, MarksFollowTheSelectionAndTheRangeDialog) {
  WriteLbaFile(DefectFile("marks.lba"), {{40, 55}, {58, 70}, {40, 70}, {100, 100}});
  Form().LoadFile(DefectFile("marks.lba"));
  SelectRows({0, 2});
  Form().TableModel().setData(Form().TableModel().index(2, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_TRUE(Form().TableModel().Rows()[0].Checked);  // every selected row takes the state
  EXPECT_FALSE(Form().TableModel().Rows()[1].Checked);
  Trigger("actSelUnsel");
  EXPECT_FALSE(Form().TableModel().Rows()[0].Checked);
  EXPECT_FALSE(Form().TableModel().Rows()[2].Checked);
  Trigger("actSelInvert");
  EXPECT_TRUE(Form().TableModel().Rows()[3].Checked);

  OnNextModal([](QDialog& dialog) {
    Child<TDefNumberEdit>(dialog, "edBegLBA")->setText("50");
    Child<TDefNumberEdit>(dialog, "edEndLBA")->setText("60");
    Click(dialog, "btOk");
  });
  Trigger("actSelect");
  std::vector<bool> checked;
  for (const TDefectRow& row : Form().TableModel().Rows()) checked.push_back(row.Checked);
  EXPECT_EQ(checked, (std::vector<bool>{true, true, false, false}));
  // The range is kept for the next use.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<TDefNumberEdit>(dialog, "edBegLBA")->text(), "50");
    Click(dialog, "btCancel");
  });
  Trigger("actSelect");
}

TEST_F(DefectsEditor, JoinsPacksInflatesAndSelectsCloseDefects) {
  WriteLbaFile(DefectFile("ops.lba"), {{1, 5}, {10, 12}, {20, 25}, {100, 100}, {104, 104}});
  Form().LoadFile(DefectFile("ops.lba"));
  CheckRows({0, 1, 2});
  QString message;
  AnswerMessage("mbOK", &message);
  Trigger("actJoinSelected");
  EXPECT_EQ(message, "Items joined: 2");
  EXPECT_EQ(RangesOf(Model()),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 25}, {100, 100}, {104, 104}}));
  EXPECT_TRUE(Form().TableModel().Rows()[0].Checked);
  EXPECT_TRUE(Form().Modified());

  Trigger("actUnselAll");
  OnNextModal([](QDialog& dialog) { Click(dialog, "btOk"); });  // the join rules as they are
  Trigger("actSelectClose");
  std::vector<bool> checked;
  for (const TDefectRow& row : Form().TableModel().Rows()) checked.push_back(row.Checked);
  EXPECT_EQ(checked, (std::vector<bool>{false, true, true}));

  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Inflate defects parameters");
    Click(dialog, "btOk");
  });
  Trigger("actInflateDefects");
  EXPECT_EQ(RangesOf(Model()), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 125}}));

  // The rows out of LBA order refuse to be joined.
  WriteLbaFile(DefectFile("two.lba"), {{1, 1}, {9, 9}});
  Form().LoadFile(DefectFile("two.lba"));
  Form().Table().header()->sectionClicked(1);
  Form().Table().header()->sectionClicked(1);
  EXPECT_EQ(Cell(0, 1), "9");
  AnswerMessage("mbOK", &message);
  Trigger("actJoinSelected");
  EXPECT_EQ(message.toStdU16String(), lngDefectListNeedsToBeSortedStartRemove());
  EXPECT_EQ(Model().Count(), 2);
}

TEST_F(DefectsEditor, HostActionsRunHereOrInAWorkerThread) {
  const auto action = [](LONG id, const char16_t* caption, LONG kind, bool asinc) {
    return ComPtr<IDefectEditorAction>(MakeComObject<TTestAction>(id, caption, kind, asinc));
  };
  Client->Actions = {action(1, u"Check on drive", DEAK_SELECTION_ONLY, false),
                     action(2, u"Verify all", DEAK_ALL_LIST, true),
                     action(3, u"This one", DEAK_SINGLE_RECORD, false)};
  WriteLbaFile(DefectFile("host.lba"), {{10, 10}, {20, 20}, {30, 30}});
  Form().LoadFile(DefectFile("host.lba"));
  auto* menu = Child<QMenu>(Form(), "pmActMenu");
  SaveScreenshot(Form(), "DefectsEditorHostActions");
  ASSERT_EQ(menu->actions().size(), 3);
  QAction* checkOnDrive = menu->actions()[0];
  EXPECT_EQ(checkOnDrive->shortcut().toString(), "Ctrl+K");

  CheckRows({0, 2});
  SelectRows({1});
  checkOnDrive->trigger();
  ASSERT_EQ(Client->Performed.size(), 1u);
  ComPtr<IVBCollection> checked;
  ASSERT_EQ(Client->Performed[0].Data->QueryInterface(IidOf<IVBCollection>(), checked.AsOut()),
            S_OK);
  LONG count = 0;
  checked->get_Count(&count);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(Client->Performed[0].HadThread);
  EXPECT_TRUE(Model().Items(2)->Selected);
  EXPECT_FALSE(Form().Modified());
  EXPECT_EQ(Child<QToolButton>(Form(), "btAction")->toolTip(), "Check on drive");
  Child<QToolButton>(Form(), "btAction")->click();  // runs the last action again
  EXPECT_EQ(Client->Performed.size(), 2u);

  // In a worker thread: the window waits with every command but Break disabled, and the host
  // sees Break through the thread object; the list it changes is shown anew and marked changed.
  bool stopEnabled = false, newEnabled = true, waitShown = false;
  VARIANT_BOOL terminated = VARIANT_FALSE;
  Client->OnPerform = [&](const TPerformedAction& performed, IKsDefectList* list,
                          IKsThread* thread) {
    if (!thread) return false;
    const TKsThreadMethod look = [&] {
      stopEnabled = Action("actStop")->isEnabled();
      newEnabled = Action("actNew")->isEnabled();
      waitShown = Cell(0, 1) == "Wait...";
      Trigger("actStop");
    };
    OleCheck(thread->Syncronize(ThreadMethodToVariant(look)));
    OleCheck(thread->get_Terminated(&terminated));
    EXPECT_TRUE(performed.OnOtherThread);
    ComPtr<IDefectListItem> added;
    OleCheck(list->Add(DIK_LBA, &added));
    OleCheck(added->put_LBA(5));
    return true;
  };
  menu->actions()[1]->trigger();
  EXPECT_TRUE(stopEnabled);
  EXPECT_FALSE(newEnabled);
  EXPECT_TRUE(waitShown);
  EXPECT_EQ(terminated, VARIANT_TRUE);
  EXPECT_EQ(Form().TableModel().rowCount(), 4);
  EXPECT_EQ(Cell(3, 1), "5");
  EXPECT_TRUE(Form().Modified());
  EXPECT_FALSE(Action("actStop")->isEnabled());
  EXPECT_TRUE(Action("actNew")->isEnabled());

  // A failing host: its message is shown, the table rebuilt.
  Client->OnPerform = [](const TPerformedAction&, IKsDefectList*, IKsThread*) -> bool {
    throw Exception("The drive went away");
  };
  QString message;
  SelectRows({1});
  AnswerMessage("mbOK", &message);
  menu->actions()[2]->trigger();
  EXPECT_EQ(message, "The drive went away");
  ComPtr<IDefectListItem> single;
  ASSERT_EQ(Client->Performed.back().Data->QueryInterface(IidOf<IDefectListItem>(), single.AsOut()),
            S_OK);
  LONGLONG lba = 0;
  single->get_LBA(&lba);
  EXPECT_EQ(lba, 20);  // the first selected row's item

  QAction unknown;
  unknown.setProperty("tag", 99);
  EXPECT_EQ(FailureOf([&] { Form().RunAction(&unknown); }), "Action 99 has not been defined");
}

TEST_F(DefectsEditor, ExportsTextAndHtml) {
  WriteLbaFile(DefectFile("export.lba"), {{255, 256}, {1000, 1009}});
  Form().LoadFile(DefectFile("export.lba"));
  const std::string text = Root() + "/Defects/list.txt";
  OnModals({Choose(text), Press("mbNo")});
  Trigger("actExport");
  std::ifstream file(text, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  // Columns of 100 pixels are fields of 16 characters.
  const auto field = [](const std::string& value) {
    return std::string(16 - value.size(), ' ') + value;
  };
  const std::string header =
      field("NN") + " : " + field("Init. LBA") + " : " + field("Fin. LBA") + " : " + field("Num");
  const std::string dashes(header.size(), '-');
  EXPECT_EQ(written.substr(0, written.find("\r\n")), dashes);
  EXPECT_NE(written.find(dashes + "\r\n" + header + "\r\n" + dashes + "\r\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find(field("2") + " : " + field("1 000") + " : " + field("1 009") + " : " +
                         field("10") + "\r\n"),
            std::string::npos)
      << written;
  EXPECT_TRUE(Opened.empty());

  // The filter chosen decides the format; under "Any file" the extension does, whatever its
  // letter case. Text is opened only when the user says so, a page at once.
  const struct {
    const char* name;
    int filter;
    bool html;
  } cases[] = {{"upper.TXT", 1, false}, {"page.htm", 2, true}, {"named.txt", 2, true},
               {"any.TXT", 3, false},   {"any.htm", 3, true},  {"other.lst", 3, true}};
  for (const auto& c : cases) {
    const std::string file = Root() + "/Defects/" + c.name;
    Opened.clear();
    QString question;
    if (c.html)
      OnModals({Choose(file, nullptr, c.filter)});
    else
      OnModals({Choose(file, nullptr, c.filter), Press("mbYes", &question)});
    Trigger("actExport");
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Opened.empty(); })) << c.name;
    EXPECT_EQ(Opened, std::vector<std::string>{file}) << c.name;
    const std::string bytes = FileText(file);
    EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xFE", c.html) << c.name;
    EXPECT_EQ(question.toStdU16String(),
              c.html ? std::u16string() : lngDoYouReallyWantToOpenTheSavedFileFor())
        << c.name;
    EXPECT_EQ(fs::exists(fs::path(file).replace_extension(".files")), c.html) << c.name;
    if (!c.html) {
      EXPECT_EQ(bytes.substr(0, written.find("\r\n")), dashes) << c.name;
    }
  }

  const std::string page = Root() + "/Defects/list.htm";
  OnModals({Choose(page, nullptr, 2)});
  Trigger("actExport");
  const std::string bytes = FileText(page);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::u16string wide(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
  const std::string utf8 = WideToUtf8(wide);
  EXPECT_NE(utf8.find("<title>Defects</title>"), std::string::npos);
  EXPECT_NE(utf8.find("p.Table-Text"), std::string::npos);  // the style sheet
  EXPECT_NE(utf8.find("<p class=\"Table-Heading\">"), std::string::npos);
  EXPECT_NE(utf8.find("<hr>"), std::string::npos);
  EXPECT_NE(utf8.find("<p class=\"Table-Text\" align=right>"), std::string::npos);
  EXPECT_NE(utf8.find("1 009"), std::string::npos);
}

// "Open the saved file?" answered Yes where the desktop has no program for it: once the opener
// has ended, a message says so. The opener is the test sandbox's stand-in.
TEST_F(DefectsEditor, ASavedListTheDesktopCannotOpenIsToldWhy) {
  SetDesktopLauncher({});
  const ScopedVariable exitCode(kOpenerExitVariable, "3");
  WriteLbaFile(DefectFile("export.lba"), {{255, 256}});
  Form().LoadFile(DefectFile("export.lba"));
  const std::string text = Root() + "/Defects/list.txt";
  QString told;
  OnModals({Choose(text), Press("mbYes"), Press("mbOK", &told)});
  Trigger("actExport");
  EXPECT_TRUE(ProcessEventsUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told.toStdString(), "Cannot open \"" + text + "\": no program is set up to open it.");
  EXPECT_TRUE(fs::exists(text));
}

TEST_F(DefectsEditor, ConvertsEveryLBAToItsPositionWithAll64Bits) {
  Client->LBAToCHSSupport = true;
  WriteLbaFile(DefectFile("conv.lba"), {{10, 12}, {20, 20}, {kLba2p32, kLba2p32}});
  Form().LoadFile(DefectFile("conv.lba"));
  ASSERT_TRUE(Action("actConvertToCHS")->isEnabled());
  QString title;
  AnswerFileDialog(DefectFile("conv.chs"), &title);
  Trigger("actConvertToCHS");
  EXPECT_EQ(title, "Export to CHS");
  TDefectList chs;
  chs.LoadFromFile(DefectFile("conv.chs"));
  EXPECT_EQ(chs.Kind, DLK_CHS);
  ASSERT_EQ(chs.Count(), 5);
  EXPECT_EQ(chs.Items(0)->Kind, DIK_PCHS);
  EXPECT_EQ(chs.Items(0)->Sector, 11);
  EXPECT_EQ(chs.Items(3)->Sector, 21);
  EXPECT_EQ(chs.Items(4)->Cylinder, kLba2p32 / (63 * 16));  // not the position of LBA 0
  EXPECT_FALSE(Form().Modified());
}

TEST_F(DefectsEditor, AddsOnlyListsOfTheSameKindAndStructure) {
  WriteLbaFile(DefectFile("base.lba"), {{1, 1}});
  WriteLbaFile(DefectFile("more.lba"), {{9, 9}});
  WriteLbaFile(DefectFile("other.chs"), {{3, 3}}, DLK_CHS);
  Form().LoadFile(DefectFile("base.lba"));
  QString message;
  OnModals({Choose(DefectFile("other.chs")), Press("mbOK", &message)});
  Trigger("actAddList");
  EXPECT_EQ(message.toStdU16String(), lngTheSelectedDefectListCannotBeAdded_10169());
  EXPECT_EQ(Model().Count(), 1);
  AnswerFileDialog(DefectFile("more.lba"));
  Trigger("actAddList");
  EXPECT_EQ(RangesOf(Model()),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {9, 9}}));
  EXPECT_TRUE(Form().Modified());
}

TEST_F(DefectsEditor, CHSListsWithoutHostEditing) {
  Client->CHSSupported = true;
  Client->TrackDefectsSupport = true;
  OnNextModal([](QDialog& dialog) {
    SaveScreenshot(dialog, "DefectsEditorNewList");
    for (QAbstractButton* choice : dialog.findChildren<QAbstractButton*>())
      if (choice->text() == "PCHS") choice->click();
    Click(dialog, "btOk");
  });
  Trigger("actNew");
  ASSERT_EQ(Form().ViewMode(), vmPCHS);
  OnNextModal([](QDialog& dialog) {
    Child<TDefNumberEdit>(dialog, "edCyl")->setText("12");
    Child<TDefNumberEdit>(dialog, "edHead")->setText("3");
    Child<TDefNumberEdit>(dialog, "edSector")->setText("44");
    Click(dialog, "btOk");
  });
  Trigger("actAdd");
  ASSERT_EQ(Model().Count(), 1);
  EXPECT_EQ(Cell(0, 3), "44");
  EXPECT_EQ(Panel(1), "PCHS");
  EXPECT_EQ(Panel(2), "1");
  EXPECT_FALSE(Action("actLBAPack")->isVisible());
  EXPECT_TRUE(Action("actSelHeads")->isEnabled());
  SaveScreenshot(Form(), "DefectsEditorCHS");
}

TEST_F(DefectsEditor, HostEditsRecordsWhileTheTableWaits) {
  Client->UtilityDefectEdit = true;
  Client->OnEditDefect = [](IKsDefectList* list, IDefectListItem* item, bool isNew) {
    EXPECT_TRUE(isNew);
    OleCheck(item->put_LBA(77));
    ComPtr<IDefectListItem> extra;
    OleCheck(list->Add(DIK_LBA, &extra));  // the host may change the list freely
    return true;
  };
  Trigger("actNew");
  EXPECT_EQ(Client->DefinedLists, 1);
  Trigger("actAdd");
  ASSERT_EQ(Form().TableModel().rowCount(), 2);
  EXPECT_EQ(Cell(0, 1), "77");
  EXPECT_TRUE(Form().Modified());

  bool waited = false;
  Client->OnEditDefect = [&](IKsDefectList*, IDefectListItem*, bool isNew) {
    waited = Cell(0, 1) == "Wait...";
    return isNew;
  };
  CheckRows({1});
  SelectRows({0});
  Trigger("actEdit");
  EXPECT_TRUE(waited);
  EXPECT_TRUE(Form().TableModel().Rows()[1].Checked);  // marks stay
  Client->OnEditDefect = [](IKsDefectList*, IDefectListItem*, bool) { return false; };
  Trigger("actAdd");  // refused: the new item goes again, the marks stay
  EXPECT_EQ(Model().Count(), 2);
  EXPECT_EQ(Form().TableModel().rowCount(), 2);
  EXPECT_TRUE(Form().TableModel().Rows()[1].Checked);
}

TEST_F(DefectsEditor, PrintPutsTheTableIntoTheHostsReport) {
  WriteLbaFile(DefectFile("print.lba"), {{1, 2}, {30, 30}});
  Form().LoadFile(DefectFile("print.lba"));
  ComPtr<ITextReport> report;
  Client->OnCreateFolio = [&] {
    report = NewTextReport();
    return ComPtr<IDispatch>(report);
  };
  OnNextModal([](QDialog& preview) {
    preview.resize(700, 400);
    SaveScreenshot(preview, "DefectsEditorPrintPreview");
  });
  Trigger("actPrint");
  ASSERT_TRUE(report);
  BStr text;
  OleCheck(report->GetReportText(&text));
  const std::string lines = text.Utf8();
  EXPECT_NE(lines.find("Init. LBA"), std::string::npos) << lines;
  EXPECT_NE(lines.find("              30 :               30 :                1"), std::string::npos)
      << lines;

  Client->OnCreateFolio = [] {
    return ComPtr<IDispatch>(MakeComObject<TTestAction>(1, u"no report", 0, false));
  };
  QString message;
  AnswerMessage("mbOK", &message);
  Trigger("actPrint");
  EXPECT_FALSE(message.isEmpty());
}

// A test interrupted in the search of a failed block books the rest of the block as one defect
// and notes in the list's profile that it was never searched. Wherever the list is read later,
// the note comes with it, saying what was not searched and why: away from that test no Continue
// searches them.
TEST_F(DefectsEditor, ANoteOfUnsearchedSectorsComesWithTheListWhereverItIsRead) {
  const std::u16string stored =
      u"Sectors 16 776 582 - 16 777 023 (442) not searched: the test was interrupted, Continue "
      u"searches them";
  const std::u16string note =
      u"Sectors 16 776 582 - 16 777 023 (442) not searched: the test was interrupted";
  const auto withNote = [&] {
    ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
    TDefectList& model = *reinterpret_cast<TDefectList*>(Internal(list.Get()));
    TDefectListItem& rest = *model.AddNew(DIK_LBA);
    rest.LBA = 16'776'582;
    rest.EndLBA = 16'777'023;
    OleCheck(model.Profile()->SetEntry(BStr(kDefectListUnsearchedEntry).Get(), OleVariant(stored)));
    return list;
  };
  OleCheck(withNote()->SaveToFile(BStr(Utf8ToWide(DefectFile("stopped.lba"))).Get()));
  WriteLbaFile(DefectFile("searched.lba"), {{16'776'582, 16'777'023}});
  QLabel& shown = *Child<QLabel>(Form(), "lbUnsearchedNote");

  Form().LoadFile(DefectFile("stopped.lba"));
  EXPECT_TRUE(shown.isVisible());
  EXPECT_EQ(shown.text().toStdU16String(), note);
  SaveScreenshot(Form(), "DefectsEditor_Unsearched");

  const std::vector<std::u16string> lines = Form().TextLines();
  ASSERT_EQ(lines.size(), 6u);  // dashes, header, dashes, the row, dashes and the note
  EXPECT_EQ(lines[5], note);
  const std::string text = Root() + "/Defects/stopped.txt";
  OnModals({Choose(text), Press("mbNo")});
  Trigger("actExport");
  EXPECT_NE(
      FileText(text).find(WideToUtf8(lines[3] + u"\r\n" + lines[4] + u"\r\n" + note + u"\r\n")),
      std::string::npos)
      << FileText(text);

  const std::string page = Root() + "/Defects/stopped.htm";
  OnModals({Choose(page, nullptr, 2)});
  Trigger("actExport");
  const std::string bytes = FileText(page);
  const std::u16string html(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                            (bytes.size() - 2) / 2);
  EXPECT_NE(html.find(note), std::u16string::npos);
  EXPECT_EQ(html.find(u"Continue"), std::u16string::npos);

  ComPtr<ITextReport> report;
  Client->OnCreateFolio = [&] {
    report = NewTextReport();
    return ComPtr<IDispatch>(report);
  };
  OnNextModal([](QDialog&) {});
  Trigger("actPrint");
  ASSERT_TRUE(report);
  BStr printed;
  OleCheck(report->GetReportText(&printed));
  EXPECT_NE(printed.View().find(note), std::u16string_view::npos) << printed.Utf8();
  EXPECT_EQ(printed.View().find(u"Continue"), std::u16string_view::npos) << printed.Utf8();

  // A list searched whole has no note; a list a host shows keeps its own.
  Form().LoadFile(DefectFile("searched.lba"));
  EXPECT_FALSE(shown.isVisible());
  EXPECT_EQ(Form().TextLines().size(), 5u);
  Form().ShowList(withNote().Get());
  EXPECT_TRUE(shown.isVisible());
  EXPECT_EQ(Form().TextLines().back(), note);
}

// The note of unsearched sectors stays while a row holds any of them, and goes, from the
// window and from the file, with the last such row: a list whose rows were all deleted saves no
// note of sectors it no longer lists. Those sectors count apart from the defects.
TEST_F(DefectsEditor, ANoteOfUnsearchedSectorsGoesWithItsRows) {
  const std::u16string note = u"Sectors 505 - 511 (7) not searched: the test was interrupted";
  const auto writeList = [&](const std::string& name) {
    TDefectList list;
    for (const auto& [first, last] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 100}, {300, 300}, {505, 511}}) {
      TDefectListItem& item = *list.AddNew(DIK_LBA);
      item.LBA = first;
      item.EndLBA = last;
    }
    OleCheck(list.Profile()->SetEntry(BStr(kDefectListUnsearchedEntry).Get(), OleVariant(note)));
    list.SaveToFile(DefectFile(name));
  };
  const auto savedNote = [&](const std::string& name) {
    TDefectList saved;
    saved.LoadFromFile(DefectFile(name));
    return saved.UnsearchedNote();
  };
  const auto deleteRows = [&](std::initializer_list<int> rows) {
    // A row to delete is current, as the command needs one.
    SelectRows({*rows.begin()});
    Trigger("actSelUnsel");
    for (const int row : rows)
      Form().TableModel().Rows()[static_cast<std::size_t>(row)].Checked = true;
    AnswerMessage("mbYes");
    Trigger("actDel");
  };
  QLabel& shown = *Child<QLabel>(Form(), "lbUnsearchedNote");
  const struct {
    const char* Name;
    std::initializer_list<int> Deleted;
    bool Kept;
    const char* Counted;
  } cases[] = {
      {"rows of other sectors deleted", {0, 1}, true, "0 / 0"},
      {"the row of the noted sectors deleted", {2}, false, "2 / 2"},
      {"every row deleted", {0, 1, 2}, false, "0 / 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    writeList("noted.lba");
    Form().LoadFile(DefectFile("noted.lba"));
    ASSERT_TRUE(shown.isVisible());
    EXPECT_EQ(Panel(2), "2 / 2");
    deleteRows(c.Deleted);
    EXPECT_EQ(Model().Count(), 3 - static_cast<int>(c.Deleted.size()));
    EXPECT_EQ(Panel(2), c.Counted);
    EXPECT_EQ(shown.isVisible(), c.Kept);
    EXPECT_EQ(Form().TextLines().back() == note, c.Kept);
    Trigger("actSave");
    EXPECT_EQ(savedNote("noted.lba"), c.Kept ? note : u"");
  }
}

TEST_F(DefectsEditor, CloseAsksTheHost) {
  Trigger("actClose");
  EXPECT_EQ(Client->Closes, 1);
}

}  // namespace
