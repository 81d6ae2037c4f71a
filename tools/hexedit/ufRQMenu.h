// TfrmRQMenu: one choice among radio buttons in columns; the dialog grows with the rows.
#pragma once

#include <cstdint>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;

class TfrmRQMenu : public TAncCommonWForm {
 public:
  // The design: client area 393 x 102, the radio group at 8, 8, 377 x 52; a row of radio buttons
  // takes half the group's design height.
  static constexpr int kClientWidth = 393;
  static constexpr int kClientHeight = 102;
  static constexpr int kRowStep = 26;

  TfrmRQMenu();

  // True and the index chosen (-1 for none) on OK. The items are a one-dimensional array whose
  // elements, as text, are the choices. Raises, before anything is shown, for a column count
  // of 0 or items that are no array.
  static bool Execute(const std::u16string& caption, const std::u16string& groupCaption,
                      const OleVariant& items, int columns, std::int32_t& index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetItems(const OleVariant& items, int columns);

  QGroupBox* rgMenu;
  QButtonGroup* FChoices;
  QPushButton* btOk;
  QPushButton* btCancel;
};
