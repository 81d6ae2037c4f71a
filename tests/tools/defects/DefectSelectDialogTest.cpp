/*
 * Tests the small defect-list dialogs: the LBA and cylinder range pickers, the list-kind chooser,
 * the head selector and the CHS record editor. Each case arms a handler with OnNextModal and then
 * calls the dialog's static Execute, which runs modally while the handler fills fields and presses
 * buttons. Execute returns true on OK and writes the results back through its reference arguments.
 * The CHS editor is also built directly as a plain object, so its combo box can be inspected
 * without running it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>

#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/uDefNumberEdit.h"
#include "tools/defects/ufDefListNew.h"
#include "tools/defects/ufDefSelectHeads.h"
#include "tools/defects/ufDefectsEditCHS.h"
#include "tools/defects/ufSelCyl.h"
#include "tools/defects/ufSelLBA.h"

namespace {

// Types into a number field found by its object name, as a user would.
void EnterNumber(QDialog& form, const char* edit, const QString& text) {
  Child<TDefNumberEdit>(form, edit)->setText(text);
}

TEST(DefectRangeDialogs, LbaRangeIsTruncatedWithoutOrderCheck) {
  std::int64_t first = 10, last = 20;
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Select LBA range");
    EXPECT_EQ(Child<QLabel>(form, "lbBegLBA")->text(), "Initial LBA");
    EXPECT_EQ(Child<TDefNumberEdit>(form, "edBegLBA")->text(), "10");
    SaveScreenshot(form, "SelLBA");
    // 9007199254740993 is 2^53 + 1, so reading this back exactly shows the field is parsed with
    // full 64-bit integer precision, not through a double.
    EnterNumber(form, "edBegLBA", "9007199254740993");  // beyond a double's whole numbers
    // The fraction is dropped, so 99.9 gives 99, and a first LBA far above the last is still
    // accepted.
    EnterNumber(form, "edEndLBA", "99.9");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmSelLBA::Execute(first, last));
  EXPECT_EQ(first, 9007199254740993);
  EXPECT_EQ(last, 99);

  // Cancel returns false and leaves the arguments as the OK run left them.
  OnNextModal([](QDialog& form) { Click(form, "btCancel"); });
  EXPECT_FALSE(TfrmSelLBA::Execute(first, last));
  EXPECT_EQ(last, 99);
}

TEST(DefectRangeDialogs, TextThatIsNoNumberKeepsTheDialogOpen) {
  std::int32_t first = 1, last = 2;
  QString message;
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Select cylinders range");
    EnterNumber(form, "edEndCyl", "many");
    // The message box opens modally inside the click, so its answer has to be armed before btOk is
    // pressed.
    AnswerMessage("mbOK", &message);
    Click(form, "btOk");
    // Invalid text keeps the dialog open so the user can correct it.
    EXPECT_TRUE(form.isVisible());
    // Negative values truncate toward zero, giving -7, and the untouched first field keeps its
    // value of 1.
    EnterNumber(form, "edEndCyl", "-7.8");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmSelCyl::Execute(first, last));
  EXPECT_EQ(message, "'many' is not a valid floating point value");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, -7);
}

TEST(DefectListKindDialog, OffersTheAllowedKindsInColumns) {
  TDefectListKind kind = DLK_CHS;
  // With neither PCHS nor byte kinds allowed there is only one choice, so Execute shows nothing,
  // sets DLK_LBA and returns true; no handler is armed for this call.
  ASSERT_TRUE(TfrmDefListNew::Execute(false, false, kind));  // no window at all
  EXPECT_EQ(kind, DLK_LBA);

  // Each case has its allowed kinds, the captions expected in that order with LBA first, the index
  // of the radio button to check and the kind that results.
  const struct {
    bool pchs, bytes;
    QStringList choices;
    int pick;
    TDefectListKind kind;
  } cases[] = {
      {true, true, {"LBA", "PCHS", "Byte From Index"}, 2, DLK_BYTE_FROM_INDEX},
      {false, true, {"LBA", "Byte From Index"}, 1, DLK_BYTE_FROM_INDEX},
      {true, false, {"LBA", "PCHS"}, 0, DLK_LBA},
  };
  for (const auto& c : cases) {
    OnNextModal([&](QDialog& form) {
      EXPECT_EQ(form.windowTitle(), "Defect list creation");
      auto* group = Child<QGroupBox>(form, "rbKind");
      EXPECT_EQ(group->title(), "Defect list type");
      const auto buttons = group->findChildren<QRadioButton*>();
      QStringList captions;
      for (QRadioButton* button : buttons) captions << button->text();
      EXPECT_EQ(captions, c.choices);
      // LBA, the first button, is checked before the user chooses.
      EXPECT_TRUE(buttons[0]->isChecked());
      if (c.pchs && c.bytes) SaveScreenshot(form, "DefListNew");
      buttons[c.pick]->setChecked(true);
      Click(form, "btOk");
    });
    ASSERT_TRUE(TfrmDefListNew::Execute(c.pchs, c.bytes, kind));
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(DefectHeadsDialog, DistinctHeadsInOrderOfFirstAppearance) {
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  list->put_Kind(DLK_CHS);
  // The heads 3, 0, 3, 1 should list as 3, 0, 1: duplicates are dropped and the order of first
  // appearance is kept.
  for (LONG head : {3, 0, 3, 1}) {
    ComPtr<IDefectListItem> item;
    ASSERT_EQ(list->Add(DIK_PCHS, &item), S_OK);
    item->put_Head(head);
  }
  TIntegerList heads;
  // The prior 42 is expected to be replaced, not kept, since the result holds only two heads.
  heads.Add(42);
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Select specified heads");
    auto* lines = Child<QListWidget>(form, "lvHeads");
    ASSERT_EQ(lines->count(), 3);
    EXPECT_EQ(lines->item(0)->text() + lines->item(1)->text() + lines->item(2)->text(), "301");
    // Checking item 2 before item 0 still yields 3 then 1, because the result follows list order
    // and not the order of checking.
    lines->item(2)->setCheckState(Qt::Checked);
    lines->item(0)->setCheckState(Qt::Checked);
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmDefSelectHeads::Execute(list.Get(), heads));
  ASSERT_EQ(heads.Count(), 2);
  EXPECT_EQ(heads.GetItem(0), 3);
  EXPECT_EQ(heads.GetItem(1), 1);
}

}  // namespace

namespace {

TEST(DefectCHSDialog, KindsFollowTheOffersAndHideTheirFields) {
  const struct {
    int offers;
    TDefectItemKind recordKind;
    QStringList kinds;
  } cases[] = {
      {0, DIK_PCHS, {"CHS Дефект"}},
      {kOfferTrack | kOfferCylinder,
       DIK_PCHS,
       {"CHS Дефект", "Трековый дефект", "Цилиндровый дефект"}},
      {0, DIK_CYL, {"CHS Дефект", "Цилиндровый дефект"}},
  };
  for (const auto& c : cases) {
    // Record {kind, 1, 2, 3} with the offer mask. With no offers a DIK_CYL record still adds the
    // cylinder kind, so the record's own kind can always be shown.
    TfrmDefectsEditCHS form("Add", {c.recordKind, 1, 2, 3}, c.offers);
    auto* kinds = Child<QComboBox>(form, "cbKind");
    QStringList texts;
    for (int i = 0; i < kinds->count(); ++i) texts << kinds->itemText(i);
    EXPECT_EQ(texts, c.kinds);
    // Before any edit, the entered record reports the kind it was given.
    EXPECT_EQ(form.EnteredRecord().Kind, c.recordKind);
  }

  TDefectCHSRecord record{DIK_PCHS, 10, 2, 33};
  OnNextModal([](QDialog& form) {
    auto* kinds = Child<QComboBox>(form, "cbKind");
    EXPECT_FALSE(Child<TDefNumberEdit>(form, "edSector")->isHidden());
    // Track defects hide the sector field; cylinder defects hide the head field as well.
    kinds->setCurrentIndex(kinds->findText("Трековый дефект"));
    EXPECT_TRUE(Child<TDefNumberEdit>(form, "edSector")->isHidden());
    EXPECT_FALSE(Child<TDefNumberEdit>(form, "edHead")->isHidden());
    kinds->setCurrentIndex(kinds->findText("Цилиндровый дефект"));
    EXPECT_TRUE(Child<TDefNumberEdit>(form, "edHead")->isHidden());
    kinds->setCurrentIndex(kinds->findText("Трековый дефект"));
    // The field truncates 12.9 to 12, while the head keeps 2 from the input record because track
    // kind still shows it.
    EnterNumber(form, "edCyl", "12.9");
    SaveScreenshot(form, "DefectsEditCHS");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmDefectsEditCHS::Execute("Add", record, kOfferTrack | kOfferCylinder));
  EXPECT_EQ(record.Kind, DIK_TRACK);
  EXPECT_EQ(record.Cylinder, 12);
  EXPECT_EQ(record.Head, 2);
}

}  // namespace
