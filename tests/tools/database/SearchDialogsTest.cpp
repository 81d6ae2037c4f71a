// The search dialog and the condition editor driven offscreen over a small SQLite database:
// what they read back, their checks, request files through the dialog, and the host's
// drive information and searches.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <fstream>

#include "common/DatabaseSearch.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/FileText.h"
#include "tests/support/MessagesDuring.h"
#include "tests/tools/database/SearchDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBSearchGrid.h"
#include "tools/dbsearch/ufDBPrfSearchEdit2.h"
#include "tools/dbsearch/ufDBSearch2.h"

namespace {

// Registering the environment at namespace scope runs it before any test. The pointer exists only
// to force that call.
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

// A host client with drive information and one search of its own.
class HostSearch : public ComObject<HostSearch, IResourceSearch> {
 public:
  // The comma expression stores a newly allocated BSTR in *Value and then yields S_OK. This text
  // is the caption of the dialog's Search As menu item.
  HRESULT get_About(BSTR* Value) override { return *Value = AllocBstr(u"Same model"), S_OK; }
  // Answers with criteria for names matching "Ram" in name mode 2 and module kind 2, and reports
  // VARIANT_TRUE. The dialog then shows these fields.
  HRESULT AskParams(IDispatch** ACriteria, VARIANT_BOOL* Value) override {
    TFindData criteria;
    criteria.NameText = u"Ram";
    criteria.NameMode = 2;
    criteria.ModuleKind = 2;
    *ACriteria = FindDataToCollection(criteria).Detach();
    *Value = VARIANT_TRUE;
    return S_OK;
  }
};

// Only get_HDDInfo and get_ResourceSearches do anything. Every other member returns E_NOTIMPL.
class HostClient : public ComObject<HostClient, IDBClientClient4> {
 public:
  HRESULT get_DBServerHost(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_DBServerHost(BSTR) override { return E_NOTIMPL; }
  HRESULT get_UtlFolderName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_UtlFolderId(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_UserData(VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_HESettings(LONG_PTR*) override { return E_NOTIMPL; }
  HRESULT get_HEClipboard(LONG_PTR*) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT get_Storage(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_UserActions(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_ScriptEngine(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_AliasName(BSTR*) override { return E_NOTIMPL; }
  // Model "WD-100" and 4 heads match the profile of the Firmware.bin module in SearchDatabase.
  HRESULT get_HDDInfo(IDispatch** Value) override {
    ComPtr<IVBTable> table = CoVBTable::Create();
    OleCheck(table->SetEntry(BStr(u"Model").Get(), OleVariant("WD-100")));
    OleCheck(table->SetEntry(BStr(u"Heads").Get(), OleVariant(4)));
    *Value = table.Detach();
    return S_OK;
  }
  HRESULT get_HDDFolderName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_ResourceSearches(IDispatch** Value) override {
    ComPtr<IVBCollection> searches = CoVBCollection::Create();
    // The collection holds one search, so the Search As menu gets one action.
    OleCheck(searches->Add(OleVariant(static_cast<IDispatch*>(MakeComObject<HostSearch>().Get()))));
    *Value = searches.Detach();
    return S_OK;
  }
  HRESULT GetActions(LONG, IDispatch**) override { return E_NOTIMPL; }
};

// Picks `file` in the file dialog.
void ChooseFile(QDialog& dialog, const std::u16string& file) {
  auto* files = qobject_cast<QFileDialog*>(&dialog);
  // If the modal shown is not a file dialog, the test stops and reports that dialog's object name.
  ASSERT_NE(files, nullptr) << dialog.objectName().toStdString();
  files->selectFile(QString::fromStdU16String(file));
  static_cast<QDialog*>(files)->accept();
}

// The grid's rows as "name op value" lines.
std::string Rows(QTableWidget& grid) {
  std::string rows;
  // Reads only the first three columns. A missing cell counts as empty, which is why "Tested Not
  // exists " keeps its space before ";".
  for (int row = 0; row < grid.rowCount(); ++row) {
    for (int column = 0; column < 3; ++column)
      rows += (column ? " " : "") +
              (grid.item(row, column) ? grid.item(row, column)->text().toStdString() : "");
    rows += ";";
  }
  return rows;
}

// Fills the condition editor and confirms it.
void EditCondition(QDialog& editor, const char* name, int op, int type, const char* value) {
  // setEditText lets a name be entered even when it is not in the list.
  Child<QComboBox>(editor, "cbName")->setEditText(name);
  Child<QComboBox>(editor, "cbOperator")->setCurrentIndex(op);
  // type is an index into cbType. In these tests index 1 refuses "four" and index 3 takes logical
  // values.
  Child<QComboBox>(editor, "cbType")->setCurrentIndex(type);
  Child<QLineEdit>(editor, "edValue")->setText(value);
  Click(editor, "btOk");
}

TEST(SearchDialog, EditsTheCriteriaThatTheServerSearchesBy) {
  SearchDatabase db;
  TFindData data;  // as a request file starts it: any kind
  data.Folder = db.DriveId;
  std::u16string key = u"F";
  // The handler is queued before Execute at the end of the test opens the dialog. Everything
  // inside runs in that dialog's modal loop.
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Find HDD resources");
    EXPECT_EQ(Child<QComboBox>(dialog, "cbKind")->currentText(), "[All]");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "Drive WD-100");
    // No host client is passed, so Search As is hidden and HDD info is disabled.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btSearchAs")->isVisibleTo(&dialog));
    EXPECT_FALSE(Child<QPushButton>(dialog, "btHDDInfo")->isEnabled());
    auto* keys = Child<QComboBox>(dialog, "cbKey");
    EXPECT_EQ(keys->currentText(), "F");
    keys->showPopup();  // the folder's keys are asked for at the first drop-down
    keys->hidePopup();
    // The two keys are FW and RAM; notes.txt has an empty key. Filling the list does not replace
    // the typed "F".
    EXPECT_EQ(keys->count(), 2);
    EXPECT_EQ(keys->currentText(), "F");
    // Clearing the key means the search does not filter by key, and Execute hands back an empty
    // key.
    keys->setEditText("");
    Child<QLineEdit>(dialog, "edName")->setText("a");
    Child<QComboBox>(dialog, "cbNameMode")->setCurrentIndex(1);
    SaveScreenshot(dialog, "DBSearch2Name");

    auto* pages = Child<QTabWidget>(dialog, "pcMain");
    pages->setCurrentIndex(1);
    // The day count stays disabled until rbDays is chosen. rbFindModules is clicked first.
    EXPECT_FALSE(Child<QSpinBox>(dialog, "seDays")->isEnabled());
    Child<QRadioButton>(dialog, "rbFindModules")->click();
    Child<QRadioButton>(dialog, "rbDays")->click();
    EXPECT_TRUE(Child<QSpinBox>(dialog, "seDays")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "dtBeg")->isEnabled());
    SaveScreenshot(dialog, "DBSearch2Date");
    pages->setCurrentIndex(2);
    SaveScreenshot(dialog, "DBSearch2Content");

    pages->setCurrentIndex(3);
    auto* add = Child<QAction>(dialog, "actAdd");
    EXPECT_TRUE(add->isEnabled());
    // Edit is disabled while the grid has no current row.
    EXPECT_FALSE(Child<QAction>(dialog, "actEdit")->isEnabled());
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(editor.windowTitle(), "Add parameter into the search list");
      auto* names = Child<QComboBox>(editor, "cbName");
      names->showPopup();  // the folder's parameter names
      names->hidePopup();
      // The three names are Heads, Model and Tested, taken from all the drive's modules.
      EXPECT_EQ(names->count(), 3);
      EditCondition(editor, "Heads", soLessOrEqual, 1, "4");
    });
    add->trigger();
    OnNextModal([](QDialog& editor) {
      // The names fetched for the first editor are reused, so the second editor starts with three.
      EXPECT_EQ(Child<QComboBox>(editor, "cbName")->count(), 3);  // the names are kept
      // Not exists ignores the value: the row shows no value (346) and the stored value is Null
      // (374).
      EditCondition(editor, "Tested", soNotExists, 0, "left over");
    });
    add->trigger();
    auto& grid = *Child<QTableWidget>(dialog, "sgProfile");
    EXPECT_EQ(Rows(grid), "Heads <= 4;Tested Not exists ;");
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), "Operator");
    SaveScreenshot(dialog, "DBSearch2Profile");

