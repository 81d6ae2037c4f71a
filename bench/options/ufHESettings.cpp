/*
 * Builds and runs the hex-editor settings dialog: a General page of spin boxes and combo boxes,
 * and a Colors page with one colour box for each entry of kColorFields. SetSettings copies a
 * record into the controls and GetSettings copies the controls back. Both walk kColorFields, so
 * colour boxes and record fields stay paired by index. ShowHexEditSettingsDialog fills a dialog,
 * runs it modally and writes back only on acceptance.
 */
#include "bench/options/ufHESettings.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "bench/options/uFontList.h"
#include "common/ColorBox.h"
#include "common/ssDialogButtons.h"

namespace {

// The colours of the "Colors" page, in the record's order.
struct TColorField {
  const char* name;
  const char* caption;
  TColor THexEditSettings::*field;
};
constexpr TColorField kColorFields[] = {
    {"cbBackground", "Window color", &THexEditSettings::Background},
    {"cbPositionBackground", "Label background", &THexEditSettings::PositionBackground},
    {"cbPositionText", "Label text", &THexEditSettings::PositionText},
    {"cbBackgroundChanged", "Modified bytes background", &THexEditSettings::BackgroundChanged},
    {"cbTextChanged", "Modified bytes", &THexEditSettings::TextChanged},
    {"cbCursor", "Carret", &THexEditSettings::Cursor},
    {"cbOffset", "Offset", &THexEditSettings::Offset},
    {"cbOddColumn", "Odd columns", &THexEditSettings::OddColumn},
    {"cbEvenColumn", "Even columns", &THexEditSettings::EvenColumn},
};
// FColors has nine slots, so the table must hold exactly nine entries or the loops would run past
// the array.
static_assert(std::size(kColorFields) == 9);

QSpinBox* NewSpin(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  return spin;
}

}  // namespace

TfrmHESettings::TfrmHESettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmHESettings"));
  setWindowTitle(QStringLiteral("Hex Edit Settings"));

  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("pcHexEdit"));

  auto* general = new QWidget;
  general->setObjectName(QStringLiteral("tsGeneral"));
  auto* generalLayout = new QFormLayout(general);
  // The hex editor divides by both counts: neither may be 0.
  FBytePerRow = NewSpin(general, "seBytePerRow", 1, 100);
  FBytePerCol = NewSpin(general, "seBytePerCol", 1, 100);
  FFont = new QComboBox(general);
  FFont->setObjectName(QStringLiteral("cbFont"));
  FFontSize = NewSpin(general, "seFontSize", 0, 100);
  FRowSpace = NewSpin(general, "seRowSpace", -10, 10);
  FTranslation = new QComboBox(general);
  FTranslation->setObjectName(QStringLiteral("cbTranslation"));
  // The item index is the stored Translation value, so the entries must keep this order: 0 is ANSI
  // and 4 is EBCDIC.
  FTranslation->addItems({"ANSI ", "DOS8 ", "ASCII", "MAC ", "EBCDIC"});
  generalLayout->addRow(QStringLiteral("Byte Per Row"), FBytePerRow);
  generalLayout->addRow(QStringLiteral("Byte Per Column"), FBytePerCol);
  generalLayout->addRow(QStringLiteral("Font"), FFont);
  generalLayout->addRow(QStringLiteral("Font Size"), FFontSize);
  generalLayout->addRow(QStringLiteral("Row space"), FRowSpace);
  generalLayout->addRow(QStringLiteral("Text translator"), FTranslation);
  pages->addTab(general, QStringLiteral("General"));

  auto* colors = new QWidget;
  colors->setObjectName(QStringLiteral("tsColors"));
  auto* colorLayout = new QFormLayout(colors);
  for (std::size_t i = 0; i < std::size(kColorFields); ++i) {
    FColors[i] = new TColorBox(colors);
    FColors[i]->setObjectName(QString::fromLatin1(kColorFields[i].name));
    colorLayout->addRow(QString::fromLatin1(kColorFields[i].caption), FColors[i]);
  }
  pages->addTab(colors, QStringLiteral("Colors"));

  // Only the button row is used from AddOkCancel; it is placed below the tabs.
  QHBoxLayout* buttons = AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row;

  // F1 is taken, and shows nothing: this dialog has no help topic.
  auto* help = new QAction(this);
  help->setObjectName(QStringLiteral("actHelp"));
  help->setShortcut(Qt::Key_F1);
  addAction(help);

  // Passing this makes it the dialog's layout, with the tabs stacked above the button row.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(buttons);
}

void TfrmHESettings::SetSettings(const THexEditSettings& settings) {
  FBytePerRow->setValue(settings.BytePerRow);
  FBytePerCol->setValue(settings.BytePerCol);
  // Any family is offered here, not only fixed-pitch ones; a stored name that is not installed is
  // still shown and kept.
  FillFontList(*FFont, settings.FontName.Get(), false);
  FFontSize->setValue(settings.FontSize);
  FRowSpace->setValue(settings.RowSpace);
  // A stored translation beyond the five items selects nothing (-1), which GetSettings treats as
  // unchanged; a stored 7 shows an empty box.
  FTranslation->setCurrentIndex(settings.Translation < FTranslation->count() ? settings.Translation
                                                                             : -1);
  for (std::size_t i = 0; i < std::size(kColorFields); ++i)
    FColors[i]->SetSelected(settings.*kColorFields[i].field);
}

void TfrmHESettings::GetSettings(THexEditSettings& settings) const {
  // Spin boxes clamp to their ranges, so a stored BytePerRow of 0 is shown as 1 and comes back as
  // 1 on "Ok".
  settings.BytePerRow = FBytePerRow->value();
  settings.BytePerCol = FBytePerCol->value();
  // The name is the text the combo box shows, including an inserted name that is not installed.
  settings.FontName.Set(FFont->currentText().toStdString());
  settings.FontSize = FFontSize->value();
  settings.RowSpace = FRowSpace->value();
  // A stored translation the list does not offer stays as it was.
  if (FTranslation->currentIndex() >= 0)
    settings.Translation = static_cast<BYTE>(FTranslation->currentIndex());
  for (std::size_t i = 0; i < std::size(kColorFields); ++i)
    settings.*kColorFields[i].field = FColors[i]->Selected();
}

bool ShowHexEditSettingsDialog(THexEditSettings& settings) {
  // The form lives on the stack with no parent, so it is destroyed on return either way.
  TfrmHESettings form;
  form.SetSettings(settings);
  if (form.exec() != QDialog::Accepted) return false;
  form.GetSettings(settings);
  return true;
}
