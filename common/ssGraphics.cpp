#include "common/ssGraphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

QFont CreateMessageFont() { return QApplication::font("QMessageBox"); }

QColor InvertColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return QColor(255 - rgb.red(), 255 - rgb.green(), 255 - rgb.blue());
}

QPoint DrawTextAligned(const std::string& text, QPainter& canvas, const QRect& rect, int vertAlign,
                       int horzAlign, int margin) {
  const QString line = QString::fromStdString(text);
  const QFontMetrics metrics(canvas.font());
  const int textHeight = metrics.height();
  const int textWidth = metrics.horizontalAdvance(line);
  int y = 0;
  switch (vertAlign) {
    case 0: y = rect.top() + margin; break;
    case 1: y = rect.top() + (rect.height() - textHeight) / 2; break;
    case 2: y = rect.bottom() + 1 - textHeight - margin; break;
  }
  int x = 0;
  switch (horzAlign) {
    case 0: x = rect.left() + margin; break;
    case 1: x = rect.left() + (rect.width() - textWidth) / 2; break;
    case 2: x = rect.right() + 1 - textWidth - margin; break;
  }
  canvas.save();
  canvas.fillRect(rect, canvas.background());
  canvas.setClipRect(rect);
  canvas.drawText(QRect(x, y, textWidth, textHeight), Qt::AlignLeft | Qt::AlignTop, line);
  canvas.restore();
  return QPoint(x, y);
}

void IntToFontStyles(int flags, QFont& font) {
  font.setBold(flags & 1);
  font.setItalic(flags & 2);
  font.setUnderline(flags & 4);
  font.setStrikeOut(flags & 8);
}
