// The script editor's settings: defaults, the element texts, storing, applying, the dialog.
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "tests/support/FailureOf.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ssHEditParamsForm.h"

namespace {

// Load and Store keep every value under this section, keyed by element or option name.
constexpr char kSection[] = "Script Edit Settings";

// Colors is indexed by the element's enum value cast to int.
const TElementColor& ColorOf(const THEditParams& p, THEditElement e) {
  return p.Colors[static_cast<int>(e)];
}

// Each element is stored as "fore, back, style" text, and colours are written by their cl names
// where one exists.
TEST(HEditParams, AnEmptyStoreLoadsTheDefaultsAndStoresThemAsColourTexts) {
  TSettingsInDocument store;
  THEditParams params(kSection, hlVB);
  params.Load(*store.Settings);
  EXPECT_EQ(ColorOf(params, THEditElement::Comment), (TElementColor{clOlive, clWindow, 2}));
  EXPECT_EQ(params.FontName, "Courier New");
  EXPECT_EQ(params.FontSize, 10);
  EXPECT_EQ(params.TabStops, 3);
  params.Store(*store.Settings);
  EXPECT_EQ(store.Text(kSection, "Number"), "clNavy, clWindow, 0");
  EXPECT_EQ(store.Text(kSection, "Comment"), "clOlive, clWindow, 2");
  EXPECT_EQ(store.Text(kSection, "Marked block"), "clBlack, clSilver, 0");
  EXPECT_EQ(store.Text(kSection, "BackColor"), "clWindow");
}

// Every case uses its own store so that no earlier write leaks into it. Empty parts keep Comment's
// defaults {clOlive, clWindow, 2}: ",,1" keeps both colours and takes style 1, while "$00123456"
// is read as 0x123456.
TEST(HEditParams, ElementTextsKeepTheDefaultsOfEmptyParts) {
  const struct {
    const char* text;
    TElementColor expected;
  } cases[] = {
      {"clRed", {clRed, clWindow, 2}},
      {",,1", {clOlive, clWindow, 1}},
      {"$00123456, clAqua, 4", {0x123456, clAqua, 4}},
  };
  for (const auto& c : cases) {
    TSettingsInDocument store;
    store.Write(kSection, "Comment", c.text);
    THEditParams params(kSection, hlVB);
    params.Load(*store.Settings);
    EXPECT_EQ(ColorOf(params, THEditElement::Comment), c.expected) << c.text;
  }
  EXPECT_EQ(ColorToString(0x123456), "$00123456");
  EXPECT_EQ(StringToColor("clnavy"), clNavy);
  EXPECT_EQ(StringToColor("nonsense"), std::nullopt);
}

// Reserved's style "x" is not an integer, so Load throws. FontName was set to "Mono" in the same
// store but stays "Courier New", and Reserved keeps its defaults: a failed load changes nothing.
TEST(HEditParams, AMalformedStyleFailsTheLoadAndChangesNothing) {
  TSettingsInDocument store;
  store.Write(kSection, "FontName", "Mono");
  store.Write(kSection, "Reserved", "clRed, clWindow, x");
  THEditParams params(kSection, hlVB);
  EXPECT_NE(FailureOf([&] { params.Load(*store.Settings); }).find("not a valid integer"),
            std::string::npos);
  EXPECT_EQ(params.FontName, "Courier New");
  EXPECT_EQ(ColorOf(params, THEditElement::Reserved), (TElementColor{clWindowText, clWindow, 1}));
}

// ApplyTo carries the tab stops and each element's colours into the editor's highlighter. Style 1
// on Strings shows up as a bold font.
TEST(HEditParams, ApplyToColoursTheEditorsElements) {
  THEditParams params(kSection, hlVB);
  params.Colors[static_cast<int>(THEditElement::Strings)] = {clRed, clYellow, 1};
  params.TabStops = 5;
  TRAHLEditor editor;
  editor.SetLinesText("Dim s ' note\r\ns = \"text\" & 12\r\n");
  params.ApplyTo(editor);
  EXPECT_EQ(editor.tabWidth(), 5);
  TVBHighlighter& lexer = editor.Highlighter();
  const int strings = StyleOf(THEditElement::Strings);
  EXPECT_EQ(lexer.color(strings), QColor(255, 0, 0));
  EXPECT_EQ(lexer.paper(strings), QColor(255, 255, 0));
  EXPECT_TRUE(lexer.font(strings).bold());
  // The text is styled element by element.
  editor.resize(400, 200);
  editor.show();
  QApplication::processEvents();
  // styleAt turns a line and index into a document position and returns the lexer style there.
  auto styleAt = [&](int line, int index) {
    return static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                                 editor.positionFromLineIndex(line, index)));
  };
  // In "Dim s ' note", index 0 is in Dim, index 4 is s and index 7 is inside the comment. In the
  // second line, index 5 is inside "text" and index 13 is the 1 of 12.
  EXPECT_EQ(styleAt(0, 0), StyleOf(THEditElement::Reserved));
  EXPECT_EQ(styleAt(0, 4), StyleOf(THEditElement::Declaration));
  EXPECT_EQ(styleAt(0, 7), StyleOf(THEditElement::Comment));
  EXPECT_EQ(styleAt(1, 5), strings);
  EXPECT_EQ(styleAt(1, 13), StyleOf(THEditElement::Number));
}

