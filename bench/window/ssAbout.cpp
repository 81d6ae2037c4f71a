#include "bench/window/ssAbout.h"

#include <QLabel>
#include <QPushButton>

#include "common/ssVersionValues.h"

namespace {

constexpr int kClientWidth = 382;
constexpr int kClientHeight = 127;
// The widest product text that fits between its column and the right edge.
constexpr int kProductWidth = 209;

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutForm");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  setFixedSize(kClientWidth, kClientHeight);
  AddAboutImage(*this);
  FProduct = AddAboutRow(*this, "lbProductTtl", "ProductLabel", 8);
  FCopyright = AddAboutRow(*this, "lbCopyrightTtl", "lbCopright", 32);
  FProductVersion = AddAboutRow(*this, "lbProdVerTtl", "lbProductVersion", 56);
  FBuild = AddAboutRow(*this, "lbBuildTtl", "lbBuildNumber", 80);
  FCloseButton = AddAboutCloseButton(*this);
  FCloseButton->move(297, 92);
}

void TAboutForm::Fill(const std::string& fileName) {
  setWindowTitle("About");
  const TVersionValues values = TVersionValues::Read(fileName);
  FProduct.Caption->setText("Product");
  FCopyright.Caption->setText("Legal copyright");
  FProductVersion.Caption->setText("Product version");
  FBuild.Caption->setText("Build");
  SetAboutValue(*FProduct.Value, QString::fromStdString(values.ProductText()));
  SetAboutValue(*FCopyright.Value, QString::fromStdString(values.LegalCopyright));
  SetAboutValue(*FProductVersion.Value, QString::fromStdString(values.ProductVersion));
  SetAboutValue(*FBuild.Value, QString::fromStdString(values.FileVersion));
  // Only the product text widens the box.
  const int productWidth = FProduct.Value->width();
  if (productWidth > kProductWidth)
    SetAboutClientSize(*this, *FCloseButton, width() + productWidth - kProductWidth, height());
}

void TAboutForm::Execute(const std::string& fileName) {
  Fill(fileName);
  CentreOverMainForm(*this);
  exec();
}
