/*
 * Shows a two-page Options dialog that edits a copy of THEditParams. The Editor page holds the
 * option check boxes, tab size and font; the Colors page holds a list of elements, a 4×4 colour
 * grid marked FG and BG, check boxes for default colours and style, and a read-only sample editor.
 * ShowElement copies the current element's colours into the controls. ElementChanged writes the
 * controls back into FParams and reapplies the sample. Result combines FParams with the Editor
 * page's controls, and Execute returns that value only on OK.
 */
#include "tools/script/ssHEditParamsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"

namespace {

// Captions, object names and Option() share one order, so index i means the same option in all
// three.
const char* const kOptionCaptions[] = {
    "&Auto indent mode",     "S&mart tab",         "Backspace &unindents",
    "&Group undo",           "Cursor beyond &EOF", "&Undo after sa&ve",
    "&Keep trailing blanks", "&Double click line", "Use &syntax highlight"};
const char* const kOptionNames[] = {
    "cbAutoIndent",         "cbSmartTab",        "cbBackspaceUnindents",
    "cbGroupUndo",          "cbCursorBeyondEOF", "cbUndoAfterSave",
    "cbKeepTrailingBlanks", "cbDoubleClickLine", "cbSytaxHighlighting"};
// The order matches THighLighter, so a combo index is a highlighter value; the constructor and the
// language handler both rely on this.
const char* const kLanguages[] = {"Default", "Pascal", "CBuilder", "Sql",  "Python",
                                  "Java",    "VB",     "Html",     "Perl", "Ini"};
// The caption of each list entry, in list order: entry 0 is whitespace, entries 1 to 11 are the
// kinds of kListKinds, then the marked block and the right margin.
const char* const kElementCaptions[] = {
    "Whitespace", "Comment",    "Reserved word", "Identifer",   "Symbol",
    "String",     "Number",     "Preprocessor",  "Declaration", "Function call",
    "Statement",  "Plain text", "Marked block",  "Right margin"};
// The element kinds of list entries 1 to 11.
constexpr THEditElement kListKinds[] = {
    THEditElement::Comment,   THEditElement::Reserved,    THEditElement::Identifer,
    THEditElement::Symbol,    THEditElement::Strings,     THEditElement::Number,
    THEditElement::Preproc,   THEditElement::Declaration, THEditElement::FunctionCall,
    THEditElement::Statement, THEditElement::PlainText};

constexpr char kVBSample[] =
    "' Sums the numbers up to a limit\r\n"
    "Option Explicit\r\n"
    "Dim Total\r\n"
    "Function Sum(ALimit)\r\n"
    "  Dim i\r\n"
    "  For i = 1 To ALimit\r\n"
    "    Total = Total + i * &H10\r\n"
    "  Next\r\n"
    "  Sum = \"Total: \" & CStr(Total)\r\n"
    "End Function\r\n";

// Valid indexes are 0 to 8, in the order of kOptionCaptions.
bool& Option(THEditParams& p, int index) {
  bool* options[] = {&p.AutoIndent,         &p.SmartTab,        &p.BackspaceUnindents,
                     &p.GroupUndo,          &p.CursorBeyondEOF, &p.UndoAfterSave,
                     &p.KeepTrailingBlanks, &p.DoubleClickLine, &p.SytaxHighlighting};
  return *options[index];
}

// The sample takes only a press, which picks the element under the mouse.
class SampleMouse : public QObject {
 public:
  SampleMouse(TAdmHEditParamsForm* form, QObject* parent) : QObject(parent), FForm(form) {}
  // A press picks the element under the mouse and is consumed. Release, double click and move are
  // also consumed, so the sample's caret and selection never change; a wheel event passes through,
  // so the sample still scrolls.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        FForm->ChooseElement(
            FForm->ElementAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        return true;
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel: return event->type() != QEvent::Wheel;
      default: return false;
    }
  }

 private:
  TAdmHEditParamsForm* FForm;
};

}  // namespace

TColorGrid::TColorGrid(QWidget* parent) : QWidget(parent) { setMinimumSize(sizeHint()); }

