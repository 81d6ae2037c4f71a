#include "servers/folio/ufRepoSetup.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "common/ColorBox.h"
#include "common/ssAppWindow.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExt.h"
#include "common/ssGraphics.h"
#include "platform/win32/CodePage.h"
#include "servers/folio/TxtView.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/uPrinters.h"

namespace {

constexpr int kBold = 1, kItalic = 2, kUnderline = 4;

QSpinBox* UpDown(QWidget* parent, const char* name) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(0, 100);
  spin->setMinimumWidth(70);
  return spin;
}

QWidget* WithUnit(QSpinBox* spin, const QString& unit) {
  auto* box = new QWidget(spin->parentWidget());
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(spin);
  row->addWidget(new QLabel(unit, box));
  row->addStretch();
  return box;
}

QLabel* Label(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

void ApplyViewLook(TTxtView& view, const std::string& fontName, int fontSize, int fontStyle,
                   int fontColor, int viewColor) {
  QFont font(QString::fromStdString(fontName));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(std::max(fontSize, 1));
  IntToFontStyles(fontStyle, font);
  view.setFont(font);
  view.SetFontColor(ColorFromTColor(fontColor));
  view.SetColor(ColorFromTColor(viewColor));
  view.viewport()->update();
}

TSetupForm::TSetupForm(QWidget* owner) : TAncCommonForm(owner) {
  setObjectName(QStringLiteral("SetupForm"));
  setWindowTitle(FolioText(1029));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  FTabs = new QTabWidget(this);
  FTabs->setObjectName(QStringLiteral("pcSetup"));
  auto* general = new QWidget(FTabs);
  general->setObjectName(QStringLiteral("tsGeneral"));
  auto* page = new QWidget(FTabs);
  page->setObjectName(QStringLiteral("tsPage"));
  auto* look = new QWidget(FTabs);
  look->setObjectName(QStringLiteral("tsView"));
  FTabs->addTab(general, FolioText(1030));
  FTabs->addTab(page, FolioText(1031));
  FTabs->addTab(look, FolioText(1032));
  BuildGeneralTab(general);
  BuildPageTab(page);
  BuildViewTab(look);
  layout->addWidget(FTabs);

  layout->addLayout(AddOkCancel(*this, FolioText(1000), QStringLiteral("Ok")).Row);
}

void TSetupForm::BuildGeneralTab(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* print = new QGroupBox(FolioText(1033), page);
  print->setObjectName(QStringLiteral("gbPrint"));
  auto* printLayout = new QVBoxLayout(print);
  FCharGen = new QRadioButton(FolioText(1035), print);
  FCharGen->setObjectName(QStringLiteral("rbCharGen"));
  printLayout->addWidget(FCharGen);

  FOutput = new QGroupBox(FolioText(1037), print);
  FOutput->setObjectName(QStringLiteral("rgOutput"));
  auto* outputLayout = new QGridLayout(FOutput);
  FToPrinter = new QRadioButton(FolioText(1038), FOutput);
  FToPrinter->setObjectName(QStringLiteral("rbPrinter"));
  FToFile = new QRadioButton(FolioText(1039), FOutput);
  FToFile->setObjectName(QStringLiteral("rbFile"));
  FPrintersLabel = Label(FolioText(1040), "lbPrinters", FOutput);
  FPrinters = new QComboBox(FOutput);
  FPrinters->setObjectName(QStringLiteral("cbPrinters"));
  FPrinters->setMinimumWidth(180);
  FFileNameLabel = Label(FolioText(1041), "lbFileName", FOutput);
  FFileName = new QLineEdit(FOutput);
  FFileName->setObjectName(QStringLiteral("edFileName"));
  outputLayout->addWidget(FToPrinter, 0, 0);
  outputLayout->addWidget(FPrintersLabel, 0, 1);
  outputLayout->addWidget(FPrinters, 0, 2);
  outputLayout->addWidget(FToFile, 1, 0);
  outputLayout->addWidget(FFileNameLabel, 1, 1);
  outputLayout->addWidget(FFileName, 1, 2);
  outputLayout->setColumnStretch(2, 1);
  auto* indented = new QHBoxLayout;
  indented->addSpacing(20);
  indented->addWidget(FOutput);
  printLayout->addLayout(indented);

  FWindowsPrint = new QRadioButton(FolioText(1036), print);
  FWindowsPrint->setObjectName(QStringLiteral("rbWindows"));
  printLayout->addWidget(FWindowsPrint);
  FGDIPrinters = new QComboBox(print);
  FGDIPrinters->setObjectName(QStringLiteral("cbGDIPrinters"));
  auto* gdiRow = new QHBoxLayout;
  gdiRow->addSpacing(20);
  gdiRow->addWidget(FGDIPrinters, 1);
  printLayout->addLayout(gdiRow);
  layout->addWidget(print);
  layout->addStretch();

  for (const std::string& name : PrinterNames()) {
    FPrinters->addItem(QString::fromStdString(name));
    FGDIPrinters->addItem(QString::fromStdString(name));
  }
  // Each pair is a choice of its own: left to their parent, the print group's buttons would take
  // the output's, which lie inside it, into their choice.
  for (const auto& [first, second] :
       {std::pair(FCharGen, FWindowsPrint), std::pair(FToPrinter, FToFile)}) {
    auto* choice = new QButtonGroup(this);
    choice->addButton(first);
    choice->addButton(second);
  }
  for (QRadioButton* button : {FCharGen, FWindowsPrint, FToPrinter, FToFile})
    connect(button, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
}

void TSetupForm::BuildPageTab(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* heightRow = new QFormLayout;
  heightRow->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  FPageHeight = UpDown(page, "sePageHeight");
  FPageHeight->setMinimum(1);
  heightRow->addRow(Label(FolioText(1042), "lbPageSize", page), FPageHeight);
  layout->addLayout(heightRow);

  FPageKinds = new QStackedWidget(page);
  FPageKinds->setObjectName(QStringLiteral("nbPageKinds"));

  auto* charGen = new QWidget(FPageKinds);
  charGen->setObjectName(QStringLiteral("tsCharGenPage"));
  auto* charLayout = new QVBoxLayout(charGen);
  charLayout->setContentsMargins(0, 0, 0, 0);
  auto* paperRow = new QFormLayout;
  FPaperType = new QComboBox(charGen);
  FPaperType->setObjectName(QStringLiteral("cbPaperType"));
  FPaperType->addItems({QStringLiteral("A4"), QStringLiteral("A3")});
  paperRow->addRow(Label(FolioText(1047), "lbPaperType", charGen), FPaperType);
  charLayout->addLayout(paperRow);
  auto* margins = new QGroupBox(FolioText(1048), charGen);
  margins->setObjectName(QStringLiteral("gbMargins"));
  auto* marginsLayout = new QFormLayout(margins);
  marginsLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  FPageFeed = UpDown(margins, "sePageFeed");
  FFinishFeed = UpDown(margins, "seFinishFeed");
  FLeftMargin = UpDown(margins, "seLeftMargin");
  marginsLayout->addRow(FolioText(1055), FPageFeed);
  marginsLayout->addRow(FolioText(1056), FFinishFeed);
  marginsLayout->addRow(FolioText(1043), FLeftMargin);
  charLayout->addWidget(margins);
  auto* fontFit = new QGroupBox(FolioText(1049), charGen);
  fontFit->setObjectName(QStringLiteral("gbFontFit"));
  auto* fitLayout = new QFormLayout(fontFit);
  static const char* const kPitchNames[] = {"edSet10cpi", "edSet12cpi", "edSet15cpi", "edSet17cpi",
                                            "edSet20cpi"};
  const auto* validator =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[#0-9]*")), this);
  for (int i = 0; i < 5; ++i) {
    FPitch[i] = new QLineEdit(fontFit);
    FPitch[i]->setObjectName(QString::fromLatin1(kPitchNames[i]));
    FPitch[i]->setValidator(validator);
    // Why a code is refused shows beside it; the dialog keeps room for that from the start.
    const std::string reasonName = "lb" + std::string(kPitchNames[i] + 2) + "Reason";
    FPitchReason[i] = NewRefusalLabel(*fontFit, reasonName.c_str());
    QSizePolicy keepsRoom = FPitchReason[i]->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    FPitchReason[i]->setSizePolicy(keepsRoom);
    auto* row = new QHBoxLayout;
    row->addWidget(FPitch[i]);
    row->addWidget(FPitchReason[i]);
    fitLayout->addRow(FolioText(1050 + i), row);
    connect(FPitch[i], &QLineEdit::textEdited, FPitchReason[i], &QLabel::hide);
  }
  charLayout->addWidget(fontFit);
  charLayout->addStretch();

  auto* gdi = new QWidget(FPageKinds);
  gdi->setObjectName(QStringLiteral("tsGDIPage"));
  auto* gdiLayout = new QFormLayout(gdi);
  FLeftField = UpDown(gdi, "seLeftField");
  FRightField = UpDown(gdi, "seRightField");
  FTopField = UpDown(gdi, "seTopField");
  FBottomField = UpDown(gdi, "seBottomField");
  gdiLayout->addRow(FolioText(1043), WithUnit(FLeftField, FolioText(1001)));
  gdiLayout->addRow(FolioText(1044), WithUnit(FRightField, FolioText(1001)));
  gdiLayout->addRow(FolioText(1045), WithUnit(FTopField, FolioText(1001)));
  gdiLayout->addRow(FolioText(1046), WithUnit(FBottomField, FolioText(1001)));

  FPageKinds->addWidget(charGen);
  FPageKinds->addWidget(gdi);
  layout->addWidget(FPageKinds);
  layout->addStretch();
}

void TSetupForm::BuildViewTab(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* font = new QGroupBox(FolioText(1057), page);
  font->setObjectName(QStringLiteral("gbFont"));
  auto* fontLayout = new QGridLayout(font);
  FFontName = new QFontComboBox(font);
  FFontName->setObjectName(QStringLiteral("cbFontName"));
  FFontName->setFontFilters(QFontComboBox::MonospacedFonts);
  FFontSize = UpDown(font, "seFontSize");
  FBold = new QCheckBox(FolioText(1062), font);
  FBold->setObjectName(QStringLiteral("cbBold"));
  FItalic = new QCheckBox(FolioText(1063), font);
  FItalic->setObjectName(QStringLiteral("cbItalic"));
  FUnderline = new QCheckBox(FolioText(1064), font);
  FUnderline->setObjectName(QStringLiteral("cbUnderline"));
  FFontColor = new TColorBox(font);
  FFontColor->setObjectName(QStringLiteral("cbFontColor"));
  fontLayout->addWidget(new QLabel(FolioText(1060), font), 0, 0);
  fontLayout->addWidget(FFontName, 0, 1, 1, 3);
  fontLayout->addWidget(new QLabel(FolioText(1061), font), 1, 0);
  fontLayout->addWidget(FFontSize, 1, 1);
  fontLayout->addWidget(new QLabel(FolioText(1065), font), 1, 2);
  fontLayout->addWidget(FFontColor, 1, 3);
  auto* styles = new QHBoxLayout;
  styles->addWidget(FBold);
  styles->addWidget(FItalic);
  styles->addWidget(FUnderline);
  styles->addStretch();
  fontLayout->addLayout(styles, 2, 0, 1, 4);
  fontLayout->setColumnStretch(3, 1);
  layout->addWidget(font);

  auto* background = new QGroupBox(FolioText(1058), page);
  background->setObjectName(QStringLiteral("gbBackground"));
  auto* backgroundLayout = new QHBoxLayout(background);
  FViewColor = new TColorBox(background);
  FViewColor->setObjectName(QStringLiteral("cbViewColor"));
  backgroundLayout->addWidget(new QLabel(FolioText(1065), background));
  backgroundLayout->addWidget(FViewColor, 1);
  layout->addWidget(background);

  auto* preview = new QGroupBox(FolioText(1059), page);
  preview->setObjectName(QStringLiteral("gbPreview"));
  auto* previewLayout = new QVBoxLayout(preview);
  FSample = new TTxtView(preview);
  FSample->setObjectName(QStringLiteral("tvSample"));
  FSample->setMinimumSize(360, 130);
  FSample->SetLines({"  #  0123456789  ABCDEFGHIJKLM", "  1  1234567890  NOPQRSTUVWXYZ",
                     "  2  2345678901  abcdefghijklm", "  3  3456789012  nopqrstuvwxyz",
                     "  4  4567890123  ABCDEFGHIJKLM", "  5  5678901234  NOPQRSTUVWXYZ"});
  previewLayout->addWidget(FSample);
  layout->addWidget(preview, 1);

  connect(FFontName, &QFontComboBox::currentTextChanged, this, [this] { ShowSample(); });
  connect(FFontSize, &QSpinBox::valueChanged, this, [this] { ShowSample(); });
  for (QCheckBox* box : {FBold, FItalic, FUnderline})
    connect(box, &QCheckBox::toggled, this, [this] { ShowSample(); });
  connect(FFontColor, &QComboBox::currentIndexChanged, this, [this] { ShowSample(); });
  connect(FViewColor, &QComboBox::currentIndexChanged, this, [this] { ShowSample(); });
}

void TSetupForm::ShowSample() {
  const int style = (FBold->isChecked() ? kBold : 0) | (FItalic->isChecked() ? kItalic : 0) |
                    (FUnderline->isChecked() ? kUnderline : 0);
  ApplyViewLook(*FSample, FFontName->currentText().toStdString(), FFontSize->value(), style,
                FFontColor->Selected(), FViewColor->Selected());
}

void TSetupForm::ApplyEnabling() {
  const bool charGen = FCharGen->isChecked();
  const bool toFile = FToFile->isChecked();
  FFileName->setEnabled(charGen && toFile);
  FFileNameLabel->setEnabled(charGen && toFile);
  FPrinters->setEnabled(charGen && FToPrinter->isChecked());
  FPrintersLabel->setEnabled(charGen && FToPrinter->isChecked());
  FOutput->setEnabled(charGen);
  FGDIPrinters->setEnabled(!charGen);
  FPageKinds->setCurrentIndex(charGen ? 0 : 1);
}

void TSetupForm::Present(const TRepoSettings& s) {
  (s.PrintSystem == PS_CHAR_GEN ? FCharGen : FWindowsPrint)->setChecked(true);
  (s.PrintMethod == PM_TO_DEVICE ? FToPrinter : FToFile)->setChecked(true);
  FPrinters->setCurrentIndex(
      FPrinters->findText(QString::fromStdString(s.DeviceName), Qt::MatchExactly));
  FFileName->setText(QString::fromStdString(s.OutFileName));
  FGDIPrinters->setCurrentIndex(
      s.GDIPrinter >= 0 && s.GDIPrinter < FGDIPrinters->count() ? s.GDIPrinter : -1);
  FPageHeight->setValue(s.PageHeight);
  FPaperType->setCurrentIndex(s.WidePaper ? 1 : 0);
  FPageFeed->setValue(s.PageFeed);
  FFinishFeed->setValue(s.FinishPaperFeed);
  FLeftMargin->setValue(s.LeftMargin);
  const std::string* pitches[] = {&s.Set10cpi, &s.Set12cpi, &s.Set15cpi, &s.Set17cpi, &s.Set20cpi};
  for (int i = 0; i < 5; ++i)
    FPitch[i]->setText(QString::fromStdString(ControlStringToText(*pitches[i])));
  FLeftField->setValue(s.LeftField);
  FRightField->setValue(s.RightField);
  FTopField->setValue(s.TopField);
  FBottomField->setValue(s.BottomField);
  FFontName->setCurrentFont(QFont(QString::fromStdString(s.FontName)));
  FFontName->setEditText(QString::fromStdString(s.FontName));
  FFontSize->setValue(s.FontSize);
  FBold->setChecked(s.FontStyle & kBold);
  FItalic->setChecked(s.FontStyle & kItalic);
  FUnderline->setChecked(s.FontStyle & kUnderline);
  FFontColor->SetSelected(s.FontColor);
  FViewColor->SetSelected(s.ViewColor);
  ApplyEnabling();
  ShowSample();
}

bool TSetupForm::Refuse(int tab, QWidget& field, int text) {
  FTabs->setCurrentIndex(tab);
  field.setFocus();
  QApplication::beep();
  MessageDlgEx(FolioText(text).toStdString(), mtError, MsgDlgBtn(mbOK), 0);
  return false;
}

bool TSetupForm::Check() {
  // No printer installed, or none chosen; no file or port to print to.
  if (FPrinters->isEnabled() && FPrinters->currentIndex() < 0)
    return Refuse(0, *FPrinters, FPrinters->count() == 0 ? 1085 : 1086);
  if (FGDIPrinters->isEnabled() && FGDIPrinters->currentIndex() < 0)
    return Refuse(0, *FGDIPrinters, FGDIPrinters->count() == 0 ? 1087 : 1088);
  if (FFileName->isEnabled() && FFileName->text().trimmed().isEmpty())
    return Refuse(0, *FFileName, 1089);
  bool readable = true;
  for (int i = 0; i < 5; ++i) {
    try {
      TextToControlString(FPitch[i]->text().toStdString());
      FPitchReason[i]->hide();
    } catch (const std::exception& e) {
      FPitchReason[i]->setText(QString::fromStdString(e.what()));
      FPitchReason[i]->show();
      if (readable) {
        FTabs->setCurrentIndex(1);
        FPitch[i]->setFocus();
        QApplication::beep();
      }
      readable = false;
    }
  }
  return readable;
}

void TSetupForm::Collect(TRepoSettings& s) const {
  s.PrintSystem = FCharGen->isChecked() ? PS_CHAR_GEN : PS_USE_GDI;
  s.PrintMethod = FToPrinter->isChecked() ? PM_TO_DEVICE : PM_TO_FILE;
  s.DeviceName =
      FPrinters->currentIndex() < 0 ? std::string() : FPrinters->currentText().toStdString();
  s.OutFileName = FFileName->text().toStdString();
  s.PageHeight = FPageHeight->value();
  s.PageFeed = FPageFeed->value();
  s.FinishPaperFeed = FFinishFeed->value();
  s.LeftMargin = FLeftMargin->value();
  s.WidePaper = FPaperType->currentIndex() == 1;
  std::string* pitches[] = {&s.Set10cpi, &s.Set12cpi, &s.Set15cpi, &s.Set17cpi, &s.Set20cpi};
  for (int i = 0; i < 5; ++i) *pitches[i] = TextToControlString(FPitch[i]->text().toStdString());
  s.FontName = FFontName->currentText().toStdString();
  s.FontSize = FFontSize->value();
  // Strike-out is not shown, so it is not kept.
  s.FontStyle = (FBold->isChecked() ? kBold : 0) | (FItalic->isChecked() ? kItalic : 0) |
                (FUnderline->isChecked() ? kUnderline : 0);
  s.FontColor = FFontColor->Selected();
  s.ViewColor = FViewColor->Selected();
  s.GDIPrinter = FGDIPrinters->currentIndex();
  s.LeftField = FLeftField->value();
  s.RightField = FRightField->value();
  s.TopField = FTopField->value();
  s.BottomField = FBottomField->value();
}

void TSetupForm::accept() {
  if (Check()) TAncCommonForm::accept();
}

bool TSetupForm::Execute(TRepoSettings& settings) {
  TSetupForm form(ServerAppOwner());
  form.Present(settings);
  form.setFixedSize(form.sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    form.move(screen->geometry().center() - form.rect().center());
  if (form.exec() != QDialog::Accepted) return false;
  form.Collect(settings);
  return true;
}
