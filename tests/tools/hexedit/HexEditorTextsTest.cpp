/*
 * Tests the numbered text table of the hex editor and its named accessors, including the fallback
 * for a number with no text. Also tests the paste-as-text dialog. OnNextModal queues a callback
 * that works the dialog once it runs modally, and ExecutePasteAsText copies the dialog's choices
 * back into the settings only on OK.
 */
#include "tools/hexedit/uHexEditorTexts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/hexedit/ufPasteAsText.h"

namespace {

TEST(HexEditorTexts, ComeFromTheServersOwnTable) {
  // Looking up a number and calling a named accessor read from the same table.
  EXPECT_EQ(LoadHexEditorText(45000), u"Cancel");
  EXPECT_EQ(hetLoadingPercent(), u"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0430 %d%%");
  EXPECT_EQ(LoadHexEditorText(45123), u"Do You realy want to delete expression \"%s\"");
  EXPECT_EQ(hetFileFilter(),
            u"Module file (*.rpm)|*.rpm|Binary file (*.bin)|*.bin|Any file (*.*)|*.*");
  EXPECT_EQ(hetZoomOut(), u"Zoom out");
  EXPECT_EQ(HELngSearch(), u"Search");
  // A negative number gives an empty text.
  EXPECT_EQ(LoadHexEditorText(-1), u"");
  // A number without a text gives the system's message instead of failing.
  const std::u16string missing = LoadHexEditorText(44999);
  EXPECT_FALSE(missing.empty());
  EXPECT_NE(missing, LoadHexEditorText(45000));
}

// The binary mode loaded from the settings enables the separator field and its label, and
// switching to text disables both.
TEST(PasteAsTextDialog, BinaryModeEnablesTheSeparator) {
  TPasteAsTextData settings;
  settings.Mode = 1;
  settings.Separator = u" ";
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Paste as text");
    auto* binary = Child<QRadioButton>(dialog, "rbBinary");
    auto* separator = Child<QLineEdit>(dialog, "edSeparator");
    EXPECT_TRUE(binary->isChecked());
    EXPECT_TRUE(separator->isEnabled());
    EXPECT_TRUE(Child<QLabel>(dialog, "lbSeparator")->isEnabled());
    SaveScreenshot(dialog, "PasteAsText");
    Child<QRadioButton>(dialog, "rbText")->setChecked(true);
    EXPECT_FALSE(separator->isEnabled());
    EXPECT_FALSE(Child<QLabel>(dialog, "lbSeparator")->isEnabled());
    separator->setText(QString(40, QLatin1Char(',')));
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(ExecutePasteAsText(settings));
  EXPECT_EQ(settings.Mode, 0);
  // The 40 commas typed into the dialog come back cut to 32 characters.
  EXPECT_EQ(settings.Separator, std::u16string(32, u','));

  OnNextModal([](QDialog& dialog) {
    Child<QRadioButton>(dialog, "rbBinary")->setChecked(true);
    Click(dialog, "btCancel");
  });
  // Cancel returns false and leaves the settings as the previous OK left them, even though binary
  // was chosen.
  EXPECT_FALSE(ExecutePasteAsText(settings));
  EXPECT_EQ(settings.Mode, 0);
}

}  // namespace