    // A cancelled edit changes nothing; a confirmed one replaces the row.
    static_cast<TfrmDBSearch2&>(dialog).Conditions().SetCurrentIndex(0);
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(Child<QComboBox>(editor, "cbType")->currentIndex(), 1);
      EXPECT_EQ(Child<QLineEdit>(editor, "edValue")->text(), "4");
      Child<QLineEdit>(editor, "edValue")->setText("8");
      Click(editor, "btCancel");
    });
    Child<QAction>(dialog, "actEdit")->trigger();
    // Cancel in the editor leaves the row as it was.
    EXPECT_EQ(Rows(grid), "Heads <= 4;Tested Not exists ;");
    OnNextModal([](QDialog& editor) { EditCondition(editor, "Heads", soLess, 1, "8"); });
    Child<QAction>(dialog, "actEdit")->trigger();
    EXPECT_EQ(Rows(grid), "Heads < 8;Tested Not exists ;");
    Click(dialog, "btOk");
  });
  // On OK, Execute returns true and writes the dialog's fields back into key and data.
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));
  EXPECT_EQ(key, u"");
  // "[All]" in cbKind is handed back as kAnyModuleKind.
  EXPECT_EQ(data.ModuleKind, kAnyModuleKind);
  EXPECT_EQ(data.Folder, db.DriveId);
  EXPECT_EQ(data.NameText, u"a");
  EXPECT_TRUE(data.DateFlag);
  EXPECT_EQ(data.DateValueKind, 3);
  // The day count was left unchanged, so one day is handed back together with DateValueKind 3.
  EXPECT_EQ(data.DateLastDays, 1);
  ASSERT_TRUE(data.ProfileFlag);
  EXPECT_TRUE(data.ProfileData.ArrayGet(1).ArrayGet(2).IsNull());
  // Name contains "a", changed today, fewer than 8 heads, not tested.
  EXPECT_EQ(db.Found(FindDataToCollection(data).Get(), key.c_str()), "Firmware.bin,Ram Dump");

  // Cancel makes Execute return false, and data stays as it was.
  OnNextModal([](QDialog& dialog) { Click(dialog, "btCancel"); });
  TFindData kept = data;
  EXPECT_FALSE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));
  EXPECT_EQ(data.NameText, kept.NameText);
}