// The grid's sixteen colours, laid out row by row in a 4×4 grid.
const std::array<TColor, 16>& TColorGrid::Colors() {
  static const std::array<TColor, 16> colors{
      clBlack,  clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clGray,
      clSilver, clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
  return colors;
}

namespace {
// Gives -1 for a colour that is not in the grid, such as any system colour, and then no marker is
// drawn.
int IndexOfColor(TColor color) {
  const auto& colors = TColorGrid::Colors();
  for (size_t i = 0; i < colors.size(); ++i)
    if (colors[i] == color) return static_cast<int>(i);
  return -1;
}
}  // namespace

void TColorGrid::SetForeground(TColor color, bool none) {
  // none, or a colour not in the grid, clears the FG marker.
  FFore = none ? -1 : IndexOfColor(color);
  update();
}
void TColorGrid::SetBackground(TColor color, bool none) {
  FBack = none ? -1 : IndexOfColor(color);
  update();
}

void TColorGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Each cell is a quarter of the widget minus a 2-pixel gap. In a 160×120 widget, cells are 38×28
  // pixels, and cell 5 starts at (40, 30).
  const int w = width() / 4, h = height() / 4;
  for (int i = 0; i < 16; ++i) {
    const QRect cell(i % 4 * w, i / 4 * h, w - 2, h - 2);
    painter.fillRect(cell, ColorFromTColor(Colors()[i]));
    painter.setPen(Qt::darkGray);
    painter.drawRect(cell);
    // White lettering on dark cells (grey level under 128), black on light ones.
    const QColor ink = qGray(ColorFromTColor(Colors()[i]).rgb()) < 128 ? Qt::white : Qt::black;
    painter.setPen(ink);
    if (i == FFore)
      painter.drawText(cell.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("FG"));
    if (i == FBack)
      painter.drawText(cell.adjusted(0, 0, -3, -2), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("BG"));
  }
}

void TColorGrid::mousePressEvent(QMouseEvent* event) {
  const int w = width() / 4, h = height() / 4;
  const QPoint p = event->position().toPoint();
  // std::min sends clicks on the leftover pixels past the fourth column or row to the last cell.
  // At width 162, w is 40, so x = 161 gives column 4, which becomes 3.
  const int index = std::min(p.y() / h, 3) * 4 + std::min(p.x() / w, 3);
  // The right button sets the background; any other button sets the foreground.
  const bool foreground = event->button() != Qt::RightButton;
  (foreground ? FFore : FBack) = index;
  update();
  if (OnPick) OnPick(foreground, index);
}

TAdmHEditParamsForm::TAdmHEditParamsForm(const THEditParams& params, QWidget* owner)
    : TAncCommonForm(owner), FParams(params) {
  setWindowTitle(QStringLiteral("Options"));
  setObjectName(QStringLiteral("AdmHEditParamsForm"));
  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("PageControl"));
  pages->addTab(EditorPage(), QStringLiteral("Editor"));
  pages->addTab(ColorsPage(), QStringLiteral("Colors"));
  // The buttons row sits below the pages.
  QHBoxLayout* buttons = AddOkCancel(*this, QStringLiteral("Cancel")).Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(buttons);
  resize(640, 600);
  // Needs the Colors page's widgets, so it comes after both pages are built. The dialog opens on
  // the whitespace entry.
  ChooseElement(leWhitespace);
}

QWidget* TAdmHEditParamsForm::EditorPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox(QStringLiteral("Editor options:"), page);
  auto* options = new QVBoxLayout(group);
  for (int i = 0; i < 9; ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(kOptionCaptions[i]), group);
    box->setObjectName(QString::fromLatin1(kOptionNames[i]));
    box->setChecked(Option(FParams, i));
    // clicked, unlike toggled, does not fire on setChecked, so re-checking a box in OptionClicked
    // does not call back.
    connect(box, &QCheckBox::clicked, this, [this, box] { OptionClicked(box); });
    options->addWidget(box);
    FOptions.push_back(box);
  }
  FTabSize = new QSpinBox(page);
  FTabSize->setObjectName(QStringLiteral("edTabSize"));
  // QSpinBox clamps stored values outside 1 to 16 and 6 to 48.
  FTabSize->setRange(1, 16);
  FTabSize->setValue(FParams.TabStops);
  FFontName = new QFontComboBox(page);
  FFontName->setObjectName(QStringLiteral("cbFontName"));
  FFontName->setCurrentFont(QFont(QString::fromStdString(FParams.FontName)));
  FFontSize = new QSpinBox(page);
  FFontSize->setObjectName(QStringLiteral("edFontSize"));
  FFontSize->setRange(6, 48);
  FFontSize->setValue(FParams.FontSize);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Tab size:"), FTabSize);
  form->addRow(QStringLiteral("Font name"), FFontName);
  form->addRow(QStringLiteral("Font size"), FFontSize);
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(group);
  layout->addLayout(form);
  // Font changes show in the sample at once; the tab size is taken only by Result.
  connect(FFontName, &QFontComboBox::currentFontChanged, this, [this] { ApplySample(); });
  connect(FFontSize, &QSpinBox::valueChanged, this, [this] { ApplySample(); });
  return page;
}

