// TExtListBox: an owner-drawn list whose rows are the image height (or the text height)
// times HMul / HDiv, filled alternately with FirstColor and SecondColor, each with an image
// from OnGetImageIndex at the left and its text after it.
#pragma once

#include <QListWidget>

#include <functional>
#include <vector>

class TExtListBox : public QListWidget {
 public:
  explicit TExtListBox(QWidget* parent = nullptr);

  QColor FirstColor, SecondColor;
  // Index → image index (-1: none).
  std::function<void(int index, int& imageIndex)> OnGetImageIndex;
  std::function<void(int index, bool selected, QFont& font)> OnFont;

  int HMul() const { return FHMul; }
  int HDiv() const { return FHDiv; }
  void SetHMul(int value);
  void SetHDiv(int value);
  void SetImages(std::vector<QPixmap> images);
  const std::vector<QPixmap>& Images() const { return FImages; }
  int ItemHeight() const;

 private:
  friend class TExtListBoxDelegate;
  void Rebuild();
  int FHMul = 3, FHDiv = 2;
  std::vector<QPixmap> FImages;
};
