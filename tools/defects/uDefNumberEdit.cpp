#include "tools/defects/uDefNumberEdit.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/ExceptionW.h"
#include "common/ssDlgExtW.h"
#include "platform/win32/Exceptions.h"

namespace {

std::optional<std::int64_t> WholeNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::int64_t ToInt64(double value, const QString& text) {
  // Beyond the 64-bit range a conversion has no meaning.
  if (!(value >= -0x1p63 && value < 0x1p63))
    throw Exception("'" + text.toStdString() + "' is out of the integer range");
  return static_cast<std::int64_t>(value);
}

}  // namespace

TDefNumberEdit::TDefNumberEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(name));
  setAlignment(Qt::AlignRight);
  SetValue(0);
}

double TDefNumberEdit::Value() const {
  bool ok = false;
  const double value = text().trimmed().toDouble(&ok);
  if (!ok) throw Exception("'" + text().toStdString() + "' is not a valid floating point value");
  return value;
}

std::int64_t TDefNumberEdit::Truncated() const {
  if (const auto whole = WholeNumber(text().trimmed().toStdString())) return *whole;
  return ToInt64(std::trunc(Value()), text());
}

std::int64_t TDefNumberEdit::Rounded() const {
  if (const auto whole = WholeNumber(text().trimmed().toStdString())) return *whole;
  return ToInt64(std::round(Value()), text());
}

void TDefNumberEdit::SetValue(std::int64_t value) { setText(QString::number(value)); }

bool CheckNumberEdits(std::initializer_list<TDefNumberEdit*> edits) {
  for (TDefNumberEdit* edit : edits) {
    try {
      edit->Truncated();
    } catch (const std::exception& e) {
      MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), 0);
      edit->setFocus();
      return false;
    }
  }
  return true;
}
