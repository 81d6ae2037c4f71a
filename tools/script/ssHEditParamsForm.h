// TAdmHEditParamsForm: the editor settings dialog ("Options"): editor options, font, and the
// colours of each element with a live sample. Edits a copy; the settings change only on OK.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QListWidget>
#include <QSpinBox>

#include "common/AncCommon.h"
#include "tools/script/ssHEditParams.h"

// The sixteen standard colours; a left click picks the foreground, a right click the background.
class TColorGrid : public QWidget {
 public:
  explicit TColorGrid(QWidget* parent = nullptr);
  static const std::array<TColor, 16>& Colors();
  int ForegroundIndex() const { return FFore; }
  int BackgroundIndex() const { return FBack; }
  // -1 clears a pick; a colour that is not one of the sixteen clears it too.
  void SetForeground(TColor color, bool none);
  void SetBackground(TColor color, bool none);
  std::function<void(bool foreground, int index)> OnPick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override { return {4 * 26, 4 * 26}; }

 private:
  int FFore = -1, FBack = -1;
};

class TAdmHEditParamsForm : public TAncCommonForm {
 public:
  // The elements of the "&Element:" list, in its order.
  enum TListElement { leWhitespace, leFirstKind, leMarkedBlock = 12, leRightMargin = 13 };

  explicit TAdmHEditParamsForm(const THEditParams& params, QWidget* owner = nullptr);

  // The dialog on `params`, modal; true on OK, and only then are they changed.
  static bool Execute(THEditParams& params);

  // What the dialog holds now (its controls and the sample's colours).
  THEditParams Result() const;
  void ChooseElement(int listIndex);
  int ElementAt(const QPoint& samplePoint) const;

 private:
  void OptionClicked(QCheckBox* box);
  void ShowElement();
  void ElementChanged();
  void ApplySample();
  QWidget* EditorPage();
  QWidget* ColorsPage();

  THEditParams FParams;
  std::vector<QCheckBox*> FOptions;
  QSpinBox* FTabSize;
  QFontComboBox* FFontName;
  QSpinBox* FFontSize;
  QComboBox* FLanguage;
  QListWidget* FElements;
  TColorGrid* FGrid;
  QCheckBox *FDefaultFore, *FDefaultBack, *FBold, *FItalic, *FUnderline;
  TRAHLEditor* FSample = nullptr;
  bool FShowing = false;
};
