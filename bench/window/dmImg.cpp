#include "bench/window/dmImg.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int S = TdmfImg::ImageSize;

QPixmap Blank() {
  QPixmap picture(S, S);
  picture.fill(Qt::transparent);
  return picture;
}

QPixmap Standard(QStyle::StandardPixmap kind) {
  return QApplication::style()->standardIcon(kind).pixmap(S, S);
}

// A picture drawn on a transparent square.
template <class Draw>
QPixmap Drawn(Draw draw) {
  QPixmap picture = Blank();
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  return picture;
}

QPixmap Play(QColor colour) {
  return Drawn([colour](QPainter& p) {
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(17, 10), QPointF(5, 17)}));
  });
}

QPixmap StopSquare() {
  return Drawn([](QPainter& p) {
    p.setPen(QColor(0x80, 0, 0));
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawRoundedRect(QRectF(4, 4, 12, 12), 2, 2);
  });
}

QPixmap PauseBars() {
  return Drawn([](QPainter& p) {
    p.setPen(QColor(0x20, 0x40, 0x80));
    p.setBrush(QColor(0x40, 0x70, 0xC0));
    p.drawRect(QRectF(5, 4, 4, 12));
    p.drawRect(QRectF(11, 4, 4, 12));
  });
}

QPixmap ContinueArrow() {
  return Drawn([](QPainter& p) {
    p.setPen(QColor(0x10, 0x60, 0x10));
    p.setBrush(QColor(0x30, 0xA0, 0x30));
    p.drawRect(QRectF(3, 4, 3, 12));
    p.drawPolygon(QPolygonF({QPointF(8, 3), QPointF(18, 10), QPointF(8, 17)}));
  });
}

QPixmap JumpArrows() {
  return Drawn([](QPainter& p) {
    p.setPen(QColor(0x20, 0x40, 0x80));
    p.setBrush(QColor(0x40, 0x70, 0xC0));
    p.drawPolygon(QPolygonF({QPointF(2, 4), QPointF(10, 10), QPointF(2, 16)}));
    p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(17, 10), QPointF(9, 16)}));
  });
}

QPixmap ChartLine() {
  return Drawn([](QPainter& p) {
    p.setPen(QPen(Qt::darkGray, 1));
    p.drawLine(2, 2, 2, 17);
    p.drawLine(2, 17, 18, 17);
    p.setPen(QPen(QColor(0x20, 0x60, 0xD0), 2));
    p.drawPolyline(
        QPolygonF({QPointF(3, 8), QPointF(7, 6), QPointF(10, 9), QPointF(13, 5), QPointF(17, 12)}));
  });
}

QPixmap MapCells() {
  return Drawn([](QPainter& p) {
    const QColor colours[] = {QColor(0, 0x80, 0x80), QColor(0, 0x80, 0x80), QColor(0xFF, 0xFF, 0),
                              QColor(0, 0x80, 0x80), QColor(0xFF, 0, 0xFF), QColor(0, 0x80, 0x80),
                              QColor(0, 0x80, 0x80), QColor(0xFF, 0, 0),    QColor(0, 0x80, 0x80)};
    p.setPen(Qt::black);
    for (int i = 0; i < 9; ++i) {
      p.setBrush(colours[i]);
      p.drawRect(QRectF(2 + (i % 3) * 5.5, 2 + (i / 3) * 5.5, 5, 5));
    }
  });
}

QPixmap Lettered(const char* text, QColor background) {
  return Drawn([text, background](QPainter& p) {
    p.setPen(background.darker(160));
    p.setBrush(background);
    p.drawRoundedRect(QRectF(1, 3, 18, 14), 3, 3);
    QFont font = p.font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 3, 18, 14), Qt::AlignCenter, text);
  });
}

QPixmap DefectList() {
  return Drawn([](QPainter& p) {
    p.setPen(Qt::darkGray);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 2, 14, 16));
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.5));
    for (int y : {6, 10, 14}) p.drawLine(6, y, 14, y);
  });
}

QPixmap Pulse() {
  return Drawn([](QPainter& p) {
    p.setPen(QPen(QColor(0x20, 0x90, 0x30), 2));
    p.drawPolyline(QPolygonF({QPointF(1, 11), QPointF(6, 11), QPointF(8, 4), QPointF(11, 16),
                              QPointF(13, 11), QPointF(19, 11)}));
  });
}

// The hovered form: the picture lightened.
QPixmap Hot(const QPixmap& picture) {
  QPixmap hot = picture;
  QPainter painter(&hot);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(hot.rect(), QColor(255, 255, 255, 70));
  return hot;
}

}  // namespace

TdmfImg::TdmfImg() {
  ilTools.resize(tiCount);
  ilTools[tiLogClear] = Standard(QStyle::SP_DialogResetButton);
  ilTools[tiLogSave] = Standard(QStyle::SP_DialogSaveButton);
  ilTools[tiLogAutoSave] = Standard(QStyle::SP_DriveHDIcon);
  ilTools[tiLogCopy] = Standard(QStyle::SP_FileDialogDetailedView);
  ilTools[tiLogStopAutoscroll] = Standard(QStyle::SP_MediaPause);
  ilTools[tiLogFind] = Standard(QStyle::SP_FileDialogContentsView);
  ilTools[tiLogFindNext] = Standard(QStyle::SP_ArrowForward);
  ilTools[tiRun] = Play(QColor(0x30, 0xA0, 0x30));
  ilTools[tiStop] = StopSquare();
  ilTools[tiPause] = PauseBars();
  ilTools[tiContinue] = ContinueArrow();
  ilTools[tiJump] = JumpArrows();
  ilTools[tiPerformanceChart] = ChartLine();
  ilTools[tiTimingMap] = MapCells();
  ilTools[tiSectorEdit] = Lettered("0F", QColor(0x50, 0x50, 0x90));
  ilTools[tiDefects] = DefectList();
  ilTools[tiDriveId] = Lettered("ID", QColor(0x30, 0x70, 0xB0));
  ilTools[tiSMART] = Pulse();
  ilTools[tiOptions] = Standard(QStyle::SP_FileDialogListView);
  for (const QPixmap& picture : ilTools) ilToolsHot.push_back(Hot(picture));
}

QIcon TdmfImg::Icon(int index) const {
  if (index < 0 || index >= static_cast<int>(ilTools.size())) return {};
  QIcon icon(ilTools[index]);
  icon.addPixmap(ilToolsHot[index], QIcon::Active);
  return icon;
}
