/*
 * Converts a defect attribute's value between a COM Variant and the text a user edits, and wraps
 * that in a one-field dialog. A value whose options carry doArrayAsInt64 is a two-element array of
 * 32-bit halves, read as one 64-bit number. Any other value goes through the Variant's display
 * form and is parsed back according to the attribute's VARTYPE. The dialog reads the type and
 * options from the attribute once, when it is built. On OK it parses the text; a parse error is
 * shown and the dialog stays open, so Execute returns a value only after a successful conversion.
 */
#include "tools/defects/ufDefectsAttrEdit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"

// A value that is not an array goes straight to VarToInt64. Each half is cast to uint32 to drop
// its sign, and an Empty or Null half counts as 0. Example: low 5, high 1 gives 1<<32 | 5 =
// 4294967301; low -1, high -1 gives -1.
std::int64_t AttrInt64(const VARIANT& value) {
  const OleVariant array(value);
  if (!array.IsArray()) return VarToInt64(value);
  const auto half = [&](LONG index) -> std::uint64_t {
    // Indexes count from the array's own lower bound, so arrays with any base are read the same
    // way.
    const OleVariant part = array.ArrayGet(array.ArrayLowBound() + index);
    return part.IsEmpty() || part.IsNull() ? 0 : static_cast<std::uint32_t>(part.ToInt64());
  };
  return static_cast<std::int64_t>(half(1) << 32 | half(0));
}

namespace {

// The whole trimmed text must be digits: empty text, trailing characters (ptr != end), a leading
// '+' or a value out of int32 range all throw. Example: " 42 " gives 42; "42x" throws.
std::int32_t TextToInt(const QString& text) {
  const std::string digits = text.trimmed().toStdString();
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || ec != std::errc() || ptr != end)
    throw Exception("'" + text.toStdString() + "' is not a valid integer value");
  return value;
}

double TextToFloat(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) throw Exception("'" + text.toStdString() + "' is not a valid floating point value");
  return value;
}

}  // namespace

QString AttrValueText(std::int32_t options, const VARIANT& value) {
  if ((options & doArrayAsInt64) != 0) return QString::number(AttrInt64(value));
  return QString::fromStdU16String(VarToDisplayW(value));
}

OleVariant AttrValueFromText(std::int32_t attrType, std::int32_t options, const QString& text) {
  if ((options & doArrayAsInt64) != 0) {
    // The 32-bit number is sign-extended, so "-2" is stored as low -2 and high -1, which AttrInt64
    // reads back as -2.
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(TextToInt(text)));
    return OleVariant::ArrayOf({OleVariant(static_cast<std::int32_t>(bits)),
                                OleVariant(static_cast<std::int32_t>(bits >> 32))});
  }
  switch (attrType) {
    case VT_I2:
    // VT_I2 also gets a 32-bit integer Variant; no narrowing is done here.
    case VT_I4: return OleVariant(TextToInt(text));
    case VT_R4:
    case VT_R8:
    // Currency attributes also take a double parsed from the text.
    case VT_CY: return OleVariant(TextToFloat(text));
    case VT_DATE: {
      // The string's own Variant conversion parses the date; trunc drops the time-of-day fraction,
      // so 2.75 becomes 2.
      const OleVariant date = OleVariant(text.toStdU16String()).ChangeType(VT_DATE);
      return OleVariant::Date(std::trunc(date.date));
    }
    // Only "true", in any letter case, gives true; "1" or "yes" give false.
    case VT_BOOL: return OleVariant(text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
    default: return OleVariant(text.toStdU16String());
  }
}

TfrmDefectsAttrEdit::TfrmDefectsAttrEdit(const QString& name, IDefectListAttr* attr,
                                         const VARIANT& value)
    : TAncCommonWForm(MainForm()) {
  // OleCheck throws on a failed call, so a broken attribute stops the constructor before any
  // widget exists.
  LONG attrType = 0, options = 0;
  OleCheck(attr->get_AttrType(&attrType));
  OleCheck(attr->get_Options(&options));
  FAttrType = attrType;
  FOptions = options;
  setObjectName(QStringLiteral("frmDefectsAttrEdit"));
  setWindowTitle(name);
  FedParamName = new QLineEdit(name, this);
  FedParamName->setObjectName(QStringLiteral("edParamName"));
  FedParamName->setReadOnly(true);
  FedValue = new QLineEdit(AttrValueText(FOptions, value), this);
  FedValue->setObjectName(QStringLiteral("edValue"));
  const TDialogButtons buttons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  buttons.Ok->setObjectName(QStringLiteral("OkButton"));
  buttons.Cancel->setObjectName(QStringLiteral("CancelButton"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FedParamName);
  layout->addWidget(FedValue);
  layout->addLayout(buttons.Row);
  setMinimumWidth(300);
}

bool TfrmDefectsAttrEdit::Execute(const QString& name, IDefectListAttr* attr, OleVariant& value) {
  TfrmDefectsAttrEdit form(name, attr, value);
  if (form.exec() != QDialog::Accepted) return false;
  value = form.NewValue();
  return true;
}

void TfrmDefectsAttrEdit::accept() {
  try {
    // Parsing happens here so a bad text never closes the dialog; FNewValue changes only when the
    // conversion succeeds.
    FNewValue = AttrValueFromText(FAttrType, FOptions, FedValue->text());
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), 0);
    FedValue->setFocus();
    return;
  }
  TAncCommonWForm::accept();
}