QWidget* TAdmHEditParamsForm::ColorsPage() {
  auto* page = new QWidget;
  FLanguage = new QComboBox(page);
  FLanguage->setObjectName(QStringLiteral("cbLanguage"));
  for (const char* language : kLanguages) FLanguage->addItem(QString::fromLatin1(language));
  // Works because kLanguages follows THighLighter's order.
  FLanguage->setCurrentIndex(FParams.HighLighter());
  FElements = new QListWidget(page);
  FElements->setObjectName(QStringLiteral("lbElements"));
  FElements->setMaximumHeight(160);
  for (const char* element : kElementCaptions) FElements->addItem(QString::fromLatin1(element));
  FGrid = new TColorGrid(page);
  FGrid->setObjectName(QStringLiteral("ColorGrid"));
  auto box = [&](const char* caption, const char* name) {
    auto* check = new QCheckBox(QString::fromLatin1(caption), page);
    check->setObjectName(QString::fromLatin1(name));
    connect(check, &QCheckBox::clicked, this, [this] { ElementChanged(); });
    return check;
  };
  FDefaultFore = box("&Foreground", "cbDefForeground");
  FDefaultBack = box("&Background", "cbDefBackground");
  FBold = box("&Bold", "cbBold");
  FItalic = box("&Italic", "cbItalic");
  FUnderline = box("&Underline", "cbUnderline");
  FSample = new TRAHLEditor(page);
  FSample->setObjectName(QStringLiteral("Sample"));
  FSample->setReadOnly(true);
  FSample->SetLinesText(kVBSample);
  // The filter is parented to the sample, so it lives as long as the sample does.
  FSample->viewport()->installEventFilter(new SampleMouse(this, FSample));

  // Picking a grid colour clears the matching default box first; otherwise ElementChanged would
  // reset the pick to the default colour.
  FGrid->OnPick = [this](bool foreground, int) {
    (foreground ? FDefaultFore : FDefaultBack)->setChecked(false);
    ElementChanged();
  };
  connect(FElements, &QListWidget::currentRowChanged, this, [this] { ShowElement(); });
  // Swaps only the sample text: VB or none show the VB sample, and any other language a short
  // generic one. The chosen language is not kept in FParams.
  connect(FLanguage, &QComboBox::currentIndexChanged, this, [this](int index) {
    FSample->SetLinesText(
        index == hlVB || index == hlNone ? kVBSample : "' sample\r\nDim Sample\r\nSample = 1\r\n");
  });

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Color SpeedSettings for"), page));
  left->addWidget(FLanguage);
  auto* elementLabel = new QLabel(QStringLiteral("&Element:"), page);
  elementLabel->setBuddy(FElements);
  left->addWidget(elementLabel);
  left->addWidget(FElements);
  auto* middle = new QVBoxLayout;
  auto* colorLabel = new QLabel(QStringLiteral("&Color:"), page);
  colorLabel->setBuddy(FGrid);
  middle->addWidget(colorLabel);
  middle->addWidget(FGrid);
  for (QCheckBox* check : {FDefaultFore, FDefaultBack, FBold, FItalic, FUnderline})
    middle->addWidget(check);
  middle->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(middle);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(FSample, 1);
  // The Editor page was built first, so Result can read its controls here.
  ApplySample();
  return page;
}

void TAdmHEditParamsForm::OptionClicked(QCheckBox* box) {
  // The box's position in FOptions is its option index.
  const int index =
      static_cast<int>(std::find(FOptions.begin(), FOptions.end(), box) - FOptions.begin());
  // A click on either undo option checks the box again and shows the message, so neither can be
  // turned off here.
  if (&Option(FParams, index) == &FParams.UndoAfterSave ||
      &Option(FParams, index) == &FParams.GroupUndo) {
    box->setChecked(true);
    MessageDlgW(u"This option can't be changed. Sorry.", mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TAdmHEditParamsForm::ChooseElement(int listIndex) {
  FElements->setCurrentRow(listIndex);
  ShowElement();
}

int TAdmHEditParamsForm::ElementAt(const QPoint& point) const {
  const long position =
      FSample->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, point.x(), point.y());
  const long edge =
      FSample->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L,
                             FSample->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 0L)) +
      FSample->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, "X") * FSample->edgeColumn();
  // A press within 2 pixels of that x selects the right margin.
  if (std::abs(point.x() - edge) <= 2) return leRightMargin;
  if (position < 0) return leWhitespace;
  const int style =
      static_cast<int>(FSample->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, position));
  // Styles outside 1 to kHEditElementCount count as whitespace. Others map back through style - 1
  // to a kind and then to its list entry.
  if (style <= kWhitespaceStyle || style > kHEditElementCount) return leWhitespace;
  const auto* kind = std::find(std::begin(kListKinds), std::end(kListKinds),
                               static_cast<THEditElement>(style - 1));
  return static_cast<int>(kind - std::begin(kListKinds)) + leFirstKind;
}

