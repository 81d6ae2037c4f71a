// A single-line edit for one integer of a fixed width (BYTE, WORD, DWORD, QWORD), shown in
// decimal or as prefixed hexadecimal; a Dec/Hex button inside its right edge switches modes.
#pragma once

#include <QKeyCombination>
#include <QLineEdit>
#include <QToolButton>
#include <QValidator>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/ssFormat.h"

class QMenu;

enum TIntEditMode { iemDec = 0, iemHex = 1 };
enum TIntEditSize { iesBYTE = 0, iesWORD = 1, iesDWORD = 2, iesQWORD = 3 };

// Hexadecimal digits that hold a value of the size: 2, 4, 8, 16.
int HexDigitsOf(TIntEditSize size);
// The low bits of the value that the size holds, sign-extended when signed, else zero-extended;
// a QWORD keeps all 64 bits.
std::int64_t CutToSize(std::int64_t value, TIntEditSize size, bool isSigned);
// The value cut to the size as upper-case hexadecimal with exactly the size's digit count.
std::string IntToHexOfSize(std::int64_t value, TIntEditSize size);

class TNCustomIntEdit;

// The Dec/Hex button of an integer edit: owns its pop-up menu and its two glyphs.
class TSwitchButton : public QToolButton {
 public:
  // Raises when the owner is no integer edit.
  explicit TSwitchButton(QWidget* owner);

  void ShowMode(TIntEditMode mode);
  // Pops the menu up with its right edge at the button's lower right corner.
  void PopupMenu();
  QMenu* Menu() const { return FMenu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  TNCustomIntEdit* FEdit;
  QMenu* FMenu;
};

// The edit: keeps mode, size, signedness, prefix and the key that opens the switch menu. In
// hexadecimal mode unfilled digits show as '0': read the shown text with displayText().
class TNCustomIntEdit : public QLineEdit {
 public:
  using TNotifyEvent = std::function<void(TNCustomIntEdit& sender)>;

  explicit TNCustomIntEdit(QWidget* parent = nullptr);

  // Raises EConvertError when the text does not parse or, in decimal mode, lies outside what
  // the data size holds.
  std::int64_t Value() const;
  void SetValue(std::int64_t value);
  // The value as the size's hexadecimal digits, without prefix.
  std::string HexValue() const;
  // The hint of the switch button, or nothing when the text does not parse.
  std::optional<QString> ValueHint() const;

  TIntEditMode EditMode() const { return FEditMode; }
  void SetEditMode(TIntEditMode mode);
  TIntEditSize DataSize() const { return FDataSize; }
  void SetDataSize(TIntEditSize size);
  bool Signed() const { return FSigned; }
  void SetSigned(bool value) { FSigned = value; }
  const std::string& Prefix() const { return FPrefix; }
  void SetPrefix(const std::string& prefix);
  static constexpr QKeyCombination DefaultShortCut{Qt::AltModifier, Qt::Key_Down};
  QKeyCombination ShortCut() const { return FShortCut; }
  // An empty key at the very first assignment stands for the default, Alt+Down.
  void SetShortCut(QKeyCombination key);
  bool ShowButton() const { return !FButton->isHidden(); }
  void SetShowButton(bool value) { FButton->setVisible(value); }
  TSwitchButton* Button() const { return FButton; }

  TNotifyEvent OnStateChanged;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void RebuildMask();
  void StateChanged();
  bool CharAllowed(QChar ch) const;
  std::int64_t DecimalValue(const std::string& text) const;
  QValidator::State CheckDecimalText(const QString& text) const;

  TSwitchButton* FButton;
  QValidator* FDecimalValidator;
  TIntEditMode FEditMode = iemDec;
  TIntEditSize FDataSize = iesDWORD;
  bool FSigned = false;
  std::string FPrefix = "0x";
  QKeyCombination FShortCut = DefaultShortCut;
  bool FShortCutAssigned = false;
};

class TNIntEdit : public TNCustomIntEdit {
 public:
  using TNCustomIntEdit::TNCustomIntEdit;
};