TEST(SearchDialog, BrowsingToAnotherFolderEmptiesTheKeyList) {
  SearchDatabase db;
  TFindData data;
  data.Folder = db.DriveId;
  std::u16string key;
  OnNextModal([&](QDialog& dialog) {
    auto* keys = Child<QComboBox>(dialog, "cbKey");
    keys->showPopup();
    keys->hidePopup();
    // Opening the drop-down loaded the drive's two keys.
    EXPECT_EQ(keys->count(), 2);
    OnNextModal([](QDialog& picker) {
      EXPECT_EQ(picker.windowTitle(), "Search folder");
      auto* tree = Child<QTreeWidget>(picker, "tvFolders");
      // Top-level item 0 of the picker's tree is the database root.
      tree->setCurrentItem(tree->topLevelItem(0));  // the database root
      Click(picker, "btOk");
    });
    Click(dialog, "btBrowse");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "<root>");
    // Changing the folder shows "<root>" and empties the key list, so no keys from the drive
    // remain.
    EXPECT_EQ(keys->count(), 0);
    keys->showPopup();  // asked again, now for the root
    keys->hidePopup();
    // Asked again for the root, the list still comes back empty.
    EXPECT_EQ(keys->count(), 0);
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));
  // Folder 0 stands for the root.
  EXPECT_EQ(data.Folder, 0);
}

