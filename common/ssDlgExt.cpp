#include "common/ssDlgExt.h"

namespace {

// The unit's own texts, by the numbers the wide build reads from the string table.
QString LoadDlgText(int id) {
  static const char* const kTexts[] = {
      "Warning", "Error",   "Information", "Confirm",           "&Yes",       "&No",
      "OK",      "Cancel",  "&Help",       "No help available", "Help",       "&Abort",
      "&Retry",  "&Ignore", "&All",        "N&o to All",        "Yes to &All"};
  const int index = id - 50000;
  return index >= 0 && index < static_cast<int>(std::size(kTexts))
             ? QString::fromLatin1(kTexts[index])
             : QString();
}

std::array<int, kMsgDlgButtonCount> gButtonWidths{};
const TMessageDlgTexts kTexts{LoadDlgText, &gButtonWidths};

}  // namespace

int MessageDlgEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                 BYTE defaultButton, THelpEvent onHelp) {
  return MessageDlgPosEx(message, dlgType, buttons, -1, -1, defaultButton, std::move(onHelp));
}

int MessageDlgPosEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons, int x,
                    int y, BYTE defaultButton, THelpEvent onHelp) {
  auto form = CreateMessageForm(QString::fromStdString(message), dlgType, buttons, defaultButton,
                                std::move(onHelp), kTexts);
  PlaceMessageForm(*form, x, y);
  return form->exec();
}
