// TframeHDDId: the "HDD ID" tab. Shows an IDENTIFY DEVICE block as a tree of groups or as one
// flat list, marks what changed since the previous reading and exports the view as text, as
// an HTML page or as the raw block. It owns its copy of the block, both models and the client.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "bench/window/HDDIdClasses.h"
#include "bench/window/ViewSupport.h"

class QAction;
class QStackedWidget;
class QTreeWidget;

class TframeHDDId : public QWidget {
 public:
  explicit TframeHDDId(QWidget* parent = nullptr);
  ~TframeHDDId() override;

  // Takes the client, replacing the one held before.
  void ShowIdentify(const std::array<BYTE, ATA_BLOCK_SIZE>& block,
                    std::unique_ptr<THDDIdClient> client);

  void SetGroupMode(bool group);
  bool IsGroupMode() const;
  // The host runs these: a new reading (F5), and hiding the tab.
  std::function<void()> OnRefresh;
  std::function<void()> OnClose;
  void SetRefreshEnabled(bool enabled);

  // The exports, as the actions run them; false when the dialog was cancelled.
  bool SaveReport();
  bool SaveRawData();

  const THDDIdList& GroupModel() const { return FGroups; }
  const THDDIdGroup& FullModel() const { return FFull; }
  const TViewImageList& Images() const { return FImages; }

 private:
  void FillGroupView();
  void FillFullView();

  TATAIdData FData;
  THDDIdList FGroups;
  THDDIdGroup FFull;
  std::unique_ptr<THDDIdClient> FClient;
  std::string FGroupFileName = "HDDIdGroup.txt";
  std::string FFullFileName = "HDDIdList.txt";
  bool FGroupFilled = false;
  bool FFullFilled = false;
  TViewImageList FImages;

  QStackedWidget* FPages;
  QTreeWidget* FGroupView;
  QTreeWidget* FFullView;
  QAction* FRefresh;
  QAction* FGroupMode;
  QAction* FFullMode;
};