TEST(SearchDialog, ConditionEditorChecksValuesBeforeItCloses) {
  // The editor writes through condition.Value, so the result is read from value afterwards.
  TDBProfileValue value{OleVariant(std::u16string())};
  TDBProfileRecord condition{};
  condition.Value = &value;
  // These names fill cbName in the editor.
  QStringList names{"Heads", "Model"};
  OnNextModal([](QDialog& editor) {
    // OK without a name keeps the editor open and shows no message.
    Click(editor, "btOk");  // no name: stays open
    ASSERT_TRUE(editor.isVisible());
    Child<QComboBox>(editor, "cbName")->setEditText("Heads");
    Child<QComboBox>(editor, "cbType")->setCurrentIndex(1);
    Child<QLineEdit>(editor, "edValue")->setText("four");
    QString message;
    // AnswerMessage queues an answer of mbOK for the next message box and captures its text into
    // message.
    AnswerMessage("mbOK", &message);
    Click(editor, "btOk");
    EXPECT_TRUE(editor.isVisible());
    // The message names the refused value.
    EXPECT_NE(message.indexOf("four"), -1) << message.toStdString();
    SaveScreenshot(editor, "DBPrfSearchEdit2Value");

    // "IN" shows the value list, taller.
    Child<QComboBox>(editor, "cbOperator")->setCurrentIndex(soIn);
    EXPECT_EQ(Child<QStackedWidget>(editor, "nbValue")->currentWidget()->objectName(), "Array");
    // IN switches nbValue to the Array page and sets the editor to kListHeight.
    EXPECT_EQ(editor.height(), TfrmDBPrfSearchEdit2::kListHeight);
    Click(editor, "btOk");  // an empty list: stays open
    EXPECT_TRUE(editor.isVisible());
    Child<QComboBox>(editor, "cbType")->setCurrentIndex(3);
    auto* current = Child<QLineEdit>(editor, "edCurrent");
    // "maybe" is accepted into the list; it is refused only when OK is pressed.
    for (const char* line : {"true", "maybe", "FALSE"}) {
      current->setText(line);
      Click(editor, "btAdd");
    }
    auto* list = Child<QListWidget>(editor, "lbValues");
    list->setCurrentRow(0);
    EXPECT_TRUE(Child<QPushButton>(editor, "btReplace")->isEnabled());
    SaveScreenshot(editor, "DBPrfSearchEdit2List");
    AnswerMessage("mbOK", &message);
    Click(editor, "btOk");
    EXPECT_EQ(message, "\"maybe\" is not logical value");
    // The refused item becomes current and is copied into edCurrent, so btDelete removes exactly
    // that item.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(current->text(), "maybe");
    Click(editor, "btDelete");
    // "true" and "FALSE" remain, giving a two-item bool array with high bound 1; its second item
    // is false.
    Click(editor, "btOk");
  });
  ASSERT_TRUE(TfrmDBPrfSearchEdit2::Execute("Add", 0, condition, names, nullptr));
  EXPECT_EQ(condition.NameText(), "Heads");
  EXPECT_EQ(value.Operator, soIn);
  ASSERT_EQ(value.Value.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(value.Value.ArrayHighBound(), 1);
  EXPECT_EQ(value.Value.ArrayGet(0).Type(), VT_BOOL);
  EXPECT_FALSE(value.Value.ArrayGet(1).ToBool());

  // "Exists" looks at no value and keeps none; a long name is cut to 64 characters.
  OnNextModal([](QDialog& editor) {
    // The editor reopens with the stored IN operator, so the Array page shows first.
    EXPECT_EQ(Child<QStackedWidget>(editor, "nbValue")->currentWidget()->objectName(), "Array");
    Child<QComboBox>(editor, "cbName")->setEditText(QString(70, 'n'));
    Child<QComboBox>(editor, "cbOperator")->setCurrentIndex(soExists);
    EXPECT_EQ(Child<QStackedWidget>(editor, "nbValue")->currentWidget()->objectName(), "Empty");
    // The Empty page makes the editor shorter than kListHeight.
    EXPECT_LT(editor.height(), TfrmDBPrfSearchEdit2::kListHeight);
    // A type is chosen, but Exists still keeps no value and hands back Null.
    Child<QComboBox>(editor, "cbType")->setCurrentIndex(1);
    Click(editor, "btOk");
  });
  ASSERT_TRUE(TfrmDBPrfSearchEdit2::Execute("Edit", 0, condition, names, nullptr));
  // A 70-character name comes back with only 64 characters.
  EXPECT_EQ(condition.NameText(), std::string(64, 'n'));
  EXPECT_EQ(value.Operator, soExists);
  EXPECT_TRUE(value.Value.IsNull());
}

// Content longer than a server searches for is refused where it is entered: a file too long
// is not loaded, and OK keeps the dialog open on content that grew beyond it.
TEST(SearchDialog, ContentBeyondWhatASearchTakesIsRefused) {
  SearchDatabase db;
  const std::u16string file = db.PathOf("long.bin");
  // The file is one byte over kMostSearchContentBytes; the message reports the limit as 65536.
  std::ofstream(Utf16ToUtf8(file), std::ios::binary)
      << std::string(kMostSearchContentBytes + 1, 'a');
  TFindData data;
  data.ContentFlag = true;
  data.ContentData = OleVariant::FromBytes("Servo", 5);
  std::u16string key;
  OnNextModal([&](QDialog& dialog) {
    OnNextModal([&](QDialog& files) { ChooseFile(files, file); });
    QString message;
    AnswerMessage("mbOK", &message);
    // The file is refused, so the content stays "Servo", as the checks after Execute show.
    Click(dialog, "btLoadContent");
    EXPECT_NE(message.indexOf("a content search looks for at most 65536"), -1)
        << message.toStdString();
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));
  const std::vector<BYTE> kept = data.ContentData.ToBytes();
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "Servo");

  const std::string longer(kMostSearchContentBytes + 1, 'b');
  // Content set straight into data skips the load check; OK then refuses it and reports 65537
  // bytes.
  data.ContentData = OleVariant::FromBytes(longer.data(), longer.size());
  OnNextModal([&](QDialog& dialog) {
    QString message;
    AnswerMessage("mbOK", &message);
    Click(dialog, "btOk");
    EXPECT_NE(message.indexOf("The content to search for holds 65537 bytes"), -1)
        << message.toStdString();
    // The dialog stays open after the refusal, so Cancel closes it and Execute returns false.
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));
}

