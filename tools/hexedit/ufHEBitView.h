// TfrmHEBitView: the non-modal "Bits card view" window of a hex editor frame. It shows the
// frame's selection, as it was when the command ran, in a TBitView with its colours, bit order,
// zoom and row size, and keeps those (but the zoom) and its placement in the frame's settings
// store. It frees itself when closed.
#pragma once

#include <QPointer>
#include <memory>

#include "common/AncCommonW.h"
#include "tools/hexedit/uBitView.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class TColorBox;
class TNIntEdit;
class TframeHexEditor;

class TfrmHEBitView : public TAncCommonWForm {
 public:
  explicit TfrmHEBitView(TframeHexEditor& frame);
  ~TfrmHEBitView() override;

  // Shows the frame's present selection.
  void ShowForSelection();
  TBitView* View() const noexcept { return FView; }
  QAction* Action(const char* name) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void SavePlacement();
  void ApplyRowSize();
  void ChangeRowSize(int delta);
  void UpdateActions();
  void ViewChanged();

  TframeHexEditor& FFrame;
  std::unique_ptr<TBitDataSrchexEdit> FSource;
  bool FLoading = false;  // settings are not written while they are being read
  TBitView* FView;
  TColorBox* cbColors[4];
  QComboBox* cbBitOrder;
  QComboBox* cbZoom;
  TNIntEdit* edRowSize;
  QMenu* pmView;
  QLabel* FPanels[5];
};
