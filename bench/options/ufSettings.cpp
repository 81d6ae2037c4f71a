/*
 * Builds and runs the Options dialog: four tabbed pages for the log, the timing map, extra
 * switches and ATA access, plus a Help action tied to one topic. SetSettings keeps the whole
 * record in FWork and fills the controls from it. Settings starts from that copy and overlays the
 * control values, so fields without controls, such as NeedsNotes, pass through unchanged. The Hex
 * Edit button edits FWork.HexEdit directly, so those changes are returned only if this dialog is
 * accepted.
 */
#include "bench/options/ufSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBox>
#include <QVBoxLayout>

#include "bench/options/uFontList.h"
#include "bench/options/ufHESettings.h"
#include "common/ColorBox.h"
#include "common/ssDialogButtons.h"

namespace {

// The Help button and F1 are enabled only if the adapter has this page, and ShowHelp asks for it.
constexpr char kHelpTopic[] = "Settings.htm";

struct TBand {
  const char* name;  // the band's component name ends the names of its check boxes
  const char* caption;
  BYTE TMainSettings::*field;
};
// Each band becomes one page of the access tool box, with three check boxes for the bits of its
// TMainSettings byte; this order is the page order.
constexpr TBand kBands[] = {
    {"ATA_SATA", "ATA/SATA BUS", &TMainSettings::ATA_SATA},
    {"Bus1394", "BUS 1394", &TMainSettings::Bus1394},
    {"USB", "USB", &TMainSettings::USB},
    {"RAID", "RAID", &TMainSettings::RAID},
    {"Other", "Other", &TMainSettings::Other},
};

// Sets the object name and returns the same pointer, so creating and naming fit in one expression.
template <class Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

QSpinBox* NewSpin(const char* name, int minimum, int maximum) {
  auto* spin = Named(new QSpinBox, name);
  spin->setRange(minimum, maximum);
  return spin;
}

QCheckBox* NewCheck(const QString& name, const char* caption) {
  auto* check = new QCheckBox(QString::fromLatin1(caption));
  check->setObjectName(name);
  return check;
}

// Packs three check states into an access byte: with smart and translation checked, it gives
// aaSMARTIoctl | aaSAT. Settings rebuilds each byte from these three only, so other stored bits
// are not kept.
BYTE AccessBits(bool smart, bool passThrough, bool translation) {
  return static_cast<BYTE>((smart ? aaSMARTIoctl : 0) | (passThrough ? aaIdePassThrough : 0) |
                           (translation ? aaSAT : 0));
}

}  // namespace

// The dialog has no parent window; pages are added in tab order, and pageIndex picks the page
// shown first.
TfrmSettings::TfrmSettings(int pageIndex, THelpAdapter help)
    : QDialog(nullptr), FHelp(std::move(help)) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Options"));

  FPages = Named(new QTabWidget(this), "pcSettings");
  FPages->setUsesScrollButtons(false);
  FPages->addTab(CreateLogPage(), QStringLiteral("Log"));
  FPages->addTab(CreateTimingMapPage(), QStringLiteral("Timing map"));
  FPages->addTab(CreateAdditionalPage(), QStringLiteral("Additional"));
  FPages->addTab(CreateAccessPage(), QStringLiteral("Access to ATA"));
  // An out-of-range index such as -1 or 4 leaves the first tab, Log, current.
  if (pageIndex >= 0 && pageIndex < FPages->count()) FPages->setCurrentIndex(pageIndex);

  const TDialogButtons buttons =
      AddOkCancel(*this, QStringLiteral("Cancel"), {.OkText = QStringLiteral("Ok"), .Help = true});

  auto* helpAction = Named(new QAction(QStringLiteral("Help"), this), "actHelp");
  helpAction->setShortcut(Qt::Key_F1);
  addAction(helpAction);
  connect(helpAction, &QAction::triggered, this, &TfrmSettings::ShowHelp);
  // The button goes through the action, so both the button and F1 end in ShowHelp.
  connect(buttons.Help, &QPushButton::clicked, helpAction, &QAction::trigger);
  // Without help the button goes, and "Ok" and "Cancel" close up to the right edge.
  helpAction->setEnabled(FHelp.Has(kHelpTopic));
  buttons.Help->setVisible(FHelp.Has(kHelpTopic));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPages);
  layout->addLayout(buttons.Row);
}

