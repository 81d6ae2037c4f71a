// TfrmLBA: the LBA entry dialog, with optional bounds and a Max button that enters the last LBA
// of the requester client's drive. Base of the requester's LBA dialogs, which add rows of their
// own below the LBA and move the Max button to their last LBA. A value that cannot be taken
// keeps the dialog open with the reason shown beside its field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "typelibs/KsSectorViewIntf.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfrmLBA : public TAncCommonWForm {
 public:
  explicit TfrmLBA(IRequesterClient* client);

  // Modal entry of an LBA starting from `lba`. A negative bound leaves its side open; with both
  // negative the value must lie on the drive (0 to M - 1). True and the new LBA on OK.
  static bool Execute(IRequesterClient* client, const std::u16string& caption,
                      const std::u16string& description, std::int64_t& lba, bool showMax,
                      std::int64_t lowBound, std::int64_t highBound);

  // The value typed, truncated to an integer; nothing when the text is no number.
  std::optional<std::int64_t> Value() const;
  // Whether the value may be taken.
  bool Acceptable(std::int64_t value) const;
  // The drive size M of the client: 64-bit where the client has it.
  std::int64_t DriveSize() const;

 protected:
  // The texts of the dialog; descendants add their own captions.
  virtual void SetTexts();
  void accept() override;
  // Whether the values may be taken; when not, the first wrong field gets the focus and the
  // reason (Refuse).
  virtual bool CanClose();
  // Shows the reason beside the field, gives the field the focus and returns false.
  bool Refuse(QWidget& field, const QString& reason);
  // "the drive's last LBA, N": what a value beyond the drive is told.
  QString LastLBAText() const;
  // The edit that Max fills with M - 1.
  virtual QLineEdit* MaxTarget() const { return edLBA; }

  // A new row of the form below the ones there: an LBA edit like edLBA, or any field.
  QLineEdit* AddLBARow(QLabel* label, const char* editName);
  void AddRow(QLabel* label, QWidget* field);
  // Moves the Max button beside the field of that row.
  void PlaceMax(QWidget* field);
  // An LBA edit's value, truncated to an integer; nothing when the text is no number.
  static std::optional<std::int64_t> ValueOf(const QLineEdit& edit);
  void SetLBAText(QLineEdit& edit, std::int64_t lba);

  QLabel* lbDescr;
  QLineEdit* edLBA;
  QToolButton* btMax;
  QPushButton* btOk;
  QPushButton* btCancel;
  QLabel* lbReason;

 private:
  ComPtr<IRequesterClient> FClient;
  std::int64_t FLowBound = -1;
  std::int64_t FHighBound = -1;
  QGridLayout* FRows;
};