TEST(SearchDialog, RequestFilesSaveAndLoadThroughTheDialog) {
  SearchDatabase db;
  const std::u16string file = db.PathOf("drive.rrf");
  const std::u16string damaged = db.PathOf("damaged.rrf");
  std::ofstream(Utf16ToUtf8(damaged), std::ios::binary) << "damaged";
  TFindData data;
  data.Folder = db.DriveId;
  data.NameText = u"notes";
  data.ModuleKind = 6;
  data.ContentFlag = true;
  // The explicit length of 7 keeps the zero byte and the 0xFF byte, so the file round trip is
  // tested on binary content.
  data.ContentData = OleVariant::FromBytes("Servo\x00\xFF", 7);
  std::u16string key = u"RAM";
  OnNextModal([&](QDialog& dialog) {
    Child<QTabWidget>(dialog, "pcMain")->setCurrentIndex(2);
    SaveScreenshot(dialog, "DBSearch2ContentData");
    OnNextModal([&](QDialog& files) {
      EXPECT_EQ(files.windowTitle(), "Save search params");
      ChooseFile(files, file);
    });
    // The file is written from the dialog's current fields. The Cancel that follows does not undo
    // it.
    Click(dialog, "btSaveParams");
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data));

  TFindData loaded;
  std::u16string loadedKey;
  OnNextModal([&](QDialog& dialog) {
    // A damaged file is refused with its reason and changes nothing.
    OnNextModal([&](QDialog& files) { ChooseFile(files, damaged); });
    QString message;
    AnswerMessage("mbOK", &message);
    Click(dialog, "btLoadParams");
    EXPECT_NE(message.indexOf("can not be loaded"), -1) << message.toStdString();
    // After the refused load the fields still show the empty TFindData: the root and no name.
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "<root>");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edName")->text(), "");

    OnNextModal([&](QDialog& files) {
      EXPECT_EQ(files.windowTitle(), "Load search params");
      ChooseFile(files, file);
    });
    Click(dialog, "btLoadParams");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "Drive WD-100");
    // Kind 6 is shown as "Text data", as in the module kind list.
    EXPECT_EQ(Child<QComboBox>(dialog, "cbKind")->currentText(), "Text data");
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, loadedKey, loaded));
  EXPECT_EQ(loaded.Folder, db.DriveId);
  EXPECT_EQ(loaded.NameText, u"notes");
  // The key is saved and loaded together with the criteria.
  EXPECT_EQ(loadedKey, u"RAM");
  ASSERT_TRUE(loaded.ContentFlag);
  const std::vector<BYTE> content = loaded.ContentData.ToBytes();
  EXPECT_EQ(std::string(content.begin(), content.end()), std::string("Servo\x00\xFF", 7));

  // The folder is gone: the request searches the root.
  OleCheck(db.Drive->Delete());
  TFindData again;
  std::u16string againKey;
  // LoadRequestFile gets againKey for both of its key outputs, the same pair of outputs passed as
  // folderKey and loadedKey later on.
  LoadRequestFile(file, again, againKey, againKey);
  OnNextModal([&](QDialog& dialog) {
    OnNextModal([&](QDialog& files) { ChooseFile(files, file); });
    Click(dialog, "btLoadParams");
    // The stored folder id no longer exists, so the loaded request shows the root and Execute
    // hands back Folder 0.
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "<root>");
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), nullptr, againKey, again));
  EXPECT_EQ(again.Folder, 0);
}

