/*
 * Builds and runs the program's message box. CreateMessageForm measures the message, icon, title
 * and buttons in dialog units derived from the form's font, gives the dialog a fixed size and
 * places each child by hand, with no layout manager. A message taller than half the screen, or
 * holding a word wider than the screen, is shown shortened, and a collapsible full-text part then
 * shows it whole. After that the caller may place the form with PlaceMessageForm and add a check
 * box with AddCheckBox, then run exec. Captions come through a TMessageDlgTexts, whose
 * button-width cache is filled once per text set and kept for later dialogs.
 */
#include "common/ssDlgExtW.h"
#include "common/AncCommon.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cstdint>

#include "common/ssGraphics.h"
#include "common/uCommonLang.h"

namespace {

// Captions of the dialog types and the buttons in the string table.
constexpr int kCaptionIds[] = {50000, 50001, 50002, 50003};
// Indexed by the TMsgDlgBtn value, as are kButtonNames and kButtonResults. The help entry's result
// is not used, because its button calls the help event instead.
constexpr int kButtonCaptionIds[kMsgDlgButtonCount] = {50004, 50005, 50006, 50007, 50011, 50012,
                                                       50013, 50014, 50015, 50016, 50008};
constexpr const char* kButtonNames[kMsgDlgButtonCount] = {
    "mbYes",    "mbNo",  "mbOK",      "mbCancel",   "mbAbort", "mbRetry",
    "mbIgnore", "mbAll", "mbNoToAll", "mbYesToAll", "mbHelp"};
constexpr int kButtonResults[kMsgDlgButtonCount] = {
    mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
// The caption of the part that shows a shortened message whole.
constexpr int kFullTextCaptionId = 50017;
constexpr int kIconSize = 32;
// What a title bar takes besides the title: the window's icon and its buttons.
constexpr int kTitleBarExtra = 120;
// What the window manager's frame takes of the screen's width, both sides together.
constexpr int kFrameAllowance = 16;
// The lines the full-text part shows at most; it scrolls through the rest.
constexpr int kFullTextLines = 8;

// a * b / c, rounded to the nearest integer (halves away from zero).
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so it cannot overflow an int. For example, MulDiv(4, 15, 8) is
  // (60 + 4) / 8 = 8, where plain division would give 7.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QStyle::StandardPixmap IconOf(TMsgDlgType dlgType) {
  switch (dlgType) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxQuestion;
  }
}

// Only types before mtCustom get an icon; CreateMessageForm also takes their title from
// kCaptionIds by the type's value.
bool HasIcon(TMsgDlgType dlgType) { return dlgType < mtCustom; }

bool Has(TMsgDlgButtons buttons, TMsgDlgBtn button) { return buttons & MsgDlgBtn(button); }

// The window the dialogs are centred over: the visible main window, when there is one.
QRect ScreenRect() {
  // Uses the primary screen's geometry, or a fixed 1024 by 768 rectangle when no screen is known;
  // the dialog's sizes and first position are taken from it.
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The text with each word wider than `widestWord` shortened in its middle to an ellipsis, to the
// line width: such a word cannot wrap and would make the dialog wider than the screen. A word
// that fits the screen stays whole, the dialog widening to it.
QString ElideLongWords(const QString& text, const QFontMetrics& metrics, int widestWord,
                       int lineWidth) {
  QString fitted;
  fitted.reserve(text.size());
  qsizetype wordStart = 0;
  // Appends the text from wordStart up to end, elided in its middle to lineWidth when it is wider
  // than widestWord.
  const auto takeWord = [&](qsizetype end) {
    const QString word = text.mid(wordStart, end - wordStart);
    fitted += metrics.horizontalAdvance(word) > widestWord
                  ? metrics.elidedText(word, Qt::ElideMiddle, lineWidth)
                  : word;
  };
  // Each whitespace character ends a word and is copied unchanged, so runs of spaces and line
  // breaks survive; the last word is taken after the loop.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text[i].isSpace()) continue;
    takeWord(i);
    fitted += text[i];
    wordStart = i + 1;
  }
  takeWord(text.size());
  return fitted;
}

// The lines the text wraps into at the width, breaking between words as the label does.
QStringList WrappedLines(const QString& text, const QFont& font, int lineWidth) {
  QStringList lines;
  QTextOption wrapping;
  wrapping.setWrapMode(QTextOption::WordWrap);
  // Each '\n' starts a paragraph that is laid out on its own, just as the label breaks lines
  // there.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    const qsizetype before = lines.size();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(lineWidth);
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // A paragraph that yields no line, such as an empty one between two line breaks, still counts
    // as one line.
    if (lines.size() == before) lines << QString();
  }
  return lines;
}

