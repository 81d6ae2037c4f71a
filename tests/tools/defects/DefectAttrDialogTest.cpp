/*
 * Checks how the defect attribute editor turns typed text into a value of the attribute's type,
 * and that its dialog returns a value only once the text converts. Halves reads an array value
 * element by element, so two-part 64-bit values compare as lists of their parts.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "platform/com/Bstr.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/ufDefectsAttrEdit.h"

namespace {

// Arrays compare by their elements.
std::vector<std::int64_t> Halves(const OleVariant& value) {
  std::vector<std::int64_t> parts;
  // Both bounds are inclusive, so every element from the low to the high bound is read.
  for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
    parts.push_back(value.ArrayGet(i).ToInt64());
  return parts;
}

TEST(DefectAttrValue, TextBecomesAValueOfTheAttributesType) {
  const struct {
    std::int32_t type, options;
    const char* text;
    OleVariant value;
  } cases[] = {
      {VT_BOOL, 0, "TRUE", OleVariant(true)},           {VT_BOOL, 0, "yes", OleVariant(false)},
      {VT_I2, 0, "-17", OleVariant(std::int32_t{-17})}, {VT_R8, 0, "2.5", OleVariant(2.5)},
      {VT_BSTR, 0, "text", OleVariant(u"text")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const OleVariant value = AttrValueFromText(c.type, c.options, QString::fromUtf8(c.text));
    EXPECT_EQ(value, c.value);
  }
  // With doArrayAsInt64 one number is kept as two parts, low then high: -2 gives the low part -2
  // and the high part -1.
  EXPECT_EQ(Halves(AttrValueFromText(VT_I4, doArrayAsInt64, "-2")),
            (std::vector<std::int64_t>{-2, -1}));
  const OleVariant date =
      AttrValueFromText(VT_DATE, 0, QString::fromStdU16String(OleVariant::Date(45000.75).ToWide()));
  EXPECT_EQ(date.Type(), VT_DATE);
  // The text made from 45000.75 reads back as the whole day 45000.0.
  EXPECT_EQ(date.date, 45000.0);

  EXPECT_EQ(FailureOf([] { AttrValueFromText(VT_I4, 0, "1.5"); }),
            "'1.5' is not a valid integer value");
  // 2^32 is refused as integer text even where the value is kept in two parts.
  EXPECT_EQ(FailureOf([] { AttrValueFromText(VT_I4, doArrayAsInt64, "4294967296"); }),
            "'4294967296' is not a valid integer value");
  EXPECT_NE(FailureOf([] { AttrValueFromText(VT_DATE, 0, "no date"); }), "(no failure)");
}

TEST(DefectAttrDialog, ShowsTheValueAndKeepsItUntilTheTextConverts) {
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  ComPtr<IDefectListAttr> attr;
  ASSERT_EQ(list->AddAttr(BStr(u"Position"), VT_I4, &attr), S_OK);
  attr->put_Options(doArrayAsInt64);
  OleVariant value =
      OleVariant::ArrayOf({OleVariant(std::int32_t{0}), OleVariant(std::int32_t{1})});
  QString message;
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(Child<QLineEdit>(form, "edParamName")->text(), "Position");
    auto* edit = Child<QLineEdit>(form, "edValue");
    // The two parts {0, 1} show as 1 * 2^32 + 0 = 4294967296.
    EXPECT_EQ(edit->text(), "4294967296");
    edit->setText("x");
    AnswerMessage("mbOK", &message);
    Click(form, "OkButton");
    // Text that does not convert leaves the dialog open after its message.
    EXPECT_TRUE(form.isVisible());
    SaveScreenshot(form, "DefectsAttrEdit");
    edit->setText("-2");
    Click(form, "OkButton");
  });
  ASSERT_TRUE(TfrmDefectsAttrEdit::Execute("Position", attr.Get(), value));
  EXPECT_EQ(message, "'x' is not a valid integer value");
  EXPECT_EQ(Halves(value), (std::vector<std::int64_t>{-2, -1}));
}

}  // namespace
