// The tools server's message dialog: a modal window built at run time from a message, a dialog
// type and a set of buttons, with the caller's choice of default button and a Help button that
// calls the caller back. Captions and button texts are read from the module's own string
// table (ssDlgExtW.txt), so that they are localised with the rest.
//
// A message that names a user's text may be longer than any screen (a folder name of thousands
// of characters): a word wider than a line loses its middle to an ellipsis, and a text taller
// than half the screen keeps its first and last lines. The whole text stays reachable: under
// "Full text" in the dialog, and on the clipboard with Ctrl+C.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/Types.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

enum TMsgDlgType : BYTE {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtConfirmation = 3,
  mtCustom = 4,
};

// The buttons, in the order they are created, left to right.
enum TMsgDlgBtn : BYTE {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
};
constexpr int kMsgDlgButtonCount = mbHelp + 1;

// A set of buttons: bit n stands for button n.
using TMsgDlgButtons = WORD;
constexpr TMsgDlgButtons MsgDlgBtn(TMsgDlgBtn button) {
  return static_cast<TMsgDlgButtons>(1u << button);
}

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;

// Called with the dialog as sender when Help is pressed; the dialog stays open.
using THelpEvent = std::function<void(QObject* sender)>;

// Where a build of the dialog takes its captions (by string number, 50000 to 50017) and keeps
// the widths of its button captions once measured (0: not yet).
struct TMessageDlgTexts {
  QString (*load)(int id);
  std::array<int, kMsgDlgButtonCount>* buttonWidths;
};

// The dialog window; its layout values are kept for the check box added under the text.
class TMessageForm : public QDialog {
 public:
  TMessageForm(BYTE defaultButton, THelpEvent onHelp);

  // Adds the check box under the button row, widening the dialog when its caption needs it.
  void AddCheckBox(const QString& caption, bool checked);
  QCheckBox* CheckBox() const { return FCheckBox; }
  // The message as the caller gave it, also where the dialog shows it shortened.
  const QString& FullText() const { return FFullText; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend std::unique_ptr<TMessageForm> CreateMessageForm(const QString&, TMsgDlgType,
                                                         TMsgDlgButtons, BYTE, THelpEvent,
                                                         const TMessageDlgTexts&);
  // Offers the full text under the rest of the dialog, for a message shown shortened.
  void AddFullTextPart(const QString& caption);
  // Places the full-text part under what is above it and keeps the grown dialog on its screen.
  void LayOutFullTextPart();

  BYTE FDefaultButton;
  THelpEvent FOnHelp;
  QString FFullText;
  int FHorzMargin = 0;
  int FVertMargin = 0;
  int FVertSpacing = 0;
  int FButtonRowBottom = 0;
  int FHeightAboveFullText = 0;  // the dialog's height without its full-text part
  QPushButton* FCancelButton = nullptr;
  QCheckBox* FCheckBox = nullptr;
  QToolButton* FFullTextButton = nullptr;
  QPlainTextEdit* FFullTextView = nullptr;
};

// Builds the dialog with the texts of one build, centred on the screen; not shown yet.
std::unique_ptr<TMessageForm> CreateMessageForm(const QString& message, TMsgDlgType dlgType,
                                                TMsgDlgButtons buttons, BYTE defaultButton,
                                                THelpEvent onHelp, const TMessageDlgTexts& texts);
// Places the dialog: x, y of 0 or more set its left and top edge; both negative centre it over
// the main window, when one is shown.
void PlaceMessageForm(TMessageForm& form, int x, int y);

// The texts of this unit in the module's own string table; a failed read gives its message.
std::u16string LoadDlgStringW(int id);

std::unique_ptr<TMessageForm> CreateMessageDialogW(const std::u16string& message,
                                                   TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                                   BYTE defaultButton, THelpEvent onHelp = {});

int MessageDlgW(const std::u16string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                BYTE defaultButton, THelpEvent onHelp = {});
int MessageDlgPosW(const std::u16string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                   int x, int y, BYTE defaultButton, THelpEvent onHelp = {});
// As MessageDlgW, with a check box under the text that starts as `checked` and whose final
// state comes back in it, whichever button closed the dialog.
int MessageDlgCheckW(const std::u16string& message, const std::u16string& checkCaption,
                     TMsgDlgType dlgType, TMsgDlgButtons buttons, bool& checked, BYTE defaultButton,
                     THelpEvent onHelp = {});
int MessageDlgCheckPosW(const std::u16string& message, const std::u16string& checkCaption,
                        TMsgDlgType dlgType, TMsgDlgButtons buttons, int x, int y, bool& checked,
                        BYTE defaultButton, THelpEvent onHelp = {});