void TAdmHEditParamsForm::ShowElement() {
  const int index = FElements->currentRow();
  if (index < 0) return;
  // While FShowing is set, ElementChanged ignores calls, so filling the controls does not write
  // them back.
  FShowing = true;
  TColor fore = clWindowText, back = clWindow;
  int style = 0;
  // The marked block's defaults are the highlight colours; every other entry defaults to window
  // text on window.
  TColor defaultFore = clWindowText, defaultBack = clWindow;
  // Whitespace has only a background, so its foreground stays at the default.
  if (index == leWhitespace) {
    back = FParams.BackColor;
  } else if (index == leMarkedBlock) {
    fore = FParams.SelForeColor;
    back = FParams.SelBackColor;
    defaultFore = clHighlightText;
    defaultBack = clHighlight;
  } else if (index == leRightMargin) {
    fore = FParams.RightMarginColor;
  } else {
    const TElementColor& element =
        FParams.Colors[static_cast<int>(kListKinds[index - leFirstKind])];
    fore = element.FColor;
    back = element.BColor;
    style = element.Style;
  }
  FDefaultFore->setChecked(fore == defaultFore);
  FDefaultBack->setChecked(back == defaultBack);
  FDefaultBack->setEnabled(index != leRightMargin);
  FGrid->SetForeground(fore, fore == defaultFore);
  // The right margin has no background, so its BG marker is always hidden.
  FGrid->SetBackground(back, back == defaultBack || index == leRightMargin);
  // Only the kind entries, between whitespace and the marked block, carry a style.
  const bool styled = index > leWhitespace && index < leMarkedBlock;
  for (QCheckBox* check : {FBold, FItalic, FUnderline}) check->setEnabled(styled);
  FBold->setChecked(style & 1);
  FItalic->setChecked(style & 2);
  FUnderline->setChecked(style & 4);
  FShowing = false;
}

void TAdmHEditParamsForm::ElementChanged() {
  const int index = FElements->currentRow();
  if (FShowing || index < 0) return;
  const bool marked = index == leMarkedBlock;
  const TColor defaultFore = marked ? clHighlightText : clWindowText,
               defaultBack = marked ? clHighlight : clWindow;
  // A checked default box clears its grid marker, so the default colour below is taken. With both
  // boxes unchecked and the FG marker on cell 4, the foreground is clNavy.
  if (FDefaultFore->isChecked()) FGrid->SetForeground(0, true);
  if (FDefaultBack->isChecked()) FGrid->SetBackground(0, true);
  const TColor fore =
      FGrid->ForegroundIndex() < 0 ? defaultFore : TColorGrid::Colors()[FGrid->ForegroundIndex()];
  const TColor back =
      FGrid->BackgroundIndex() < 0 ? defaultBack : TColorGrid::Colors()[FGrid->BackgroundIndex()];
  if (index == leWhitespace) {
    FParams.BackColor = back;
  } else if (marked) {
    FParams.SelForeColor = fore;
    FParams.SelBackColor = back;
  } else if (index == leRightMargin) {
    FParams.RightMarginColor = fore;
  } else {
    // The style is rebuilt from the boxes as bits 1, 2 and 4.
    FParams.Colors[static_cast<int>(kListKinds[index - leFirstKind])] = {
        fore, back,
        (FBold->isChecked() ? 1 : 0) | (FItalic->isChecked() ? 2 : 0) |
            (FUnderline->isChecked() ? 4 : 0)};
  }
  ApplySample();
}

THEditParams TAdmHEditParamsForm::Result() const {
  // Colours, section and highlighter come from FParams; the options, tab size and font are read
  // from the controls each time.
  THEditParams result = FParams;
  for (int i = 0; i < 9; ++i) Option(result, i) = FOptions[i]->isChecked();
  result.TabStops = FTabSize->value();
  result.FontName = FFontName->currentFont().family().toStdString();
  result.FontSize = FFontSize->value();
  return result;
}

void TAdmHEditParamsForm::ApplySample() {
  // FSample is null until the Colors page is built.
  if (FSample) Result().ApplyTo(*FSample);
}

bool TAdmHEditParamsForm::Execute(THEditParams& params) {
  // The form works on its own copy, so params stays unchanged on Cancel.
  TAdmHEditParamsForm form(params, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  params = form.Result();
  return true;
}
