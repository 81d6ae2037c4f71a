// TfrmDefectsEditKernel: the record dialog with the defect's attribute values, which it edits
// in a working copy and writes to the item only when the record is confirmed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/Variant.h"
#include "tools/defects/ufDefectsEditBase.h"

class QAction;
class QTreeWidget;

class TfrmDefectsEditKernel : public TfrmDefectsEditBase {
 public:
  TfrmDefectsEditKernel(const QString& caption, IKsDefectList* list, bool showTrack,
                        IDefectListItem* item);

  // True when the user pressed OK; the item then holds the entered values. lastLBA: the
  // drive's, which no LBA range may pass; -1 when the drive is not known.
  static bool Execute(const QString& caption, IKsDefectList* list, bool showTrack,
                      IDefectListItem* item, std::int64_t lastLBA = -1) {
    return ExecuteForm<TfrmDefectsEditKernel>(caption, list, showTrack, item, lastLBA);
  }

  void LoadData() override;
  void SaveData() override;
  void UpdateEnabled() override;

  // Edits the value of the selected attribute line.
  void EditAttr();
  const std::vector<OleVariant>& WorkValues() const { return FValues; }

 private:
  void ShowValue(int index);

  std::vector<OleVariant> FValues;
  QTreeWidget* FlvAttribs;
  QAction* FactEdit;
};
