/*
 * Drives a shown TNDateEdit through typing, validation, its drop-down TCalPopForm calendar and its
 * button, and checks the text, Date() and the calendar's state. MakeEdit gives each test an
 * active, focused window so that key clicks reach the edit, and Type clears the edit and types
 * from its first position. Calendar finds the open pop-up among the edit's children, and
 * FlushDeletes runs deferred deletions so that a closed calendar can be seen gone. The tests open
 * the calendar by key, by button or by DropDown, work it by keys or by mouse, and read the chosen
 * date back from the edit.
 */
#include "common/NDateEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QtTest/QTest>
#include <memory>

#include "common/NCalpop.h"
#include "tests/common/EditTestSupport.h"

namespace {

std::unique_ptr<TNDateEdit> MakeEdit() {
  auto edit = std::make_unique<TNDateEdit>();
  edit->setObjectName("edDate");
  edit->resize(120, 24);
  edit->show();
  edit->activateWindow();
  // Key clicks go to the active window, so the edit must be active before anything is typed.
  EXPECT_TRUE(QTest::qWaitForWindowActive(edit.get()));
  edit->setFocus();
  return edit;
}

void Type(TNDateEdit& edit, const char* digits) {
  edit.clear();
  // Clearing and then Home put the cursor on the first position, so the digits fill the mask from
  // its start.
  QTest::keyClick(&edit, Qt::Key_Home);
  QTest::keyClicks(&edit, digits);
}

TCalPopForm* Calendar(TNDateEdit& edit) {
  // The classes carry no meta-object of their own, so look by C++ type.
  for (QObject* child : edit.children())
    if (auto* form = dynamic_cast<TCalPopForm*>(child); form && form->isVisible()) return form;
  return nullptr;
}

// Deletes what was closed, so a freed calendar is gone.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// With cumCustom, 29 becomes 2029 and 30 becomes 1930, so the split lies between them. For the
// years tried, cumUp gives 20xx and cumDown gives 19xx, and a four-digit year is kept as typed.
TEST(NDateEdit, TwoDigitYearsFollowTheCenturyRule) {
  const struct {
    TCentryUpdateMode mode;
    const char* typed;
    const char* shown;
  } cases[] = {
      {cumCustom, "010229", "01/02/2029"}, {cumCustom, "010230", "01/02/1930"},
      {cumUp, "010230", "01/02/2030"},     {cumUp, "010299", "01/02/2099"},
      {cumDown, "010229", "01/02/1929"},   {cumCustom, "01021850", "01/02/1850"},
  };
  auto edit = MakeEdit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    edit->SetUpdateMode(c.mode);
    Type(*edit, c.typed);
    // ValidateEdit writes the two-digit year out in four digits, and the edit ends up unmodified.
    edit->ValidateEdit();
    EXPECT_EQ(edit->displayText(), c.shown);
    EXPECT_FALSE(edit->isModified());
    // Date() is compared with the shown text parsed in the same short format the display uses.
    EXPECT_EQ(DateFromDateTime(edit->Date()), QDate::fromString(c.shown, ShortDateFormat()));
  }
}

TEST(NDateEdit, EmptyIsValidAndBadDatesRaise) {
  auto edit = MakeEdit();
  // A Date of 0 stands for an empty edit, which counts as valid and passes ValidateEdit.
  edit->SetDate(0);
  EXPECT_TRUE(edit->IsEmpty());
  EXPECT_TRUE(edit->IsValid());
  EXPECT_EQ(edit->Date(), 0);
  EXPECT_NO_THROW(edit->ValidateEdit());

  for (const char* typed : {"310220", "1"}) {  // no such day; an incomplete year
    SCOPED_TRACE(typed);
    Type(*edit, typed);
    // For text that is no date, Date() gives 0 without raising; only ValidateEdit raises.
    EXPECT_EQ(edit->Date(), 0);
    try {
      edit->ValidateEdit();
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Некорректно введена дата");
    }
  }
}

TEST(NDateEdit, CalendarOpensOnTodayAndEscapeKeepsTheEdit) {
  auto edit = MakeEdit();
  edit->SetDate(0);
  QTest::keyClick(edit.get(), Qt::Key_Down);  // the default drop-down key
  QPointer<TCalPopForm> calendar = Calendar(*edit);
  ASSERT_TRUE(calendar);
  // An empty edit opens the calendar on the current day, and the pop-up lies at or below the
  // edit's bottom edge in global coordinates.
  EXPECT_EQ(calendar->CurrentDate(), QDate::currentDate());
  EXPECT_GE(calendar->y(), edit->mapToGlobal(QPoint(0, edit->height())).y());
  QTest::keyClick(calendar, Qt::Key_Escape);
  FlushDeletes();
  // Escape closes and frees the calendar, so once deferred deletes run the QPointer is null, and
  // the edit stays empty.
  EXPECT_FALSE(calendar);
  EXPECT_TRUE(edit->IsEmpty());

  // A read-only edit must not open the calendar, even when its button is clicked.
  edit->setReadOnly(true);
  edit->Button()->click();
  EXPECT_FALSE(Calendar(*edit));
}