QWidget* TfrmSettings::CreateLogPage() {
  auto* page = Named(new QWidget, "tsLog");
  auto* layout = new QFormLayout(page);
  // A stored log size outside 0 to 30000 is clamped when the dialog is filled, and is saved
  // clamped on "Ok".
  FLogSize = NewSpin("seLogSize", 0, 30000);
  FWndColor = Named(new TColorBox, "cbWndColor");
  FMsgColor = Named(new TColorBox, "cbMsgColor");
  FErrColor = Named(new TColorBox, "cbErrColor");
  FFont = Named(new QComboBox, "cbFont");
  FFontSize = NewSpin("seFontSize", 0, 30000);
  layout->addRow(QStringLiteral("Log Size"), FLogSize);
  layout->addRow(QStringLiteral("Log window background"), FWndColor);
  layout->addRow(QStringLiteral("Message"), FMsgColor);
  layout->addRow(QStringLiteral("Error"), FErrColor);
  layout->addRow(QStringLiteral("Font"), FFont);
  layout->addRow(QStringLiteral("Font Size"), FFontSize);
  return page;
}

QWidget* TfrmSettings::CreateTimingMapPage() {
  auto* page = Named(new QWidget, "tsTimingMap");
  auto* layout = new QFormLayout(page);
  FBrdColor = Named(new TColorBox, "cbBrdColor");
  // A stored border width above 5 is shown as 5 and saved as 5 if the dialog is accepted.
  FBrdWidth = NewSpin("seBrdWidth", 1, 5);
  FClGood = Named(new TColorBox, "cbClGood");
  FClSlow = Named(new TColorBox, "cbClSlow");
  FClDown = Named(new TColorBox, "cbClDown");
  FClErr = Named(new TColorBox, "cbClErr");
  layout->addRow(QStringLiteral("Border color"), FBrdColor);
  layout->addRow(QStringLiteral("Border width"), FBrdWidth);
  layout->addRow(QStringLiteral("Without delay"), FClGood);
  layout->addRow(QStringLiteral("With delay"), FClSlow);
  layout->addRow(QStringLiteral("With slowing down"), FClDown);
  layout->addRow(QStringLiteral("With error"), FClErr);
  return page;
}