TEST(AdmHEditParamsForm, RightMarginColourTakenFromTheGridIsStoredOnOk) {
  THEditParams params(kSection, hlVB);
  TAdmHEditParamsForm form(params);
  form.show();
  form.ChooseElement(TAdmHEditParamsForm::leRightMargin);
  auto* grid = form.findChild<TColorGrid*>("ColorGrid");
  ASSERT_NE(grid, nullptr);
  // Cell 9 (second row, second column) is red.
  QTest::mouseClick(grid, Qt::LeftButton, {},
                    QPoint(grid->width() / 4 + 5, grid->height() / 2 - 5 + grid->height() / 4));
  // The colour read from the form must be the palette entry at the grid's foreground index, the
  // cell the click chose.
  EXPECT_EQ(form.Result().RightMarginColor, TColorGrid::Colors()[grid->ForegroundIndex()]);
  // A style box changes the chosen element only.
  form.ChooseElement(TAdmHEditParamsForm::leFirstKind);  // Comment
  form.findChild<QCheckBox*>("cbBold")->click();
  EXPECT_EQ(form.Result().Colors[static_cast<int>(THEditElement::Comment)].Style, 3);
  form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  SaveScreenshot(form, "HEditParamsColors");

  // The result is stored as text and compared with ColorToString, and it must differ from the
  // default clSilver.
  TSettingsInDocument store;
  THEditParams result = form.Result();
  result.Store(*store.Settings);
  EXPECT_EQ(store.Text(kSection, "RightMarginColor"), ColorToString(result.RightMarginColor));
  EXPECT_NE(result.RightMarginColor, clSilver);
}

// The refusal message is answered by a nested hook registered before the click. Cancel makes
// Execute return false and leaves `params.AutoIndent` true.
TEST(AdmHEditParamsForm, TheFixedOptionsStayCheckedAndCancelChangesNothing) {
  THEditParams params(kSection, hlVB);
  WhenModal([](QWidget* modal) {
    auto* form = dynamic_cast<TAdmHEditParamsForm*>(modal);
    ASSERT_NE(form, nullptr);
    auto* undo = form->findChild<QCheckBox*>("cbUndoAfterSave");
    WhenModal([](QWidget* message) { message->close(); });  // the refusal
    undo->click();
    EXPECT_TRUE(undo->isChecked());
    form->findChild<QCheckBox*>("cbAutoIndent")->click();
    SaveScreenshot(*form, "HEditParamsEditor");
    form->findChild<QPushButton*>("btCancel")->click();
  });
  EXPECT_FALSE(TAdmHEditParamsForm::Execute(params));
  EXPECT_TRUE(params.AutoIndent);
}

}  // namespace
