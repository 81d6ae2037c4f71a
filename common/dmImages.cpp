#include "common/dmImages.h"

#include <QPainter>
#include <memory>

TdmfImages* dmfImages = nullptr;

namespace {

std::unique_ptr<TdmfImages>& ImagesModule() {
  static std::unique_ptr<TdmfImages> module;
  return module;
}

// Until the artwork is supplied each picture is its number on a tile, so a window that names
// a wrong index shows it.
QPixmap NumberedPicture(int index, bool hot) {
  QPixmap picture(TdmfImages::ImageSize, TdmfImages::ImageSize);
  picture.fill(QColor(192, 192, 192));  // silver, the lists' background colour
  QPainter painter(&picture);
  painter.setBrush(hot ? QColor(0xF0, 0xC0, 0x40) : QColor(0x60, 0x80, 0xB0));
  painter.setPen(Qt::black);
  painter.drawRoundedRect(QRect(3, 3, 25, 25), 4, 4);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(3, 3, 25, 25), Qt::AlignCenter, QString::number(index));
  return picture;
}

}  // namespace

TdmfImages::TdmfImages() {
  for (int index = 0; index < ImageCount; ++index) {
    ilMaster.Images.push_back(NumberedPicture(index, false));
    ilMasterHot.Images.push_back(NumberedPicture(index, true));
  }
}

QIcon TdmfImages::TImageList::Icon(int index) const {
  if (index < 0 || index >= static_cast<int>(Images.size())) return {};
  return QIcon(Images[index]);
}

void CreateImagesModule() {
  if (!ImagesModule()) ImagesModule() = std::make_unique<TdmfImages>();
  dmfImages = ImagesModule().get();
}

void FreeImagesModule() {
  dmfImages = nullptr;
  ImagesModule().reset();
}