// The room of the message on the screen.
struct TMessageRoom {
  int LineWidth;  // where the text wraps
  // Words wider than this are elided.
  int WidestWord;
  // The line count above which the message is cut down to its first and last lines.
  int MostLines;
};

// The message as the dialog shows it: no word wider than the screen, and when it needs more
// lines than the room has, its first and last lines around an ellipsis, where a question's start
// and its end (the part that asks) stand.
QString FittedMessage(const QString& message, const QFont& font, const TMessageRoom& room) {
  const QFontMetrics metrics(font);
  const QString narrow = ElideLongWords(message, metrics, room.WidestWord, room.LineWidth);
  const QStringList lines = WrappedLines(narrow, font, room.LineWidth);
  const int maxLines = room.MostLines;
  if (lines.size() <= maxLines) return narrow;
  const qsizetype kept = std::max(maxLines - 1, 2);
  const qsizetype head = (kept + 1) / 2;
  QStringList shown = lines.mid(0, head);
  shown << QStringLiteral("\u2026");
  shown << lines.mid(lines.size() - (kept - head));
  // Wrapped lines end in the space they broke at; it is dropped before the lines are joined with
  // explicit breaks.
  for (QString& line : shown) {
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  }
  return shown.join(QLatin1Char('\n'));
}

}  // namespace

// The frame has no minimize or maximize button and asks for a fixed size. The message font is set
// here because CreateMessageForm measures everything with the form's font.
TMessageForm::TMessageForm(BYTE defaultButton, THelpEvent onHelp)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FDefaultButton(defaultButton),
      FOnHelp(std::move(onHelp)) {
  setFont(CreateMessageFont());
  setLayoutDirection(QApplication::layoutDirection());
}

// Called only when the shown message differs from the full one. The button toggles the read-only
// copy of FFullText and points its arrow down while open; each toggle lays the part out again,
// which resizes the dialog.
void TMessageForm::AddFullTextPart(const QString& caption) {
  FFullTextButton = new QToolButton(this);
  FFullTextButton->setObjectName(QStringLiteral("FullTextButton"));
  FFullTextButton->setText(caption);
  FFullTextButton->setCheckable(true);
  FFullTextButton->setAutoRaise(true);
  FFullTextButton->setArrowType(Qt::RightArrow);
  FFullTextButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FFullTextButton->resize(FFullTextButton->sizeHint());
  FFullTextView = new QPlainTextEdit(FFullText, this);
  FFullTextView->setObjectName(QStringLiteral("FullText"));
  FFullTextView->setReadOnly(true);
  FFullTextView->hide();
  QObject::connect(FFullTextButton, &QToolButton::toggled, this, [this](bool shown) {
    FFullTextButton->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    FFullTextView->setVisible(shown);
    LayOutFullTextPart();
  });
}

void TMessageForm::LayOutFullTextPart() {
  // The height starts again from the fixed part above (message, buttons and any check box) on each
  // call, so opening and closing the view never adds up.
  int height = FHeightAboveFullText;
  if (FFullTextButton) {
    // Each part stands one spacing below the one above it, as the check box does.
    const auto placeBelow = [&](QWidget& part, int partWidth, int partHeight) {
      // top replaces the margin below the previous part with the spacing, and height then ends one
      // margin below this part.
      const int top = height - FVertMargin + FVertSpacing;
      part.setGeometry(FHorzMargin, top, partWidth, partHeight);
      height = top + partHeight + FVertMargin;
    };
    placeBelow(*FFullTextButton, FFullTextButton->width(), FFullTextButton->height());
    if (FFullTextView->isVisibleTo(this)) {
      // The view is one line taller than its text, up to kFullTextLines, so a 3-line text gets 4
      // lines. The extra height covers the frame and 4 pixels inside it on each side.
      const int lines = std::min(kFullTextLines, FFullTextView->document()->lineCount() + 1);
      placeBelow(*FFullTextView, width() - 2 * FHorzMargin,
                 lines * FFullTextView->fontMetrics().lineSpacing() +
                     2 * (FFullTextView->frameWidth() + 4));
    }
  }
  // The width stays as it is; only the height follows the parts.
  setFixedSize(width(), height);
  // Grown downwards, the dialog moves up so that all of it stays on its screen.
  if (!isVisible() || !screen()) return;
  // Only a shown dialog is moved, so a placement made before exec still stands. The dialog rises
  // by as much as its frame passes the available area's bottom, but never above that area's top.
  const QRect area = screen()->availableGeometry();
  const int below = frameGeometry().bottom() - area.bottom();
  if (below > 0) move(x(), std::max(area.top(), y() - below));
}

