// TdmfImg: the test bench's toolbar pictures, normal (ilTools) and highlighted under the mouse
// (ilToolsHot): the main window's commands and the log frame's toolbar.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

enum TToolImage : int {
  tiLogClear,
  tiLogSave,
  tiLogAutoSave,
  tiLogCopy,
  tiLogStopAutoscroll,
  tiLogFind,
  tiLogFindNext,
  tiRun,
  tiStop,
  tiPause,
  tiContinue,
  tiJump,
  tiPerformanceChart,
  tiTimingMap,
  tiSectorEdit,
  tiDefects,
  tiDriveId,
  tiSMART,
  tiOptions,
  tiCount
};

class TdmfImg {
 public:
  static constexpr int ImageSize = 20;

  // Needs the application.
  TdmfImg();

  // The picture, with its highlighted form for the hovered button.
  QIcon Icon(int index) const;

  std::vector<QPixmap> ilTools;
  std::vector<QPixmap> ilToolsHot;
};