// A request file keeps its text in the ANSI code page. Saving a request with characters outside
// it first names each of them with the file's item that holds it; No leaves the file as it
// was, Yes writes it as before, with "?" in their place. A plain request (Cyrillic is in the
// code page) is saved without a question.
TEST(SearchDialog, SavingARequestNamesTheCharactersTheFileCannotKeep) {
  SearchDatabase db;
  const std::u16string file = db.PathOf("greek.rrf");
  // The existing "former" file lets No be checked as leaving it untouched, and it makes the file
  // dialog ask about overwriting.
  std::ofstream(Utf16ToUtf8(file), std::ios::binary) << "former";
  // Each case gives the name text, the profile parameter, the key, the answer to the question and
  // the number of questions expected. Only the first two hold ω, Ω or ☃.
  const struct {
    const char16_t *name, *parameter, *key;
    const char* answer;
    std::size_t questions;
  } saves[] = {{u"ωmega", u"Ωparam", u"Ключ☃", "mbNo", 1},
               {u"ωmega", u"Ωparam", u"Ключ☃", "mbYes", 1},
               {u"омега", u"Heads", u"Ключ", "mbNo", 0}};
  std::vector<QString> asked;
  for (const auto& save : saves) {
    SCOPED_TRACE(save.answer);
    TFindData data;
    data.NameText = save.name;
    data.ProfileFlag = true;
    data.ProfileData = OleVariant::ArrayOf(
        {OleVariant::ArrayOf({OleVariant(save.parameter), OleVariant(LONG{0}), OleVariant(u"4")})});
    std::u16string key = save.key;
    OnNextModal([&](QDialog& dialog) {
      OnNextModal([&](QDialog& files) {
        OnNextModal([](QDialog& overwrite) {  // the file dialog's own question: the file exists
          // The overwrite question is answered only when it is a QMessageBox.
          if (auto* box = qobject_cast<QMessageBox*>(&overwrite))
            box->button(QMessageBox::Yes)->click();
        });
        ChooseFile(files, file);
      });
      // MessagesDuring answers each message box shown during the save with save.answer and returns
      // their texts. The callback screenshots each one.
      asked = MessagesDuring(
          save.answer, [&] { Click(dialog, "btSaveParams"); },
          [](QWidget& question) { SaveScreenshot(question, "RequestFileUnkeptText"); });
      Click(dialog, "btCancel");
    });
    // Every case ends with Cancel, so the result of Execute is not checked.
    TfrmDBSearch2::Execute(db.Db.Get(), nullptr, key, data);
    EXPECT_EQ(asked.size(), save.questions);
    if (save.answer == std::string("mbNo") && save.questions) {
      // The list goes key, then NameText, then ProfileData[0][0], each with its text, the
      // character and its code point.
      EXPECT_EQ(asked.at(0).toStdString(),
                "\"greek.rrf\" keeps its text in the ANSI code page (Windows-1251), which has "
                "no place for these characters: each would be written as \"?\".\n\n"
                "Search\\Value \"Ключ☃\": ☃ (U+2603)\n"
                "Search\\NameText \"ωmega\": ω (U+03C9)\n"
                "Search\\ProfileData[0][0] \"Ωparam\": Ω (U+03A9)\n\n"
                "Write the file all the same?");
      EXPECT_EQ(FileText(Utf16ToUtf8(file)), "former");
      // With No the file is not rewritten, so there is nothing to read back.
      continue;
    }
    TFindData loaded;
    std::u16string folderKey, loadedKey;
    LoadRequestFile(file, loaded, folderKey, loadedKey);
    std::u16string kept(save.name), keptKey(save.key);
    // Only ω and ☃ become "?", because Cyrillic is kept as it is. The parameter's Ω is not read
    // back.
    std::replace(kept.begin(), kept.end(), u'ω', u'?');
    std::replace(keptKey.begin(), keptKey.end(), u'☃', u'?');
    EXPECT_EQ(loaded.NameText, kept);
    EXPECT_EQ(loadedKey, keptKey);
  }
}

