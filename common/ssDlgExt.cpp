/*
 * Gives callers with 8-bit (UTF-8) texts the same message dialog as the wide routines, but with
 * English captions built into this unit instead of the string table, and with their own
 * button-width cache.
 */
#include "common/ssDlgExt.h"

namespace {

// The unit's own texts, by the numbers the wide build reads from the string table.
QString LoadAnsiDlgText(int id) {
  static const char* const kCaptions[] = {
      "Warning", "Error",   "Information", "Confirm",           "&Yes",        "&No",
      "OK",      "Cancel",  "&Help",       "No help available", "Help",        "&Abort",
      "&Retry",  "&Ignore", "&All",        "N&o to All",        "Yes to &All", "Full text"};
  // The ids run from 50000 in table order, so 50007 gives "Cancel"; any other id gives an empty
  // text.
  const int index = id - 50000;
  return index >= 0 && index < static_cast<int>(std::size(kCaptions))
             ? QString::fromLatin1(kCaptions[index])
             : QString();
}

std::array<int, kMsgDlgButtonCount> gAnsiButtonWidths{};
const TMessageDlgTexts kAnsiTexts{LoadAnsiDlgText, &gAnsiButtonWidths};

}  // namespace

int MessageDlgEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                 BYTE defaultButton, THelpEvent onHelp) {
  // Passing -1 for both coordinates centres the dialog over the main window, when there is one.
  return MessageDlgPosEx(message, dlgType, buttons, -1, -1, defaultButton, std::move(onHelp));
}

int MessageDlgPosEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons, int x,
                    int y, BYTE defaultButton, THelpEvent onHelp) {
  auto form = CreateMessageForm(QString::fromStdString(message), dlgType, buttons, defaultButton,
                                std::move(onHelp), kAnsiTexts);
  PlaceMessageForm(*form, x, y);
  return form->exec();
}
