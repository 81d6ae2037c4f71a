/*
 * Tests for the helpers that put OK, Cancel and an optional Help button on a dialog. AddOkCancel
 * builds a layout row of its own. MakeOkCancel returns no row, and its buttons are wired to the
 * dialog's accept and reject.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "common/ssDialogButtons.h"

TEST(DialogButtons, RowHoldsOkCancelAndHelpInThatOrder) {
  QDialog dialog;
  // The options name the OK text, ask for a Help button and turn off OK as the default; the Cancel
  // caption is passed separately.
  const TDialogButtons buttons =
      AddOkCancel(dialog, "Abbrechen", {.OkText = "Ok", .Help = true, .OkIsDefault = false});
  ASSERT_NE(buttons.Help, nullptr);
  EXPECT_EQ(buttons.Ok->objectName(), "btOk");
  EXPECT_EQ(buttons.Ok->text(), "Ok");
  EXPECT_FALSE(buttons.Ok->isDefault());
  EXPECT_EQ(buttons.Cancel->objectName(), "btCancel");
  EXPECT_EQ(buttons.Cancel->text(), "Abbrechen");
  EXPECT_EQ(buttons.Help->objectName(), "btHelp");
  EXPECT_EQ(buttons.Help->text(), "Help");
  // Index 0 is the stretch that pushes the buttons to the right, so the buttons start at index 1.
  ASSERT_EQ(buttons.Row->count(), 4);  // the stretch, then the buttons
  EXPECT_EQ(buttons.Row->itemAt(1)->widget(), buttons.Ok);
  EXPECT_EQ(buttons.Row->itemAt(2)->widget(), buttons.Cancel);
  EXPECT_EQ(buttons.Row->itemAt(3)->widget(), buttons.Help);
  delete buttons.Row;
}

TEST(DialogButtons, OkIsTheDefaultAndAcceptsCancelRejects) {
  QDialog dialog;
  const TDialogButtons buttons = MakeOkCancel(dialog, "Cancel");
  EXPECT_EQ(buttons.Row, nullptr);
  EXPECT_EQ(buttons.Help, nullptr);
  EXPECT_EQ(buttons.Ok->text(), "OK");
  EXPECT_TRUE(buttons.Ok->isDefault());
  // The dialog is never shown, yet clicking OK still sets its result through accept, and Cancel
  // sets it through reject.
  buttons.Ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  buttons.Cancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
