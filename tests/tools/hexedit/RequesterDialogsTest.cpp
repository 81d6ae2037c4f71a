// The data requester's dialogs driven as a user would: the LBA family with their range, pattern
// and kind rules, the two menus and their geometry, the password dialogs (and that they leave no
// copy of the password behind), the check-box list and the binary data editor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <tuple>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIo.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tools/hexedit/KsDataRequesterImpl.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/ufBinaryDataEdit.h"
#include "tools/hexedit/ufLBAInterval.h"
#include "tools/hexedit/ufLBAIntervalKind.h"
#include "tools/hexedit/ufLBAIntervalPattern.h"
#include "tools/hexedit/ufLBAKind.h"
#include "tools/hexedit/ufLBAPattern.h"
#include "tools/hexedit/ufPasswordEnter.h"
#include "tools/hexedit/ufPasswordEnterExt.h"
#include "tools/hexedit/ufRQDataView.h"
#include "tools/hexedit/ufRQMenu.h"
#include "tools/hexedit/ufRQPowerMenu.h"
#include "typelibs/KsDataRequesterIntf.h"

namespace {

// A host with a drive of M = 1000 sectors, no clipboard and no hex-editor settings.
class TestClient : public ComObject<TestClient, IRequesterClientExt> {
 public:
  // A drive of 1000 sectors, so the dialogs' last valid LBA is 999; the 32- and 64-bit sizes
  // agree.
  HRESULT get_MaxLBA(LONG* Value) override { return *Value = 1000, S_OK; }
  HRESULT get_MaxLBAExt(LONGLONG* Value) override { return *Value = 1000, S_OK; }
  HRESULT get_DataFolderId(BSTR* Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Profile(IKsProfileItem** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Database(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_DBClientClient(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT PlaceForm(LONG_PTR) override { return E_NOTIMPL; }
  // A zero handle stands for no clipboard; get_HESettings likewise returns zero for no settings.
  HRESULT get_Clipboard(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = 0, S_OK; }
};

// A host that has only the first client interface: no clipboard, settings or 64-bit size.
class PlainRequesterClient : public ComObject<PlainRequesterClient, IRequesterClient> {
 public:
  // Only IRequesterClient is implemented, so members that need the extended client fail with this
  // host, and the password request shows its plain form.
  HRESULT get_MaxLBA(LONG* Value) override { return *Value = 1000, S_OK; }
  HRESULT get_DataFolderId(BSTR* Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Profile(IKsProfileItem** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Database(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_DBClientClient(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT PlaceForm(LONG_PTR) override { return E_NOTIMPL; }
};

// A requester that answers only the file names, with the name the test chose.
class FileNameRequester : public ComObject<FileNameRequester, IKsDataRequester> {
 public:
  // An empty name stands for a cancelled file dialog: the answer is then false.
  std::u16string FileName;
  // One entry per request, true for a save, so the binary editor test can check the order of saves
  // and loads.
  std::vector<bool> Asked;  // true for a save
  HRESULT RequestFileName(VARIANT_BOOL AToSave, LONG, BSTR, BSTR, BSTR, BSTR, BSTR* AFileName,
                          VARIANT_BOOL* Value) override {
    Asked.push_back(AToSave != VARIANT_FALSE);
    // The in/out BSTR is freed before it is replaced, as COM's in/out convention requires of the
    // callee.
    SysFreeString(*AFileName);
    *AFileName = BStr(FileName).Detach();
    *Value = ToVariantBool(!FileName.empty());
    return S_OK;
  }
  // The binary data editor needs only RequestFileName from its requester; every other member here
  // reports E_NOTIMPL.
  HRESULT GetValue(BSTR, BSTR, LONGLONG, LONGLONG, LONGLONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT GetLBAPattern(BSTR, LONGLONG*, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetLBAInterval(BSTR, LONGLONG*, LONGLONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetLBAIntervalKind(BSTR, BSTR, VARIANT, LONGLONG*, LONGLONG*, LONG*,
                             VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT GetLBAKind(BSTR, BSTR, VARIANT, LONGLONG*, LONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT GetPassword(BSTR, LONG_PTR, LONG, VARIANT_BOOL*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT GetLBAIntervalPattern(BSTR, LONGLONG*, LONGLONG*, LONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT ShowModalMenu(BSTR, BSTR, VARIANT, LONG, LONG*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT QueryDataFolder(BSTR, BSTR, LONG, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CooseMultyItems(BSTR, BSTR, IVBCollection*, IVBCollection*, IVBCollection*,
                          IVBCollection*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT PowerMenu(BSTR, IVBCollection*, IVBCollection*, VARIANT*, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT RequestDirectoryName(LONG, BSTR, BSTR, VARIANT*, VARIANT_BOOL, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT RequestDataModule(BSTR, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ConfirmDestruction(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Init(IRequesterClient*) override { return E_NOTIMPL; }
  HRESULT EditDBDocument(BSTR, VARIANT_BOOL, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT QueryDataFolder2(BSTR, BSTR, LONG, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT EditDBDocument2(BSTR, VARIANT_BOOL, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT RequestDataModule2(BSTR, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT EditBinaryData(BSTR, LONG_PTR, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT EditDBDocumentExt(BSTR, VARIANT_BOOL, LONG, VARIANT, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT EditBinaryDataExt(BSTR, LONG_PTR, LONG, VARIANT, VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
};

// Does nothing if the dialog has no field of that name, so that field keeps its default text.
void SetText(QDialog& dialog, const char* name, const QString& text) {
  if (auto* edit = Child<QLineEdit>(dialog, name)) edit->setText(text);
}

// The pattern field is an editable combo box, so the text goes into its edit line rather than
// choosing an item.
void SetPatternText(QDialog& dialog, const QString& text) {
  if (auto* box = Child<QComboBox>(dialog, "cbPattern")) box->setEditText(text);
}

// Yields an empty name when nothing in the dialog has focus.
QString FocusedName(QDialog& dialog) {
  return dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
}

// Builds a zero-based SAFEARRAY of VARIANT strings; the running index starts at 0 to match that
// lower bound.
OleVariant Texts(std::initializer_list<const char16_t*> texts) {
  OleVariant array = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(texts.size())));
  LONG i = 0;
  for (const char16_t* text : texts) array.ArrayPut(i++, OleVariant(std::u16string_view(text)));
  return array;
}

ComPtr<IVBCollection> Collection(std::initializer_list<OleVariant> items) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  for (const OleVariant& item : items) OleCheck(collection->Add(item));
  return collection;
}

// Reads the collection's items by the indexes 0 to count−1 and converts each to an integer.
std::vector<LONG> IntegersOf(IVBCollection& collection) {
  std::vector<LONG> values;
  LONG count = 0;
  OleCheck(collection.get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(collection.get_Items(i, &item));
    values.push_back(item.ToInt());
  }
  return values;
}

class RequesterDialogs : public ::testing::Test {
 protected:
  ComPtr<TestClient> FClient = MakeComObject<TestClient>();
};

// The interval dialog stays open on a wrong range, moves focus to the field at fault and shows the
// reason to its right. With 1000 sectors, 5..1000 fails on the final LBA and 1000..1000 on the
// initial one, both against 999.
TEST_F(RequesterDialogs, RangeDialogsKeepWrongRangesOpenWithTheReasonBesideTheFieldAtFault) {
  struct TCase {
    const char* Begin;
    const char* End;
    const char* Focus;  // nullptr: accepted
    const char* Reason;
  } const cases[] = {
      {"0", "999", nullptr, ""},
      {"10", "5", "edEndLBA", "The final LBA lies below the initial LBA."},
      {"5", "1000", "edEndLBA", "The final LBA lies beyond the drive's last LBA, 999."},
      {"1000", "1000", "edLBA", "The initial LBA lies beyond the drive's last LBA, 999."},
      {"-1", "5", "edLBA", "Enter the initial LBA as a whole number of 0 or more."},
      {"", "5", "edLBA", "Enter the initial LBA as a whole number of 0 or more."},
      {"5", "", "edEndLBA", "Enter the final LBA as a whole number."}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Begin) + ".." + c.End);
    QString focus, reason;
    bool beside = false;
    OnNextModal([&](QDialog& dialog) {
      SetText(dialog, "edLBA", QString::fromLatin1(c.Begin));
      SetText(dialog, "edEndLBA", QString::fromLatin1(c.End));
      Click(dialog, "btOk");
      // A hidden dialog means OK accepted the range, so there is no focus or reason to read.
      if (!dialog.isVisible()) return;
      focus = FocusedName(dialog);
      auto* label = Child<QLabel>(dialog, "lbReason");
      // A reason label that is hidden counts as no reason at all.
      reason = label->isVisible() ? label->text() : QString();
      // The reason stands in the row of the field at fault, to its right.
      const QRect field = Child<QWidget>(dialog, c.Focus)->geometry();
      // Beside means the label starts right of the field's right edge and its vertical span covers
      // the field's centre line.
      beside = label->geometry().left() > field.right() &&
               label->geometry().top() <= field.center().y() &&
               label->geometry().bottom() >= field.center().y();
      if (std::string(c.Begin) == "10") SaveScreenshot(dialog, "Requester_LBAIntervalRefused");
    });
    // Sentinel values: a refused range must leave begin at 1.
    std::int64_t begin = 1, end = 2;
    const bool ok = TfrmLBAInterval::Execute(FClient.Get(), u"Range", begin, end);
    EXPECT_EQ(ok, c.Focus == nullptr);
    if (c.Focus) {
      EXPECT_EQ(focus, QString::fromLatin1(c.Focus));
      EXPECT_EQ(reason, QString::fromLatin1(c.Reason));
      EXPECT_TRUE(beside);
      EXPECT_EQ(begin, 1);  // a refused range changes nothing
    } else {
      EXPECT_EQ(begin, std::stoll(c.Begin));
      EXPECT_EQ(end, std::stoll(c.End));
    }
  }
  // Max fills the final LBA with the drive's last LBA, 999, and OK returns it.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QLabel>(dialog, "lbDescr")->text(), "Initial LBA");
    EXPECT_EQ(Child<QLabel>(dialog, "lbFinishLBA")->text(), "Final LBA");
    Click(dialog, "btMax");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edEndLBA")->text(), "999");
    SaveScreenshot(dialog, "Requester_LBAInterval");
    Click(dialog, "btOk");
  });
  std::int64_t begin = 10, end = 20;
  EXPECT_TRUE(TfrmLBAInterval::Execute(FClient.Get(), u"Range", begin, end));
  EXPECT_EQ(end, 999);
}

// The starting pattern 0x2345 shows as "2345". "1ABCD" is taken as 0xABCD, while non-hex, empty
// and nine-digit texts are refused, and the pattern keeps 0x2345 whenever the dialog refuses.
TEST_F(RequesterDialogs, PatternDialogsTakeSixteenHexBitsAndRefuseOtherTextsWithTheReason) {
  const QString lbaReason = "The LBA must lie between 0 and the drive's last LBA, 999.";
  const QString patternReason = "The pattern must be a hexadecimal number, such as 00FF.";
  struct TCase {
    const char* LBA;
    const char* Pattern;
    const char* Focus;  // nullptr: accepted
    std::uint16_t Result;
    QString Reason;
  } const cases[] = {{"999", "5555", nullptr, 0x5555, ""},
                     {"0", "1ABCD", nullptr, 0xABCD, ""},
                     {"1000", "5555", "edLBA", 0, lbaReason},
                     {"5", "XYZ", "cbPattern", 0, patternReason},
                     {"5", "", "cbPattern", 0, patternReason},
                     {"5", "123456789", "cbPattern", 0, patternReason},
                     {"x", "5555", "edLBA", 0, "Enter the LBA as a whole number."}};
  for (const TCase& c : cases) {
    QString focus, shown, reason;
    OnNextModal([&](QDialog& dialog) {
      shown = Child<QComboBox>(dialog, "cbPattern")->currentText();
      SetText(dialog, "edLBA", QString::fromLatin1(c.LBA));
      SetPatternText(dialog, QString::fromLatin1(c.Pattern));
      Click(dialog, "btOk");
      // Focus and reason are read only while the dialog is still open, that is, after a refusal.
      focus = dialog.isVisible() ? FocusedName(dialog) : QString();
      if (dialog.isVisible()) reason = Child<QLabel>(dialog, "lbReason")->text();
      if (std::string(c.Pattern) == "XYZ") SaveScreenshot(dialog, "Requester_LBAPatternRefused");
    });
    std::int64_t lba = 7;
    std::uint16_t pattern = 0x2345;
    const bool ok = TfrmLBAPattern::Execute(FClient.Get(), u"Pattern", lba, pattern);
    EXPECT_EQ(shown, "2345");
    EXPECT_EQ(ok, c.Focus == nullptr) << c.LBA << " " << c.Pattern;
    // A refusal leaves the caller's pattern at its starting 0x2345; an acceptance gives the case's
    // Result.
    EXPECT_EQ(pattern, c.Focus ? 0x2345 : c.Result) << c.Pattern;
    if (c.Focus) {
      EXPECT_EQ(focus, QString::fromLatin1(c.Focus)) << c.LBA << " " << c.Pattern;
      EXPECT_EQ(reason, c.Reason) << c.LBA << " " << c.Pattern;
    }
  }
  // The range form: the range decides first, then the pattern.
  QString focus;
  // Range 0..10 is valid, so "G0" is refused with focus on the pattern; lowercase "0f0f" is then
  // accepted as 0x0F0F.
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(Child<QLabel>(dialog, "lbPattern")->text(), "Pattern");
    SetText(dialog, "edLBA", "0");
    SetText(dialog, "edEndLBA", "10");
    SetPatternText(dialog, "G0");
    Click(dialog, "btOk");
    focus = FocusedName(dialog);
    SetPatternText(dialog, "0f0f");
    SaveScreenshot(dialog, "Requester_LBAIntervalPattern");
    Click(dialog, "btOk");
  });
  std::int64_t begin = 0, end = 0;
  std::uint16_t pattern = 0;
  EXPECT_TRUE(TfrmLBAIntervalPattern::Execute(FClient.Get(), u"Fill", begin, end, pattern));
  EXPECT_EQ(focus, "cbPattern");
  EXPECT_EQ(pattern, 0x0F0F);
  EXPECT_EQ(end, 10);
}

// Kind 1 preselects the second of the host's three kinds, "Pattern", and choosing index 2 returns
// 2. A kinds value that is not an array throws EVariantError before any window stays open.
TEST_F(RequesterDialogs, KindDialogsOfferTheHostsKindsAndReturnTheIndex) {
  const TIntervalKindParams params{u"Erase", u"Method", Texts({u"Zeros", u"Pattern", u"Random"})};
  OnNextModal([](QDialog& dialog) {
    auto* kinds = Child<QComboBox>(dialog, "cbKind");
    EXPECT_EQ(kinds->count(), 3);
    EXPECT_EQ(kinds->currentText(), "Pattern");
    EXPECT_EQ(Child<QLabel>(dialog, "lbKind")->text(), "Method");
    EXPECT_EQ(dialog.windowTitle(), "Erase");
    kinds->setCurrentIndex(2);
    SaveScreenshot(dialog, "Requester_LBAIntervalKind");
    Click(dialog, "btOk");
  });
  // The starting Kind of 1 is what preselects "Pattern".
  TLBAIntervalKindValues range{100, 200, 1};
  EXPECT_TRUE(TfrmLBAIntervalKind::Execute(FClient.Get(), params, range));
  EXPECT_EQ(range.Kind, 2);

  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QLabel>(dialog, "lbDescr")->text(), "LBA");
    SetText(dialog, "edLBA", "42");
    Click(dialog, "btOk");
  });
  // With Kind −1 preselecting nothing and no kind chosen, OK returns −1 along with the typed LBA.
  TLBAKindValues single{0, -1};
  EXPECT_TRUE(TfrmLBAKind::Execute(FClient.Get(), params, single));
  EXPECT_EQ(single.LBA, 42);
  EXPECT_EQ(single.Kind, -1);

  const TIntervalKindParams notArray{u"Erase", u"Method", OleVariant(5)};
  EXPECT_THROW(TfrmLBAKind::Execute(FClient.Get(), notArray, single), EVariantError);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The four cases fit a height of 102 + 26 × (Items / Columns − 1) with the division truncated: 6
// in 2 gives 154, 1 in 2 gives 76, and 7 in 3 gives 128.
TEST_F(RequesterDialogs, MenuGrowsWithItsRowsAndReturnsTheChoice) {
  struct TCase {
    int Items, Columns, Height;
  } const cases[] = {{6, 2, 102 + 2 * 26}, {1, 1, 102}, {1, 2, 102 - 26}, {7, 3, 102 + 26}};
  for (const TCase& c : cases) {
    OleVariant items =
        OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(c.Items)));
    for (int i = 0; i < c.Items; ++i)
      items.ArrayPut(i, OleVariant(std::u16string(u"Choice ") + char16_t(u'A' + i)));
    int height = 0;
    OnNextModal([&](QDialog& dialog) {
      height = dialog.height();
      if (c.Items == 6) SaveScreenshot(dialog, "Requester_RQMenu");
      Child<QRadioButton>(dialog, "rbItem0")->setChecked(true);
      Click(dialog, "btOk");
    });
    std::int32_t index = -1;
    EXPECT_TRUE(TfrmRQMenu::Execute(u"Menu", u"Choose", items, c.Columns, index));
    EXPECT_EQ(height, c.Height) << c.Items << " in " << c.Columns;
    EXPECT_EQ(index, 0);
  }
  std::int32_t index = 1;
  // Zero columns throws an Exception and a non-array item list throws EVariantError; Cancel
  // returns false and leaves the index at 1.
  EXPECT_THROW(TfrmRQMenu::Execute(u"Menu", u"Choose", Texts({u"A"}), 0, index), Exception);
  EXPECT_THROW(TfrmRQMenu::Execute(u"Menu", u"Choose", OleVariant(3), 1, index), EVariantError);
  OnNextModal([](QDialog& dialog) { Click(dialog, "btCancel"); });
  EXPECT_FALSE(TfrmRQMenu::Execute(u"Menu", u"Choose", Texts({u"A", u"B"}), 1, index));
  EXPECT_EQ(index, 1);
}

// Forty items in one column give a list 200 wide that shows 15 rows plus 4 pixels. Three columns
// give lists 150 wide and a dialog 6 + 3 × 156 wide.
TEST_F(RequesterDialogs, PowerMenuArrangesItsColumnsAndReturnsTheTicksPerColumn) {
  OleVariant many = OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, 40));
  for (int i = 0; i < 40; ++i) many.ArrayPut(i, OleVariant(std::to_string(i)));
  OnNextModal([](QDialog& dialog) {
    auto* list = Child<QListWidget>(dialog, "clbColumn0");
    EXPECT_EQ(list->width(), 200);
    EXPECT_EQ(list->height(), 15 * list->sizeHintForRow(0) + 4);
    Click(dialog, "btCancel");
  });
  bool summary = false;
  // Cancel returns false for the single-column menu.
  EXPECT_FALSE(TfrmRQPowerMenu::Execute(
      u"Report", Collection({OleVariant::ArrayOf({OleVariant("Heads"), many})}).Get(),
      Collection({}).Get(), summary));

  const ComPtr<IVBCollection> items = Collection(
      {OleVariant::ArrayOf({OleVariant("Heads"), Texts({u"0", u"1", u"2"})}),
       OleVariant::ArrayOf({OleVariant("Zones"), Texts({u"Outer", u"Middle", u"Inner"})}),
       OleVariant::ArrayOf({OleVariant("Kind"), Texts({u"Slow", u"Bad"})})});
  // Ticks for the first column only; the later ones start with nothing ticked.
  const ComPtr<IVBCollection> results =
      Collection({OleVariant::ArrayOf({OleVariant(0), OleVariant(2)})});
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.width(), 6 + 3 * 156);
    EXPECT_EQ(Child<QListWidget>(dialog, "clbColumn1")->width(), 150);
    EXPECT_EQ(Child<QListWidget>(dialog, "clbColumn0")->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(Child<QListWidget>(dialog, "clbColumn1")->item(0)->checkState(), Qt::Unchecked);
    Child<QListWidget>(dialog, "clbColumn2")->item(1)->setCheckState(Qt::Checked);
    Child<QCheckBox>(dialog, "chbSummaryOnly")->setChecked(true);
    SaveScreenshot(dialog, "Requester_RQPowerMenu");
    Click(dialog, "btOk");
  });
  // On OK, results holds one entry per column, each a zero-based array of ticked indexes: {0, 2}
  // kept, {} for the untouched column and {1} for the tick added.
  EXPECT_TRUE(TfrmRQPowerMenu::Execute(u"Report", items.Get(), results.Get(), summary));
  EXPECT_TRUE(summary);
  LONG count = 0;
  OleCheck(results->get_Count(&count));
  ASSERT_EQ(count, 3);
  // Reads one column's array of ticks between its bounds and checks that its lower bound is 0.
  const auto column = [&](LONG i) {
    OleVariant ticks;
    OleCheck(results->get_Items(i, &ticks));
    std::vector<LONG> values;
    for (LONG t = ticks.ArrayLowBound(); t <= ticks.ArrayHighBound(); ++t)
      values.push_back(ticks.ArrayGet(t).ToInt());
    EXPECT_EQ(ticks.ArrayLowBound(), 0);
    return values;
  };
  EXPECT_EQ(column(0), (std::vector<LONG>{0, 2}));
  EXPECT_EQ(column(1), std::vector<LONG>{});
  EXPECT_EQ(column(2), std::vector<LONG>{1});
}

// The bytes of the grid's work file, read through a descriptor taken while the dialog shows: it
// still reads the file after the dialog removed it.
class WorkFileWatch {
 public:
  void Take(THexEditor& grid) {
    FFd = TFileDescriptor(::open(grid.WorkFileName().c_str(), O_RDONLY));
  }
  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> bytes(TPasswordData::kSize);
    // pread returns −1 on error, which is clamped to 0; the vector is cut to the bytes read, and
    // an invalid descriptor gives an empty vector.
    bytes.resize(FFd.Valid() ? static_cast<std::size_t>(std::max<ssize_t>(
                                   0, ::pread(FFd.Get(), bytes.data(), bytes.size(), 0)))
                             : 0);
    return bytes;
  }

 private:
  TFileDescriptor FFd;
};

// The first four password bytes are 0xA0..0xA3 and the grid writes 0x11 0x22 at offset 4, so OK
// returns both and keeps byte 3. The work file ends up zeroed and removed, and the cancelled frame
// form changes nothing and also leaves a zeroed file.
TEST_F(RequesterDialogs, PasswordDialogsEditTheBytesAndTypeAndLeaveNoCopy) {
  const ScratchFolder folder("password");
  TPasswordData data;
  for (int i = 0; i < 4; ++i)
    data.Password[static_cast<std::size_t>(i)] = static_cast<BYTE>(0xA0 + i);
  WorkFileWatch watch;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbUser")->isChecked());
    EXPECT_EQ(Child<QGroupBox>(dialog, "rgMaster")->title(), "Password type");
    auto* grid = Child<THexEditor>(dialog, "heForm");
    // The grid always holds 32 bytes for the password.
    EXPECT_EQ(grid->GetDataSize(), 32);
    watch.Take(*grid);
    grid->WriteData("\x11\x22", 4, 2);
    Child<QRadioButton>(dialog, "rbMaster")->setChecked(true);
    SaveScreenshot(dialog, "Requester_PasswordEnter");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmPasswordEnter::Execute("Security", data));
  EXPECT_TRUE(data.Master);
  EXPECT_EQ(data.Password[3], 0xA3);
  EXPECT_EQ(data.Password[4], 0x11);
  EXPECT_EQ(data.Password[5], 0x22);
  // Equality needs kSize bytes read back, so the work file also kept its full length while it was
  // zeroed.
  EXPECT_EQ(watch.Bytes(), std::vector<BYTE>(TPasswordData::kSize, 0));  // the work file was wiped
  EXPECT_EQ(folder.WorkFileCount(), 0);

  // The frame form, cancelled: nothing changes, and nothing is left behind either.
  WorkFileWatch watchExt;
  OnNextModal([&](QDialog& dialog) {
    auto* frame = Child<TframeHexEditor>(dialog, "frHexEdit");
    watchExt.Take(*frame->heMain());
    frame->heMain()->WriteData("\x55", 0, 1);
    SaveScreenshot(dialog, "Requester_PasswordEnterExt");
    Click(dialog, "btCancel");
  });
  const TPasswordData before = data;
  EXPECT_FALSE(TfrmPasswordEnterExt::Execute(FClient.Get(), u"Security", data));
  EXPECT_EQ(data.Password, before.Password);
  EXPECT_EQ(watchExt.Bytes(), std::vector<BYTE>(TPasswordData::kSize, 0));
  EXPECT_EQ(folder.WorkFileCount(), 0);
}

// The three widths fit the column widths' sum plus 50, held between 200 and 650; later, 160 + 100
// gives the dialog width of 310.
TEST_F(RequesterDialogs, DataViewTicksByIdentifiersOrIndexes) {
  EXPECT_EQ(TfrmRQDataView::WidthFor({{u"a", 100}, {u"b", 80}}), 230);
  EXPECT_EQ(TfrmRQDataView::WidthFor({{u"a", 400}, {u"b", 300}}), 650);
  EXPECT_EQ(TfrmRQDataView::WidthFor({{u"a", 50}}), 200);

  const ComPtr<IVBCollection> columns =
      Collection({OleVariant::ArrayOf({OleVariant("Drive"), OleVariant(160)}),
                  OleVariant::ArrayOf({OleVariant("Size"), OleVariant(100)})});
  const ComPtr<IVBCollection> items = Collection(
      {OleVariant::ArrayOf({OleVariant("Disk A"), OleVariant(500)}),
       OleVariant::ArrayOf({OleVariant("Disk B"), OleVariant(1000)}), OleVariant("Disk C")});
  // Preset with identifier 9, which ticks the second row. Invert then ticks rows one and three, so
  // results becomes {7, 11}.
  const ComPtr<IVBCollection> results = Collection({OleVariant(9)});
  OnNextModal([](QDialog& dialog) {
    auto* list = Child<QTreeWidget>(dialog, "lvForm");
    EXPECT_EQ(dialog.width(), 310);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    // The value 1000 shows with its thousands grouped by a space.
    EXPECT_EQ(list->topLevelItem(1)->text(1), "1 000");
    EXPECT_EQ(Child<QLabel>(dialog, "lbDesk")->text(), "Pick drives");
    SaveScreenshot(dialog, "Requester_RQDataView");
    static_cast<TfrmRQDataView&>(dialog).Action("actInvert")->trigger();
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmRQDataView::Execute(
      u"Drives", u"Pick drives", columns.Get(), items.Get(),
      Collection({OleVariant(7), OleVariant(9), OleVariant(11)}).Get(), results.Get()));
  EXPECT_EQ(IntegersOf(*results), (std::vector<LONG>{7, 11}));

  // With no identifiers given, ticks are row indexes: {0} ticks the first row, and select-all
  // returns {0, 1, 2}.
  const ComPtr<IVBCollection> indexes = Collection({OleVariant(0)});
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QTreeWidget>(dialog, "lvForm")->topLevelItem(0)->checkState(0), Qt::Checked);
    static_cast<TfrmRQDataView&>(dialog).Action("actSelAll")->trigger();
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(
      TfrmRQDataView::Execute(u"Drives", u"", columns.Get(), items.Get(), nullptr, indexes.Get()));
  EXPECT_EQ(IntegersOf(*indexes), (std::vector<LONG>{0, 1, 2}));
}

// Save asks for a file to write and writes the caller's 64 bytes. Loading the 16-byte file is
// refused with a message and the grid keeps 64 bytes; loading the 64-byte file is taken, and OK
// copies it into the caller's buffer.
TEST_F(RequesterDialogs, BinaryDataEditorLoadsAndSavesThroughTheRequester) {
  const ScratchFolder folder("bindata");
  const ComPtr<FileNameRequester> requester = MakeComObject<FileNameRequester>();
  std::vector<BYTE> data = PatternBytes(64, 3);
  const std::vector<BYTE> original = data;
  WriteFileBytes(folder.File("short.bin"), std::vector<BYTE>(16, 0xEE));
  WriteFileBytes(folder.File("whole.bin"), std::vector<BYTE>(64, 0xEE));
  QString refusal;
  OnNextModal([&](QDialog& dialog) {
    auto& form = static_cast<TfrmBinaryDataEdit&>(dialog);
    // The plugins button is hidden when the plugin list passed in is an empty array.
    EXPECT_FALSE(form.PluginsButton()->isVisible());
    requester->FileName = Utf8ToWide(folder.File("saved.bin"));
    form.Action("actToFile")->trigger();
    // The caller's 64 bytes take only a file of 64 bytes: a shorter one would leave bytes
    // behind that nobody saw.
    requester->FileName = Utf8ToWide(folder.File("short.bin"));
    // The message box is modal inside the action's trigger, so its answer is arranged before
    // triggering.
    AnswerMessage("mbOK", &refusal);
    form.Action("actFromFile")->trigger();
    EXPECT_EQ(form.Frame()->heMain()->GetDataSize(), 64);
    requester->FileName = Utf8ToWide(folder.File("whole.bin"));
    form.Action("actFromFile")->trigger();
    SaveScreenshot(dialog, "Requester_BinaryDataEdit");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmBinaryDataEdit::Execute(requester.Get(), FClient.Get(), u"Sector data",
                                          data.data(), 64, OleVariant::ArrayOf({})));
  // One save, then two loads, in that order.
  EXPECT_EQ(requester->Asked, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(ReadFileBytes(folder.File("saved.bin")), original);
  EXPECT_NE(refusal.indexOf("nothing was loaded"), -1) << refusal.toStdString();
  EXPECT_EQ(data, std::vector<BYTE>(64, 0xEE));

  // An edit followed by Cancel must leave the caller's buffer as the previous OK left it.
  OnNextModal([&](QDialog& dialog) {
    Child<THexEditor>(dialog, "heMain")->WriteData("\x01", 0, 1);
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmBinaryDataEdit::Execute(requester.Get(), FClient.Get(), u"Sector data",
                                           data.data(), 64, OleVariant()));
  EXPECT_EQ(data[0], 0xEE);
}

// --- The requester object -------------------------------------------------------------------

class DataRequester : public ::testing::Test {
 protected:
  ComPtr<TDataRequesterImpl> FRequester = MakeComObject<TDataRequesterImpl>();
  void SetUp() override { OleCheck(FRequester->Init(MakeComObject<TestClient>().Get())); }
};

// Each case is first cancelled, which must return false and leave the values alone, then answered
// with OK, which must return true and pass its check. The pattern starts at 0x12345, shows as
// "2345" and returns 0x2345, so only its low 16 bits are kept.
TEST_F(DataRequester, EveryRequestAnswersAndCancelsThroughItsDialog) {
  struct TCase {
    const char* Name;
    std::function<void(QDialog&)> Answer;  // nullptr: the user cancels
    std::function<VARIANT_BOOL(IKsDataRequester&)> Call;
    std::function<void()> Check;  // after an answer
  };
  LONGLONG lba = 5, begin = 1, end = 2;
  LONG pattern = 0x12345, kind = 0, item = 1;
  const OleVariant kinds = Texts({u"A", u"B"});
  const ComPtr<IVBCollection> columns =
      Collection({OleVariant::ArrayOf({OleVariant("Name"), OleVariant(100)})});
  const ComPtr<IVBCollection> rows = Collection({OleVariant("one"), OleVariant("two")});
  const ComPtr<IVBCollection> ticked = Collection({});
  const ComPtr<IVBCollection> menus =
      Collection({OleVariant::ArrayOf({OleVariant("Heads"), Texts({u"0", u"1"})})});
  const ComPtr<IVBCollection> menuTicks = Collection({});
  OleVariant summary(false);
  const auto ok = [](QDialog& dialog) { Click(dialog, "btOk"); };
  VARIANT_BOOL result = VARIANT_FALSE;
  const TCase cases[] = {
      {"GetValue",
       [](QDialog& dialog) {
         SetText(dialog, "edLBA", "999");
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.GetValue(BStr(u"Go"), BStr(u"LBA"), -1, -1, &lba, &result));
         return result;
       },
       [&] { EXPECT_EQ(lba, 999); }},
      {"GetLBAPattern",
       [](QDialog& dialog) {
         EXPECT_EQ(Child<QComboBox>(dialog, "cbPattern")->currentText(), "2345");
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.GetLBAPattern(BStr(u"Fill"), &lba, &pattern, &result));
         return result;
       },
       [&] { EXPECT_EQ(pattern, 0x2345); }},
      {"GetLBAInterval",
       [](QDialog& dialog) {
         SetText(dialog, "edEndLBA", "30");
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.GetLBAInterval(BStr(u"Range"), &begin, &end, &result));
         return result;
       },
       [&] { EXPECT_EQ(end, 30); }},
      {"GetLBAIntervalKind",
       [](QDialog& dialog) {
         Child<QComboBox>(dialog, "cbKind")->setCurrentIndex(1);
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.GetLBAIntervalKind(BStr(u"Range"), BStr(u"Kind"), kinds, &begin, &end, &kind,
                                       &result));
         return result;
       },
       [&] { EXPECT_EQ(kind, 1); }},
      {"GetLBAKind",
       [](QDialog& dialog) {
         Child<QComboBox>(dialog, "cbKind")->setCurrentIndex(0);
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.GetLBAKind(BStr(u"LBA"), BStr(u"Kind"), kinds, &lba, &kind, &result));
         return result;
       },
       [&] { EXPECT_EQ(kind, 0); }},
      {"GetLBAIntervalPattern", ok,
       [&](IKsDataRequester& r) {
         OleCheck(r.GetLBAIntervalPattern(BStr(u"Fill"), &begin, &end, &pattern, &result));
         return result;
       },
       [&] { EXPECT_EQ(pattern, 0x2345); }},
      {"ShowModalMenu",
       [](QDialog& dialog) {
         Child<QRadioButton>(dialog, "rbItem2")->setChecked(true);
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         // Three items in one column; ticking the third radio button returns item 2.
         OleCheck(r.ShowModalMenu(BStr(u"Menu"), BStr(u"Pick"), Texts({u"a", u"b", u"c"}), 1, &item,
                                  &result));
         return result;
       },
       [&] { EXPECT_EQ(item, 2); }},
      {"CooseMultyItems",
       [](QDialog& dialog) {
         static_cast<TfrmRQDataView&>(dialog).Action("actSelAll")->trigger();
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         // With no identifiers, the ticks come back as row indexes, {0, 1} after select-all.
         OleCheck(r.CooseMultyItems(BStr(u"List"), BStr(u""), columns.Get(), rows.Get(), nullptr,
                                    ticked.Get(), &result));
         return result;
       },
       [&] {
         EXPECT_EQ(IntegersOf(*ticked), (std::vector<LONG>{0, 1}));
       }},
      {"PowerMenu",
       [](QDialog& dialog) {
         Child<QCheckBox>(dialog, "chbSummaryOnly")->setChecked(true);
         Click(dialog, "btOk");
       },
       [&](IKsDataRequester& r) {
         OleCheck(r.PowerMenu(BStr(u"Report"), menus.Get(), menuTicks.Get(), &summary, &result));
         return result;
       },
       [&] {
         // The summary choice comes back as a VARIANT of type VT_BOOL.
         EXPECT_EQ(summary.vt, VT_BOOL);
         EXPECT_TRUE(summary.ToBool());
       }},
      {"ConfirmDestruction", [](QDialog& dialog) { Click(dialog, "mbYes"); },
       [&](IKsDataRequester& r) {
         OleCheck(r.ConfirmDestruction(BStr(u"Erase?"), &result));
         return result;
       },
       [] {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Dialogs with a Cancel button are cancelled with it; message boxes have none, so they get No.
    OnNextModal([&](QDialog& dialog) {  // a message dialog cancels with No
      Click(dialog, dialog.findChild<QWidget*>(QStringLiteral("btCancel")) ? "btCancel" : "mbNo");
    });
    const LONGLONG lbaBefore = lba, endBefore = end;
    const LONG patternBefore = pattern, itemBefore = item;
    EXPECT_EQ(c.Call(*FRequester.Get()), VARIANT_FALSE);
    // std::tie compares all four values at once, so any value a cancel changed fails the check.
    EXPECT_EQ(std::tie(lba, end, pattern, item),
              std::tie(lbaBefore, endBefore, patternBefore, itemBefore));
    OnNextModal(c.Answer);
    EXPECT_EQ(c.Call(*FRequester.Get()), VARIANT_TRUE);
    c.Check();
  }
}

// The grid always shows 32 bytes, whatever size the caller gives. Only min(32, size) bytes are
// written back, so byte 32 of the 40-byte buffer keeps 0x31. The plain client gets the plain form
// with heForm, the extended one the frame form.
TEST_F(DataRequester, PasswordShowsAndReturnsAtMostThirtyTwoBytes) {
  struct TCase {
    LONG Size;
    bool Plain;
  } const cases[] = {{40, false}, {4, false}, {4, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    const ComPtr<TDataRequesterImpl> requester = MakeComObject<TDataRequesterImpl>();
    if (c.Plain)
      OleCheck(requester->Init(MakeComObject<PlainRequesterClient>().Get()));
    else
      OleCheck(requester->Init(MakeComObject<TestClient>().Get()));
    std::vector<BYTE> buffer(static_cast<std::size_t>(c.Size), 0x31);
    std::int64_t shown = 0;
    OnNextModal([&](QDialog& dialog) {
      THexEditor* grid = c.Plain ? Child<THexEditor>(dialog, "heForm")
                                 : Child<TframeHexEditor>(dialog, "frHexEdit")->heMain();
      shown = grid->GetDataSize();
      std::vector<BYTE> typed(32, 0x42);
      grid->WriteData(typed.data(), 0, 32);
      Click(dialog, "btOk");
    });
    VARIANT_BOOL master = VARIANT_TRUE, result = VARIANT_FALSE;
    OleCheck(requester->GetPassword(BStr(u"Unlock"), reinterpret_cast<LONG_PTR>(buffer.data()),
                                    c.Size, &master, &result));
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(shown, 32);
    const std::size_t written = std::min<std::size_t>(32, buffer.size());
    EXPECT_EQ(
        std::vector<BYTE>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written)),
        std::vector<BYTE>(written, 0x42));
    if (buffer.size() > 32) {
      EXPECT_EQ(buffer[32], 0x31);
    }
  }
}

// Without Init every member fails with its own message and resets the result to false. A plain
// client makes both binary-data members fail by name, and zero menu columns fail with a division
// error that leaves no modal window open.
TEST_F(DataRequester, FailuresReachTheCaller) {
  const ComPtr<TDataRequesterImpl> bare = MakeComObject<TDataRequesterImpl>();
  LONGLONG lba = 0;
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(FailureOf([&] {
              OleCheck(bare->GetValue(BStr(u"Go"), BStr(u"LBA"), -1, -1, &lba, &result));
            }),
            "The data requester has no client: Init was not called");
  EXPECT_EQ(result, VARIANT_FALSE);

  OleCheck(bare->Init(MakeComObject<PlainRequesterClient>().Get()));
  BYTE data[4] = {};
  EXPECT_EQ(
      FailureOf([&] {
        OleCheck(bare->EditBinaryData(BStr(u"Edit"), reinterpret_cast<LONG_PTR>(data), 4, &result));
      }),
      "Method \"EditBinaryData\" is not compatible with current software environment");
  EXPECT_EQ(FailureOf([&] {
              OleCheck(bare->EditBinaryDataExt(BStr(u"Edit"), reinterpret_cast<LONG_PTR>(data), 4,
                                               OleVariant(), &result));
            }),
            "Method \"EditBinaryDataExt\" is not compatible with current software environment");
  LONG index = 0;
  EXPECT_EQ(
      FailureOf([&] {
        OleCheck(bare->ShowModalMenu(BStr(u"Menu"), BStr(u""), Texts({u"a"}), 0, &index, &result));
      }),
      "Division by zero");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A given filter wins outright. A default extension of LBA, in any case, leaves only the LBA
// filter even for a .chs name. Otherwise a .chs name puts CHS first, and any other defect name
// lists LBA before CHS.
TEST_F(DataRequester, DefectFileFiltersFollowTheNames) {
  struct TCase {
    LONG Kind;
    const char16_t* Filter;
    const char16_t* DefaultExt;
    const char16_t* FileName;
    const char16_t* Expected;
  } const cases[] = {
      {PIK_DEFECTS, u"", u"", u"list.chs", u"CHS defect lists (*.chs)|*.chs|Any file (*.*)|*.*"},
      {PIK_DEFECTS, u"", u"", u"list.dat",
       u"LBA defect lists (*.lba)|*.lba|CHS defect lists (*.chs)|*.chs|Any file (*.*)|*.*"},
      {PIK_DEFECTS, u"", u"LBA", u"list.chs", u"LBA defect lists (*.lba)|*.lba"},
      {PIK_DEFECTS, u"Mine|*.m", u"lba", u"", u"Mine|*.m"},
      {PIK_REPORT, u"", u"", u"",
       u"Text file (*.txt)|*.txt|Log file (*.log)|*.log|Any file (*.*)|*.*"},
      {PIK_DATA, u"", u"", u"", u"Any file (*.*)|*.*"},
      {PIK_NONE, u"", u"txt", u"", u""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TDataRequesterImpl::FileFilter(c.Kind, c.Filter, c.DefaultExt, c.FileName),
              c.Expected)
        << c.Kind;
}

// The file dialog opens in the folder passed in and returns the full path of the chosen file.
TEST_F(DataRequester, FileAndFolderRequestsReturnTheChoice) {
  const ScratchFolder folder("requests");
  WriteFileBytes(folder.File("list.lba"), {1, 2, 3});
  OnNextModal([&](QDialog& dialog) {
    auto& files = static_cast<QFileDialog&>(dialog);
    EXPECT_EQ(files.directory().absolutePath().toStdString(), folder.Path().string());
    files.selectFile(QString::fromStdString(folder.File("list.lba")));
    static_cast<QDialog&>(files).accept();  // QFileDialog's own accept is not public
  });
  BStr name(u"list.lba");
  VARIANT_BOOL result = VARIANT_FALSE;
  OleCheck(FRequester->RequestFileName(VARIANT_FALSE, PIK_NONE, BStr(u"Open"), BStr(u""),
                                       BStr(Utf8ToWide(folder.Path().string())), BStr(u"lba"),
                                       &name, &result));
  EXPECT_EQ(result, VARIANT_TRUE);
  EXPECT_EQ(name.Utf8(), folder.File("list.lba"));

  // A folder that does not exist yet may be made in the chooser.
  OnNextModal([&](QDialog& dialog) {
    Child<QAction>(dialog, "actNew")->trigger();
    Child<QLineEdit>(dialog, "DirEdit")->setText("new");
    // The first OK makes the typed folder and enters it; the second accepts it, so the chosen path
    // becomes the new folder.
    Click(dialog, "OkButton");  // makes the folder and goes into it
    Click(dialog, "OkButton");
  });
  OleVariant chosen(std::string_view(folder.Path().string()));
  OleCheck(FRequester->RequestDirectoryName(PIK_NONE, BStr(u"Folder"), BStr(u"Where"), &chosen,
                                            VARIANT_TRUE, &result));
  EXPECT_EQ(result, VARIANT_TRUE);
  EXPECT_EQ(chosen.ToString(), folder.File("new"));
}

// Called by name through IDispatch with an empty text, ConfirmDestruction shows its default
// warning, and No returns false.
TEST_F(DataRequester, ReachedThroughDispatch) {
  OnNextModal([](QDialog& dialog) {
    QString text;
    if (auto* label = Child<QLabel>(dialog, "Message")) text = label->text();
    EXPECT_EQ(text, "All data on the HDD being tested will be lost!");
    Click(dialog, "mbNo");
  });
  const OleVariant answer = DispCall(FRequester.Get(), u"ConfirmDestruction", {OleVariant(u"")});
  EXPECT_FALSE(answer.ToBool());
}

}  // namespace