QWidget* TfrmSettings::CreateAdditionalPage() {
  auto* page = Named(new QWidget, "tsAdditional");
  auto* layout = new QVBoxLayout(page);
  FUseWizard = NewCheck(QStringLiteral("chUseWizard"), "Use wizard to tests running");
  FExtScan = NewCheck(QStringLiteral("chExtScan"), "Extended errors handling scan");
  auto* hexEdit = Named(new QPushButton(QStringLiteral("Hex Edit ...")), "btHexEdit");
  connect(hexEdit, &QPushButton::clicked, this, &TfrmSettings::EditHexSettings);
  layout->addWidget(FUseWizard);
  layout->addWidget(FExtScan);
  layout->addWidget(hexEdit, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* TfrmSettings::CreateAccessPage() {
  auto* page = Named(new QWidget, "tsAccessATA");
  auto* layout = new QVBoxLayout(page);
  FBands = Named(new QToolBox, "cpgAccess");
  // For the USB band the boxes are named chSmartUSB, chIdeUSB and chScsiUSB.
  for (const auto& [name, caption, field] : kBands) {
    const QString suffix = QString::fromLatin1(name);
    auto* band = new QWidget;
    band->setObjectName("cp" + suffix);
    auto* bandLayout = new QVBoxLayout(band);
    // Keeping the member pointer beside the boxes lets SetSettings and Settings walk FAccess
    // without consulting kBands again.
    TAccessBand access{field, NewCheck("chSmart" + suffix, "S.M.A.R.T. IOCTL"),
                       NewCheck("chIde" + suffix, "IDE Pass Through IOCTL"),
                       NewCheck("chScsi" + suffix, "SCSI ATA Translation")};
    bandLayout->addWidget(access.smart);
    bandLayout->addWidget(access.passThrough);
    bandLayout->addWidget(access.translation);
    FBands->addItem(band, QString::fromLatin1(caption));
    FAccess.push_back(access);
  }
  FBands->setCurrentIndex(0);
  layout->addWidget(FBands);
  return page;
}

void TfrmSettings::SetSettings(const TMainSettings& settings) {
  FWork = settings;
  FLogSize->setValue(FWork.LogSize);
  FWndColor->SetSelected(FWork.WndColor);
  FMsgColor->SetSelected(FWork.MsgColor);
  FErrColor->SetSelected(FWork.ErrColor);
  // Only fixed-pitch families are offered for the log font; a stored proportional font is inserted
  // at the top like a missing one.
  FillFontList(*FFont, FWork.FontName.Get(), true);
  FFontSize->setValue(FWork.FontSize);
  FBrdColor->SetSelected(FWork.TimingMap.BrdColor);
  FBrdWidth->setValue(FWork.TimingMap.BrdWidth);
  FClGood->SetSelected(FWork.TimingMap.ClGood);
  FClSlow->SetSelected(FWork.TimingMap.ClSlow);
  FClDown->SetSelected(FWork.TimingMap.ClDown);
  FClErr->SetSelected(FWork.TimingMap.ClErr);
  FUseWizard->setChecked(FWork.UseWaizard);
  FExtScan->setChecked(FWork.ExtScan);
  for (const TAccessBand& band : FAccess) {
    // Each box shows whether its flag is set in the band's byte.
    const BYTE bits = FWork.*band.field;
    band.smart->setChecked(bits & aaSMARTIoctl);
    band.passThrough->setChecked(bits & aaIdePassThrough);
    band.translation->setChecked(bits & aaSAT);
  }
}

TMainSettings TfrmSettings::Settings() const {
  TMainSettings settings = FWork;
  settings.LogSize = FLogSize->value();
  settings.WndColor = FWndColor->Selected();
  settings.MsgColor = FMsgColor->Selected();
  settings.ErrColor = FErrColor->Selected();
  settings.FontName.Set(FFont->currentText().toStdString());
  settings.FontSize = FFontSize->value();
  settings.TimingMap.BrdColor = FBrdColor->Selected();
  settings.TimingMap.BrdWidth = FBrdWidth->value();
  settings.TimingMap.ClGood = FClGood->Selected();
  settings.TimingMap.ClSlow = FClSlow->Selected();
  settings.TimingMap.ClDown = FClDown->Selected();
  settings.TimingMap.ClErr = FClErr->Selected();
  settings.UseWaizard = FUseWizard->isChecked();
  settings.ExtScan = FExtScan->isChecked();
  for (const TAccessBand& band : FAccess)
    settings.*band.field = AccessBits(band.smart->isChecked(), band.passThrough->isChecked(),
                                      band.translation->isChecked());
  return settings;
}

// The result is ignored: Cancel leaves FWork.HexEdit as it was, and an "Ok" change stays pending
// until this dialog is accepted.
void TfrmSettings::EditHexSettings() { ShowHexEditSettingsDialog(FWork.HexEdit); }

void TfrmSettings::ShowHelp() {
  if (FHelp) FHelp(kHelpTopic);
}

bool ShowSettingsDialog(int pageIndex, const THelpAdapter& help, TMainSettings& settings) {
  // The form is a local without a parent, so the result is copied out through Settings before it
  // is destroyed.
  TfrmSettings form(pageIndex, help);
  form.SetSettings(settings);
  if (form.exec() != QDialog::Accepted) return false;
  settings = form.Settings();
  return true;
}
