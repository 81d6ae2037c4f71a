// TElidedPanel: a status bar panel for a text that may be longer than the panel has room for, a
// file's path. What does not fit is left out in the middle ("…"), so that the start and the
// file name stay; the panel's tip holds the whole text.
#pragma once

#include <QLabel>
#include <QResizeEvent>

class TElidedPanel : public QLabel {
 public:
  explicit TElidedPanel(QWidget* parent) : QLabel(parent) {}

  const QString& WholeText() const { return FWhole; }
  void SetWholeText(const QString& text) {
    FWhole = text;
    setToolTip(text);
    Elide();
  }

  // The panel asks for room for the whole text but makes do with what it is given.
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(FWhole) + 2 * frameWidth(),
            QLabel::sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  void Elide() {
    setText(fontMetrics().elidedText(FWhole, Qt::ElideMiddle, contentsRect().width()));
  }

  QString FWhole;
};