void TMessageForm::AddCheckBox(const QString& caption, bool checked) {
  const QFontMetrics metrics(font());
  // The caption's single-line width plus 16 pixels; when this is wider than the room between the
  // margins, the dialog grows to fit it.
  const int needed = metrics.size(Qt::TextSingleLine | Qt::TextExpandTabs, caption).width() + 16;
  FCheckBox = new QCheckBox(caption, this);
  FCheckBox->setChecked(checked);
  int clientWidth = width();
  int boxWidth = clientWidth - 2 * FHorzMargin;
  if (boxWidth < needed) {
    // The dialog grows to the right; the buttons keep their places.
    clientWidth = 2 * FHorzMargin + needed;
    boxWidth = needed;
  }
  const int boxHeight = FCheckBox->sizeHint().height();
  // The box sits one spacing below the button row, and the fixed height above the full-text part
  // grows by the box and a margin, so the LayOutFullTextPart call puts any full-text part below
  // the box.
  FCheckBox->setGeometry(FHorzMargin, FButtonRowBottom + FVertSpacing, boxWidth, boxHeight);
  FHeightAboveFullText += boxHeight + FVertMargin;
  setFixedSize(clientWidth, FHeightAboveFullText);
  LayOutFullTextPart();
}

void TMessageForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // defaultButton counts the shown push buttons in creation order, which is the TMsgDlgBtn order,
  // not the button's kind: with Yes, No and Cancel shown, 2 picks Cancel. An index past the last
  // button sets no default.
  const auto buttons = findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
  if (FDefaultButton < buttons.size()) {
    QPushButton* button = buttons[FDefaultButton];
    button->setDefault(true);
    button->setFocus();
  }
  raise();
  activateWindow();
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  // Ctrl+C copies the whole message, also where the dialog shows it shortened.
  if (event->matches(QKeySequence::Copy)) {
    // FFullText holds the message as given, before any shortening.
    QGuiApplication::clipboard()->setText(FFullText);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMessageForm::reject() {
  // Escape answers only through the dialog's cancel button.
  if (FCancelButton) FCancelButton->click();
}

void TMessageForm::closeEvent(QCloseEvent* event) {
  // Closing from the title bar always answers mrCancel, even when no Cancel button is shown.
  done(mrCancel);
  event->accept();
}

std::unique_ptr<TMessageForm> CreateMessageForm(const QString& message, TMsgDlgType dlgType,
                                                TMsgDlgButtons buttons, BYTE defaultButton,
                                                THelpEvent onHelp, const TMessageDlgTexts& texts) {
  // The form has no parent and is owned by the returned pointer; every part created below is its
  // child.
  auto form = std::make_unique<TMessageForm>(defaultButton, std::move(onHelp));
  const QFontMetrics metrics(form->font());

  // Dialog units from the average letter of the form's font.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // unitX is the average width of the 52 letters and unitY the font's height; the sizes below use
  // a quarter of unitX across and an eighth of unitY down. With unitX 7, for example, the
  // horizontal margin is MulDiv(8, 7, 4) = 14 pixels.
  const int unitX = metrics.horizontalAdvance(letters) / 52;
  const int unitY = metrics.height();

  const int horzMargin = MulDiv(8, unitX, 4);
  const int vertMargin = MulDiv(4, unitY, 8);
  const int vertSpacing = MulDiv(6, unitY, 8);
  const int horzSpacing = MulDiv(10, unitX, 4);
  int buttonWidth = MulDiv(50, unitX, 4);
  const int buttonHeight = MulDiv(14, unitY, 8);
  const int buttonSpacing = MulDiv(4, unitX, 4);

  int buttonCount = 0;
  for (int button = 0; button < kMsgDlgButtonCount; ++button) {
    if (!Has(buttons, static_cast<TMsgDlgBtn>(button))) continue;
    ++buttonCount;
    // Each caption's width is measured once per text set and kept in that set's cache for later
    // dialogs; zero means not measured yet. Every button gets the widest shown caption plus 8
    // pixels as its width, but at least 50 horizontal units.
    int& cached = (*texts.buttonWidths)[button];
    if (cached == 0) {
      const QString caption = texts.load(kButtonCaptionIds[button]);
      cached = metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, caption).width() + 8;
    }
    buttonWidth = std::max(buttonWidth, cached);
  }

  const QRect screen = ScreenRect();
  // Text wraps at half the screen's width. Words up to the screen's width, less the icon, margins
  // and frame, stay whole. The message keeps at most half the screen's height in lines, for
  // example 1080 / 2 / 18 = 30.
  const int lineWidth = screen.width() / 2;
  const bool withIcon = HasIcon(dlgType);
  const int besideText = 2 * horzMargin + (withIcon ? horzSpacing + kIconSize : 0);
  form->FFullText = message;
  const QString shown = FittedMessage(message, form->font(),
                                      {lineWidth, screen.width() - besideText - kFrameAllowance,
                                       screen.height() / 2 / metrics.lineSpacing()});
  // Measures the shortened text as the label will wrap it; a whole word wider than lineWidth makes
  // the rectangle wider than lineWidth.
  const QRect textRect =
      metrics.boundingRect(QRect(0, 0, lineWidth, 0), Qt::TextWordWrap | Qt::TextExpandTabs, shown);
  const int textWidth = textRect.width();
  const int textHeight = textRect.height();

  const int iconTextWidth = withIcon ? horzSpacing + textWidth + kIconSize : textWidth;
  const int iconTextHeight = withIcon ? std::max(textHeight, kIconSize) : textHeight;
  const int groupWidth =
      buttonCount == 0 ? 0 : buttonWidth * buttonCount + buttonSpacing * (buttonCount - 1);

  // A short message must not make the window too narrow for its title, which the window
  // manager would cut ("Infor...tion"); title bars often use a bold font.
  const QString title =
      withIcon ? texts.load(kCaptionIds[dlgType]) : QGuiApplication::applicationDisplayName();
  // With an icon the title is the type's caption, otherwise the application's display name. It is
  // measured in bold plus kTitleBarExtra.
  QFont titleFont = form->font();
  titleFont.setBold(true);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarExtra;

  // The widest of text, button group and title sets the width.
  const int clientWidth =
      std::max({iconTextWidth + 2 * horzMargin, groupWidth + 2 * horzMargin, titleWidth});
  // The height is one margin, then the icon or the text (whichever is taller), one spacing, the
  // button row and one more margin.
  const int clientHeight = iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin;
  form->setFixedSize(clientWidth, clientHeight);
  // The form is first centred on the screen; PlaceMessageForm may move it afterwards.
  form->move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);

  form->setWindowTitle(title);

  if (withIcon) {
    auto* image = new QLabel(form.get());
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(form->style()->standardIcon(IconOf(dlgType)).pixmap(kIconSize, kIconSize));
    image->setGeometry(horzMargin, vertMargin, kIconSize, kIconSize);
  }

  auto* label = new QLabel(shown, form.get());
  label->setObjectName(QStringLiteral("Message"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // Without an icon this is the left margin; with one it is the margin plus the icon and a
  // spacing. Right-to-left mirrors it: clientWidth 400, textWidth 300 and margin 14 give a left
  // edge of 86.
  int labelLeft = iconTextWidth + horzMargin - textWidth;
  if (form->layoutDirection() == Qt::RightToLeft) labelLeft = clientWidth - labelLeft - textWidth;
  label->setGeometry(labelLeft, vertMargin, textWidth, textHeight);

  // Escape acts through Cancel when it is shown, otherwise No, otherwise OK; the loop records that
  // button only when it is among those shown.
  const TMsgDlgBtn cancelButton = Has(buttons, mbCancel) ? mbCancel
                                  : Has(buttons, mbNo)   ? mbNo
                                                         : mbOK;
  const int buttonTop = iconTextHeight + vertMargin + vertSpacing;
  // The button group is centred under the text.
  int buttonLeft = (clientWidth - groupWidth) / 2;
  TMessageForm* dialog = form.get();
  for (int index = 0; index < kMsgDlgButtonCount; ++index) {
    const auto kind = static_cast<TMsgDlgBtn>(index);
    if (!Has(buttons, kind)) continue;
    auto* button = new QPushButton(texts.load(kButtonCaptionIds[index]), dialog);
    button->setObjectName(QString::fromLatin1(kButtonNames[index]));
    button->setGeometry(buttonLeft, buttonTop, buttonWidth, buttonHeight);
    buttonLeft += buttonWidth + buttonSpacing;
    if (kind == mbHelp) {
      // Help does not close the dialog; it calls the help event, when one was given, with the
      // dialog.
      QObject::connect(button, &QPushButton::clicked, dialog, [dialog] {
        if (dialog->FOnHelp) dialog->FOnHelp(dialog);
      });
    } else {
      const int result = kButtonResults[index];
      QObject::connect(button, &QPushButton::clicked, dialog,
                       [dialog, result] { dialog->done(result); });
    }
    if (kind == cancelButton) dialog->FCancelButton = button;
  }

  // These are kept so that AddCheckBox and LayOutFullTextPart can place later parts below the
  // button row.
  dialog->FHorzMargin = horzMargin;
  dialog->FVertMargin = vertMargin;
  dialog->FVertSpacing = vertSpacing;
  dialog->FButtonRowBottom = buttonTop + buttonHeight;
  dialog->FHeightAboveFullText = clientHeight;
  // The full-text part appears only when the message was shortened, either by eliding words or by
  // dropping lines.
  if (shown != message) {
    dialog->AddFullTextPart(texts.load(kFullTextCaptionId));
    dialog->LayOutFullTextPart();
  }
  return form;
}

void PlaceMessageForm(TMessageForm& form, int x, int y) {
  // A coordinate of 0 or more moves the form on that axis, while a negative one keeps the centred
  // position. With both negative, the form is centred over the main window's frame, or stays
  // centred on the screen when MainForm gives none.
  if (x >= 0 || y >= 0) {
    form.move(x >= 0 ? x : form.x(), y >= 0 ? y : form.y());
  } else if (QWidget* mainForm = MainForm()) {
    const QRect over = mainForm->frameGeometry();
    form.move(over.center() - QPoint(form.width() / 2, form.height() / 2));
  }
}

std::u16string LoadDlgStringW(int id) { return LoadModuleStringW(OwnResourceModule, id); }

namespace {

QString LoadWideDlgText(int id) { return QString::fromStdU16String(LoadDlgStringW(id)); }

// This cache is separate because the wide captions come from the string table and can differ from
// the built-in 8-bit ones.
std::array<int, kMsgDlgButtonCount> gWideButtonWidths{};
const TMessageDlgTexts kWideTexts{LoadWideDlgText, &gWideButtonWidths};

}  // namespace

std::unique_ptr<TMessageForm> CreateMessageDialogW(const std::u16string& message,
                                                   TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                                   BYTE defaultButton, THelpEvent onHelp) {
  return CreateMessageForm(QString::fromStdU16String(message), dlgType, buttons, defaultButton,
                           std::move(onHelp), kWideTexts);
}

int MessageDlgW(const std::u16string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                BYTE defaultButton, THelpEvent onHelp) {
  return MessageDlgPosW(message, dlgType, buttons, -1, -1, defaultButton, std::move(onHelp));
}

int MessageDlgPosW(const std::u16string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                   int x, int y, BYTE defaultButton, THelpEvent onHelp) {
  auto form = CreateMessageDialogW(message, dlgType, buttons, defaultButton, std::move(onHelp));
  PlaceMessageForm(*form, x, y);
  return form->exec();
}

int MessageDlgCheckW(const std::u16string& message, const std::u16string& checkCaption,
                     TMsgDlgType dlgType, TMsgDlgButtons buttons, bool& checked, BYTE defaultButton,
                     THelpEvent onHelp) {
  return MessageDlgCheckPosW(message, checkCaption, dlgType, buttons, -1, -1, checked,
                             defaultButton, std::move(onHelp));
}

int MessageDlgCheckPosW(const std::u16string& message, const std::u16string& checkCaption,
                        TMsgDlgType dlgType, TMsgDlgButtons buttons, int x, int y, bool& checked,
                        BYTE defaultButton, THelpEvent onHelp) {
  auto form = CreateMessageDialogW(message, dlgType, buttons, defaultButton, std::move(onHelp));
  PlaceMessageForm(*form, x, y);
  // The check box is added after placing, so it lengthens the dialog downwards from the chosen
  // position.
  form->AddCheckBox(QString::fromStdU16String(checkCaption), checked);
  const int result = form->exec();
  // checked is read back after exec, whichever button closed the dialog.
  checked = form->CheckBox()->isChecked();
  return result;
}