// PageDown and PageUp move by a month, and day overflow carries forward: 31 January plus a month
// gives 3 March in 2023. Home and End move a year forward or back, with 29 February clamped to 28.
// Left moves one day and Down one week.
TEST(NDateEdit, CalendarKeysMoveTheDate) {
  const struct {
    QDate start;
    Qt::Key key;
    QDate end;
  } cases[] = {
      {QDate(2023, 1, 31), Qt::Key_PageDown, QDate(2023, 3, 3)},
      {QDate(2024, 3, 15), Qt::Key_PageUp, QDate(2024, 2, 15)},
      {QDate(2024, 1, 1), Qt::Key_PageUp, QDate(2023, 12, 1)},
      {QDate(2024, 2, 15), Qt::Key_Home, QDate(2025, 2, 15)},
      {QDate(2023, 3, 15), Qt::Key_Home, QDate(2024, 3, 15)},
      {QDate(2024, 2, 29), Qt::Key_End, QDate(2023, 2, 28)},
      {QDate(2024, 3, 1), Qt::Key_Left, QDate(2024, 2, 29)},
      {QDate(2024, 12, 28), Qt::Key_Down, QDate(2025, 1, 4)},
  };
  auto edit = MakeEdit();
  for (const auto& c : cases) {
    SCOPED_TRACE((c.start.toString(Qt::ISODate) + " " + QString::number(c.key)).toStdString());
    edit->SetDate(DateTimeFromDate(c.start));
    edit->DropDown();
    TCalPopForm* calendar = Calendar(*edit);
    ASSERT_TRUE(calendar);
    QTest::keyClick(calendar, c.key);
    EXPECT_EQ(calendar->CurrentDate(), c.end);
    // Return takes the calendar's date into the edit and closes the calendar.
    QTest::keyClick(calendar, Qt::Key_Return);
    FlushDeletes();
    EXPECT_EQ(DateFromDateTime(edit->Date()), c.end);
  }
}

TEST(NDateEdit, CalendarMouseChoosesADay) {
  auto edit = MakeEdit();
  edit->SetDate(DateTimeFromDate(QDate(2026, 12, 14)));
  edit->DropDown();
  TCalPopForm* calendar = Calendar(*edit);
  ASSERT_TRUE(calendar);
  // December 2026 begins on a Tuesday: the 1st is cell 3, the 14th the second cell of row 3.
  EXPECT_EQ(calendar->CellDay(1), 0);
  EXPECT_EQ(calendar->CellDay(3), 1);
  EXPECT_EQ(calendar->CellDay(16), 14);
  SaveScreenshot(*calendar, "CalPopForm");

  // The next-month box keeps the day, turning the 14th of December into the 14th of January. A
  // click on a blank cell leaves the calendar open.
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->NextMonthBox().center());
  EXPECT_EQ(calendar->CurrentDate(), QDate(2027, 1, 14));
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->CellRect(1).center());  // blank
  EXPECT_TRUE(Calendar(*edit));

  // Day d sits in cell d + dayOfWeek(1st) % 7. For a month that begins on a Tuesday (2), the 14th
  // is in cell 16, as checked above. Sunday gives 7 % 7 = 0, so weeks begin on Sunday.
  const int fifth = 5 + QDate(2027, 1, 1).dayOfWeek() % 7;
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->CellRect(fifth).center());
  FlushDeletes();
  EXPECT_FALSE(Calendar(*edit));
  // Picking a day closes the calendar and writes the date in the short day/month/year form.
  EXPECT_EQ(edit->displayText(), "05/01/2027");
}

TEST(NDateEdit, ButtonSitsInsideTheRightEdgeAndNeedsADateEdit) {
  auto edit = MakeEdit();
  edit->SetDate(DateTimeFromDate(QDate(2026, 12, 14)));
  const QRect button = edit->Button()->geometry();
  EXPECT_EQ(button.width(), button.height());
  // The square button ends within 4 pixels of the edit's right edge and never takes focus.
  EXPECT_GE(button.right(), edit->width() - 4);
  EXPECT_EQ(edit->Button()->focusPolicy(), Qt::NoFocus);
  SaveScreenshot(*edit, "NDateEdit");

  QWidget owner;
  try {
    // TDateButton raises from its constructor when its owner is not a date edit.
    TDateButton orphan(&owner);
    ADD_FAILURE() << "created";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid owner of \"TDateButton\"");
  }
}

}  // namespace