TEST(SearchDialog, TakesTheHostsDriveInformationAndSearches) {
  SearchDatabase db;
  // Passing the client shows Search As with the host's searches and enables HDD info.
  ComPtr<HostClient> client = MakeComObject<HostClient>();
  TFindData data;
  data.Folder = db.DriveId;
  std::u16string key;
  OnNextModal([&](QDialog& dialog) {
    auto* searchAs = Child<QPushButton>(dialog, "btSearchAs");
    EXPECT_TRUE(searchAs->isVisibleTo(&dialog));
    ASSERT_EQ(searchAs->menu()->actions().size(), 1);
    EXPECT_EQ(searchAs->menu()->actions()[0]->text(), "Same model");
    // Triggering the action calls AskParams and copies its criteria into the fields; the location
    // still names the drive.
    searchAs->menu()->actions()[0]->trigger();
    EXPECT_EQ(Child<QLineEdit>(dialog, "edName")->text(), "Ram");
    EXPECT_EQ(Child<QComboBox>(dialog, "cbNameMode")->currentIndex(), 2);
    EXPECT_EQ(Child<QComboBox>(dialog, "cbKind")->currentText(), "RAM dump");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "Drive WD-100");

    Child<QTabWidget>(dialog, "pcMain")->setCurrentIndex(3);
    OnNextModal([](QDialog& info) {
      // The info dialog lists the host's drive entries. Choosing the Heads row and pressing OK
      // adds the condition "Heads = 4".
      auto* grid = info.findChild<QTableWidget*>();
      ASSERT_NE(grid, nullptr);
      const QList<QTableWidgetItem*> heads = grid->findItems("Heads", Qt::MatchExactly);
      ASSERT_EQ(heads.size(), 1);
      grid->setCurrentCell(heads[0]->row(), 0);
      SaveScreenshot(info, "DBSearchInfo");
      Click(info, "btOk");
    });
    Click(dialog, "btHDDInfo");
    EXPECT_EQ(Rows(*Child<QTableWidget>(dialog, "sgProfile")), "Heads = 4;");
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmDBSearch2::Execute(db.Db.Get(), client.Get(), key, data));
  // The criteria are name "Ram" in mode 2, kind 2 and Heads = 4. With that profile nothing
  // matches; without it, the RAM dump is found.
  EXPECT_EQ(db.Found(FindDataToCollection(data).Get()), "");  // the RAM dump has two heads
  data.ProfileFlag = false;
  EXPECT_EQ(db.Found(FindDataToCollection(data).Get()), "Ram Dump");
}

}  // namespace
