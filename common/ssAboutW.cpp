#include "common/ssAboutW.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "common/ssSysExt.h"
#include "common/ssVersionValues.h"
#include "common/uAboutLang.h"

namespace {

constexpr int kClientWidth = 382;
constexpr int kClientHeight = 159;
constexpr int kCaptionRight = 159;
constexpr int kValueLeft = 168;

QString AboutText(int id) { return QString::fromStdU16String(LoadAboutStringW(id)); }

}  // namespace

// --- Building blocks -------------------------------------------------------------------------

TAboutRow AddAboutRow(QWidget& form, const char* captionName, const char* valueName, int y) {
  TAboutRow row{new QLabel(&form), new QLabel(&form)};
  row.Caption->setObjectName(captionName);
  QFont bold = row.Caption->font();
  bold.setBold(true);
  row.Caption->setFont(bold);
  row.Caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  row.Value->setObjectName(valueName);
  MoveAboutRow(row, y);
  return row;
}

void MoveAboutRow(const TAboutRow& row, int y) {
  const int height = row.Caption->sizeHint().height();
  row.Caption->setGeometry(0, y, kCaptionRight, height);
  row.Value->move(kValueLeft, y);
}

void SetAboutValue(QLabel& label, const QString& text) {
  label.setText(text);
  label.adjustSize();
}

void AddAboutImage(QWidget& form) {
  auto* panel = new QFrame(&form);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 10, 36, 36);
  auto* image = new QLabel(panel);
  image->setObjectName("Image");
  image->setGeometry(2, 2, 32, 32);
  image->setPixmap(QApplication::windowIcon().pixmap(32, 32));
}

QPushButton* AddAboutCloseButton(QDialog& form) {
  auto* button = new QPushButton("Ok", &form);
  button->setObjectName("CloseButton");
  button->resize(75, 25);
  button->setDefault(true);  // Escape closes a dialog as its cancel button would
  QObject::connect(button, &QPushButton::clicked, &form, &QDialog::accept);
  return button;
}

void SetAboutClientSize(QWidget& form, QWidget& closeButton, int width, int height) {
  const QPoint moved(width - form.width(), height - form.height());
  form.setFixedSize(width, height);
  closeButton.move(closeButton.pos() + moved);
}

void CentreOverMainForm(QWidget& form) {
  if (QWidget* mainForm = MainForm())
    form.move(mainForm->frameGeometry().center() - form.rect().center());
}

// --- TAboutFormW -----------------------------------------------------------------------------

TAboutFormW::TAboutFormW(QWidget* owner) : TAncCommonWForm(owner) {
  setObjectName("AboutFormW");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  AddAboutImage(*this);
  FProduct = AddAboutRow(*this, "lbProductTtl", "ProductLabel", 8);
  FCopyright = AddAboutRow(*this, "lbCopyrightTtl", "lbCopright", 32);
  FProductVersion = AddAboutRow(*this, "lbProdVerTtl", "lbProductVersion", 56);
  FBuild = AddAboutRow(*this, "lbBuildTtl", "lbBuildNumber", 80);
  FLanguage = AddAboutRow(*this, "lbLang", "lbLangValue", 104);
  setFixedSize(kClientWidth, kClientHeight);
  FCloseButton = AddAboutCloseButton(*this);
  FCloseButton->move(297, 124);
}

void TAboutFormW::Fill([[maybe_unused]] const std::u16string& caption,
                       const std::string& fileName) {
  // The box always has its own caption, whatever the caller names it.
  setWindowTitle(AboutText(lngAboutCaption));
  FProduct.Caption->setText(AboutText(lngAboutProduct));
  FCopyright.Caption->setText(AboutText(lngAboutCopyright));
  FProductVersion.Caption->setText(AboutText(lngAboutProductVersion));
  FBuild.Caption->setText(AboutText(lngAboutBuild));
  FLanguage.Caption->setText(AboutText(lngAboutLanguage));

  const TVersionValues values = TVersionValues::Read(fileName);
  WORD language = 0;
  WORD codePage = 0;
  GetVersionTranslation(fileName, language, codePage);
  const std::string languageText = "(" + std::to_string(codePage) + ") - " + LanguageName(language);

  SetAboutValue(*FProduct.Value, QString::fromStdString(values.ProductText()));
  SetAboutValue(*FCopyright.Value, QString::fromStdString(values.LegalCopyright));
  SetAboutValue(*FProductVersion.Value, QString::fromStdString(values.ProductVersion));
  SetAboutValue(*FBuild.Value, QString::fromStdString(values.FileVersion));
  SetAboutValue(*FLanguage.Value, QString::fromStdString(languageText));

  const int buttonRight = FCloseButton->x() + FCloseButton->width();
  int extra = 0;
  for (const QLabel* label : {FProduct.Value, FCopyright.Value, FLanguage.Value})
    extra = std::max(extra, label->x() + label->width() - buttonRight);
  SetAboutClientSize(*this, *FCloseButton, width() + extra, height());
}

void TAboutFormW::Execute(const std::u16string& caption, const std::string& fileName) {
  TAboutFormW form;
  form.Fill(caption, fileName);
  CentreOverMainForm(form);
  form.exec();
}
