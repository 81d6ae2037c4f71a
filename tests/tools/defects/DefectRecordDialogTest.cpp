/*
 * Drives the defect record dialog through TfrmDefectsEditKernel::Execute. Each modal form is
 * answered in a callback registered with OnNextModal before the call. The tests fill the form's
 * number edits and press its buttons by object name, then check what reached the list item. They
 * cover an LBA range entered as a first sector and a count, and refusals of impossible ranges
 * shown beside the faulty field. They also cover track and byte-from-index defects of sector-based
 * lists, and attribute values that reach the item only when the form is accepted.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "platform/com/Bstr.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/uDefNumberEdit.h"
#include "tools/defects/ufDefectsEditKernel.h"

namespace {

// Each test gets a fresh in-process list, and AddItem adds an item of the given kind to it.
struct RecordDialog : ::testing::Test {
  ComPtr<IDefectListItem> AddItem(TDefectItemKind kind) {
    ComPtr<IDefectListItem> item;
    EXPECT_EQ(FList->Add(kind, &item), S_OK);
    return item;
  }
  ComPtr<IKsDefectList> FList{MakeComObject<TDefectListImpl>()};
};

// Sets the text of the named number edit, as typing into it would.
void Enter(QDialog& form, const char* edit, const QString& text) {
  Child<TDefNumberEdit>(form, edit)->setText(text);
}

TEST_F(RecordDialog, LbaRangeShowsFirstAndCountAndTakesTheEnteredOnes) {
  ComPtr<IDefectListItem> item = AddItem(DIK_LBA);
  item->put_LBA(1000);
  item->put_EndLBA(1009);
  // The callback runs on the form opened by the next modal call, before Execute returns.
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Defect editing");
    EXPECT_EQ(Child<TDefNumberEdit>(form, "edLBA")->text(), "1000");
    // The count is shown as EndLBA - LBA + 1: 1009 - 1000 + 1 = 10.
    EXPECT_EQ(Child<TDefNumberEdit>(form, "edCount")->text(), "10");
    EXPECT_EQ(form.focusWidget(), Child<TDefNumberEdit>(form, "edLBA"));
    EXPECT_TRUE(Child<QTabWidget>(form, "pcForm")->tabBar()->isHidden());  // no attributes
    Enter(form, "edLBA", "2000");
    Enter(form, "edCount", "1");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmDefectsEditKernel::Execute("Defect editing", FList.Get(), false, item.Get()));
  LONGLONG first = 0, last = 0;
  item->get_LBA(&first);
  item->get_EndLBA(&last);
  // A count of 1 makes the end equal the first sector, 2000.
  EXPECT_EQ(first, 2000);
  EXPECT_EQ(last, 2000);
}

// A range no drive can hold is refused, the reason beside the field at fault, which takes the
// focus; the fields keep their width, so that an LBA stays whole; the item stays as it was.
TEST_F(RecordDialog, LbaRangesThatCannotBeAreRefusedBesideTheirField) {
  // 990 + 10 - 1 = 999 just fits a drive ending at 999, while 990 + 11 - 1 = 1000 does not;
  // 9223372036854775800 + 100 passes the largest 64-bit value; 16777215 + 2 - 1 = 16777216 passes
  // that drive's end, and the reason groups the digits with spaces.
  const struct {
    const char* LBA;
    const char* Count;
    std::int64_t LastLBA;  // -1: no drive known
    const char* Focus;     // nullptr: accepted
    const char* Reason;
  } cases[] = {
      {"990", "10", 999, nullptr, ""},
      {"5000", "1", 999, "edLBA", "The initial LBA lies beyond the drive's last LBA, 999."},
      {"5000", "1", -1, nullptr, ""},
      {"990", "11", 999, "edCount", "The range ends beyond the drive's last LBA, 999."},
      {"500", "0", 999, "edCount", "The count must be 1 or more."},
      {"3000", "-5", -1, "edCount", "The count must be 1 or more."},
      {"-1", "5", -1, "edLBA", "The initial LBA must be 0 or more."},
      {"9223372036854775800", "100", -1, "edCount", "The range reaches beyond the largest LBA."},
      {"16777215", "2", 16777215, "edCount",
       "The range ends beyond the drive's last LBA, 16 777 215."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.LBA) + " + " + c.Count);
    ComPtr<IDefectListItem> item = AddItem(DIK_LBA);
    // Only LBA is set, so the item starts as the one-sector range 7..7, which a refusal must leave
    // as it is.
    item->put_LBA(7);
    QString focus, reason;
    bool beside = false;
    const auto widths = [](QDialog& form) {
      return std::make_pair(Child<QWidget>(form, "edLBA")->width(),
                            Child<QWidget>(form, "edCount")->width());
    };
    std::pair<int, int> widthsBefore, widthsAfter;
    OnNextModal([&](QDialog& form) {
      Enter(form, "edLBA", QString::fromLatin1(c.LBA));
      Enter(form, "edCount", QString::fromLatin1(c.Count));
      widthsBefore = widths(form);
      Click(form, "btOk");
      // An accepted entry closes the form, which leaves nothing to inspect.
      if (!form.isVisible()) return;
      widthsAfter = widths(form);
      focus = form.focusWidget() ? form.focusWidget()->objectName() : QString();
      auto* label = Child<QLabel>(form, "lbReason");
      reason = label->isVisible() ? label->text() : QString();
      const QRect field = Child<QWidget>(form, c.Focus ? c.Focus : "edLBA")->geometry();
      // Beside means right of the field, with the label spanning the field's vertical centre.
      beside = label->geometry().left() > field.right() &&
               label->geometry().top() <= field.center().y() &&
               label->geometry().bottom() >= field.center().y();
      if (std::string(c.LBA) == "16777215") SaveScreenshot(form, "DefectsEditKernel_Refused");
    });
    // The last argument is the drive's last LBA, or -1 when none is known.
    const bool ok = TfrmDefectsEditKernel::Execute("Defect addition", FList.Get(), false,
                                                   item.Get(), c.LastLBA);
    EXPECT_EQ(ok, c.Focus == nullptr);
    LONGLONG first = 0, last = 0;
    item->get_LBA(&first);
    item->get_EndLBA(&last);
    if (c.Focus) {
      EXPECT_EQ(focus, QString::fromLatin1(c.Focus));
      EXPECT_EQ(reason, QString::fromLatin1(c.Reason));
      EXPECT_TRUE(beside);
      EXPECT_EQ(widthsAfter, widthsBefore);
      EXPECT_EQ(first, 7);
      EXPECT_EQ(last, 7);
    } else {
      EXPECT_EQ(first, std::stoll(c.LBA));
      // On acceptance, the end is first + count - 1.
      EXPECT_EQ(last, std::stoll(c.LBA) + std::stoll(c.Count) - 1);
    }
  }
}

TEST_F(RecordDialog, TrackBoxDisablesTheSectorAndSavesATrack) {
  // A CHS list, so the form shows cylinder, head and sector fields and offers the Track box.
  FList->put_Kind(DLK_CHS);
  ComPtr<IDefectListItem> item = AddItem(DIK_PCHS);
  item->put_Cylindr(5);
  item->put_Head(1);
  item->put_Sector(77);
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(Child<TDefNumberEdit>(form, "edSector")->text(), "77");
    EXPECT_EQ(Child<QLabel>(form, "lbSector")->text(), "Sector");
    auto* track = Child<QCheckBox>(form, "chbTrack");
    EXPECT_FALSE(track->isHidden());
    track->setChecked(true);
    EXPECT_FALSE(Child<TDefNumberEdit>(form, "edSector")->isEnabled());
    // The cylinder edit takes a fractional entry, which is stored rounded.
    Enter(form, "edCyl", "6.6");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmDefectsEditKernel::Execute("Defect editing", FList.Get(), true, item.Get()));
  LONG kind = -1, cylinder = 0, sector = -1;
  item->get_Kind(&kind);
  item->get_Cylindr(&cylinder);
  item->get_Sector(&sector);
  EXPECT_EQ(kind, DIK_TRACK);
  EXPECT_EQ(cylinder, 7);  // rounded
  // Saving as a track clears the sector from 77 to 0.
  EXPECT_EQ(sector, 0);
}

TEST_F(RecordDialog, ByteFromIndexDefectKeepsItsKind) {
  FList->put_Kind(DLK_BYTE_FROM_INDEX);
  ComPtr<IDefectListItem> item = AddItem(DIK_BYTE_FROM_INDEX);
  OnNextModal([](QDialog& form) {
    // In a byte-from-index list, the sector field is labelled as a byte offset.
    EXPECT_EQ(Child<QLabel>(form, "lbSector")->text(), "Byte From Index");
    Enter(form, "edSector", "4096");
    Click(form, "btOk");
  });
  ASSERT_TRUE(TfrmDefectsEditKernel::Execute("Defect editing", FList.Get(), false, item.Get()));
  LONG kind = -1, sector = 0;
  item->get_Kind(&kind);
  item->get_Sector(&sector);
  // The item stays byte-from-index and is not turned into a sector kind.
  EXPECT_EQ(kind, DIK_BYTE_FROM_INDEX);
  EXPECT_EQ(sector, 4096);
}

TEST_F(RecordDialog, AttributeValuesReachTheItemOnlyOnOk) {
  ComPtr<IDefectListAttr> attr;
  ASSERT_EQ(FList->AddAttr(BStr(u"Position"), VT_I4, &attr), S_OK);
  // With this option set, the two-element array below shows as the single number 1 234 567,
  // grouped with spaces.
  attr->put_Options(doArrayAsInt64);
  ComPtr<IDefectListAttr> flag;
  ASSERT_EQ(FList->AddAttr(BStr(u"Flag"), VT_BOOL, &flag), S_OK);
  ComPtr<IDefectListItem> item = AddItem(DIK_LBA);
  item->put_Attribs(
      0, OleVariant::ArrayOf({OleVariant(std::int32_t{1234567}), OleVariant(std::int32_t{0})}));

  // Cancel runs first, so the item's flag is still unset when Ok runs, and only the Ok pass may
  // change it.
  for (const char* button : {"btCancel", "btOk"}) {
    SCOPED_TRACE(button);
    OnNextModal([button](QDialog& form) {
      auto* lines = Child<QTreeWidget>(form, "lvAttribs");
      EXPECT_EQ(lines->topLevelItem(0)->text(0) + "=" + lines->topLevelItem(0)->text(1),
                "Position=1 234 567");
      // Edit stays disabled until a line is selected.
      EXPECT_FALSE(Child<QAction>(form, "actEdit")->isEnabled());
      lines->setCurrentItem(lines->topLevelItem(1));
      EXPECT_TRUE(Child<QAction>(form, "actEdit")->isEnabled());
      // The nested callback answers the attribute editor that actEdit opens, setting the flag to
      // true.
      OnNextModal([](QDialog& attrForm) {
        Child<QLineEdit>(attrForm, "edValue")->setText("TRUE");
        Click(attrForm, "OkButton");
      });
      Child<QAction>(form, "actEdit")->trigger();
      // The form's line shows the new value at once, before Ok or Cancel is pressed.
      EXPECT_EQ(lines->topLevelItem(1)->text(1), "true");
      SaveScreenshot(form, "DefectsEditKernel");
      Click(form, button);
    });
    const bool ok =
        TfrmDefectsEditKernel::Execute("Defect editing", FList.Get(), false, item.Get());
    OleVariant value;
    item->get_Attribs(1, value.Out());
    // The flag is VT_BOOL true only after Ok; after Cancel, the item kept no such value.
    EXPECT_EQ(value.Type() == VT_BOOL && value.boolVal == VARIANT_TRUE, ok);
  }
}

}  // namespace
