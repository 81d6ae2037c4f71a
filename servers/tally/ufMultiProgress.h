// TMultiProgressForm: the progress window of the Tally server: a column of progress lines
// (owned), laid out row by row, and an Interrupt button whose press the client polls through
// Break. Not modal; it stays responsive through the message processing of position writes.
#pragma once

#include <memory>
#include <string>

#include "common/AncCommon.h"
#include "common/ssListTypes.h"
#include "servers/tally/uSubProgress.h"

class QPushButton;

using TSPList = TObjectList<TSubProgress>;

class TMultiProgressForm : public TAncCommonForm {
 public:
  explicit TMultiProgressForm(QWidget* owner = nullptr);
  ~TMultiProgressForm() override;

  // A new line with the modes; the layout is redone once.
  TSubProgress& AddSubProgress(int modes);
  int Count() const { return FLines.Count(); }
  // Raises the list's index error outside 0..Count-1.
  TSubProgress& Item(int index) const { return *FLines.GetItem(index); }
  bool Owns(const TSubProgress* line) const { return FLines.IndexOf(line) >= 0; }

  int HSpace() const noexcept { return FHSpace; }
  void SetHSpace(int value) { SetSpacing(FHSpace, value); }
  int VSpace() const noexcept { return FVSpace; }
  void SetVSpace(int value) { SetSpacing(FVSpace, value); }
  int PBHeight() const noexcept { return FPBHeight; }
  void SetPBHeight(int value) { SetSpacing(FPBHeight, value); }
  int ButtonAlign() const noexcept { return FButtonAlign; }
  void SetButtonAlign(int value) { SetSpacing(FButtonAlign, value); }
  void SetFormWidth(int width);
  bool FontIsBold() const;
  void SetFontIsBold(bool bold);

  // A negative left or top is computed from the main form (or the screen): centred across,
  // three sevenths of the free height down. Clears Break.
  void ShowForm(int left, int top);

  bool Break = false;
  bool ConfirmToBreak = true;
  std::u16string ConfirmMessage = u"Do You realy want to interrupt process?";

  // The layout is done when the outermost update ends.
  void BeginUpdate() { ++FUpdateDepth; }
  void EndUpdate();
  void Realign();
  // Takes the focus while the application is active and lets pending messages run.
  void KeepResponsive();

 protected:
  void reject() override {}  // Escape does not close it; the client hides it
  void closeEvent(QCloseEvent* event) override;

 private:
  // A layout value; a new one lays the window out again.
  void SetSpacing(int& field, int value);
  int LayoutRow(TSubProgress& line, int y);
  void Interrupt();

  TSPList FLines;
  QPushButton* FBreakButton;
  int FUpdateDepth = 0;
  int FHSpace = 10;
  int FVSpace = 10;
  int FPBHeight = 20;
  int FButtonAlign = MPC_AL_CENTER;
};
