// The automation objects of the progress server: MultiProgress, which owns one progress
// window, and the line objects it hands out.
#pragma once

#include <QPointer>

#include "platform/com/ComObject.h"
#include "servers/tally/ufMultiProgress.h"
#include "typelibs/TallyLib.h"

class TMultiProgress : public ComObject<TMultiProgress, IMultiProgress> {
 public:
  TMultiProgress() = default;
  ~TMultiProgress() override;

  HRESULT AddSub(IProgressItem** Value) override;
  HRESULT Items(LONG Index, IProgressItem** Value) override;
  HRESULT get_ItemCount(LONG* Value) override;
  HRESULT get_HSpace(LONG* Value) override;
  HRESULT put_HSpace(LONG Value) override;
  HRESULT get_VSpace(LONG* Value) override;
  HRESULT put_VSpace(LONG Value) override;
  HRESULT get_PBHeight(LONG* Value) override;
  HRESULT put_PBHeight(LONG Value) override;
  HRESULT get_Break(VARIANT_BOOL* Value) override;
  HRESULT put_Break(VARIANT_BOOL Value) override;
  HRESULT get_ConfirmToBreak(VARIANT_BOOL* Value) override;
  HRESULT put_ConfirmToBreak(VARIANT_BOOL Value) override;
  HRESULT get_ConfirmMessage(BSTR* Value) override;
  HRESULT put_ConfirmMessage(BSTR Value) override;
  HRESULT get_ButtonAlign(LONG* Value) override;
  HRESULT put_ButtonAlign(LONG Value) override;
  HRESULT ShowForm(LONG AXPos, LONG AYPos) override;
  HRESULT ShowCenter() override;
  HRESULT Init(LONG_PTR AWindow) override;
  HRESULT get_Caption(BSTR* Value) override;
  HRESULT put_Caption(BSTR Value) override;
  HRESULT get_Width(LONG* Value) override;
  HRESULT put_Width(LONG Value) override;
  HRESULT AddSubBy(LONG AMode, IProgressItem** Value) override;
  HRESULT get_FontIsBold(VARIANT_BOOL* Value) override;
  HRESULT put_FontIsBold(VARIANT_BOOL Value) override;
  HRESULT AddLabel(IProgressItem** Value) override;
  HRESULT AddGauge(IProgressItem** Value) override;
  HRESULT Hide() override;

  // The window; raises when Init has not made it yet or its owner has destroyed it.
  TMultiProgressForm& Form() const;

 private:
  HRESULT AddLine(int modes, IProgressItem** Value);

  QPointer<TMultiProgressForm> FForm;
  bool FInitialized = false;
};

// One line of a window. It holds its MultiProgress object, so the line stays valid while a
// client holds it.
class TProgressItem : public ComObject<TProgressItem, IProgressItem> {
 public:
  TProgressItem(TMultiProgress& owner, TSubProgress& line);

  HRESULT get_Modes(LONG* Value) override;
  HRESULT put_Modes(LONG Value) override;
  HRESULT get_Message(BSTR* Value) override;
  HRESULT put_Message(BSTR Value) override;
  HRESULT get_Pos(LONG* Value) override;
  HRESULT put_Pos(LONG Value) override;
  HRESULT get_Range(LONG* Value) override;
  HRESULT put_Range(LONG Value) override;
  HRESULT get_AutoMessage(VARIANT_BOOL* Value) override;
  HRESULT put_AutoMessage(VARIANT_BOOL Value) override;
  HRESULT get_MessageToAuto(BSTR* Value) override;
  HRESULT put_MessageToAuto(BSTR Value) override;
  HRESULT get_PartDivide(LONG* Value) override;
  HRESULT put_PartDivide(LONG Value) override;
  HRESULT IncProgress() override;
  HRESULT IncProgressBy(LONG Value) override;
  HRESULT get_StartingTime(DATE* Value) override;
  HRESULT get_WorkingTime(DATE* Value) override;
  HRESULT get_AproximatedTime(DATE* Value) override;
  HRESULT get_EndingTime(DATE* Value) override;
  HRESULT get_PercentLeft(LONG* Value) override;
  HRESULT get_Grouped(VARIANT_BOOL* Value) override;
  HRESULT get_IsGroup(VARIANT_BOOL* Value) override;
  HRESULT get_InternalObj(LONG_PTR* Value) override;
  HRESULT AddChild(IProgressItem* AChild) override;
  HRESULT AddToGroup(IProgressItem* AItem) override;
  HRESULT GroupBy(IProgressItem* AGroup) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT get_AutoMessageMode(LONG* Value) override;
  HRESULT put_AutoMessageMode(LONG Value) override;
  HRESULT get_Alignment(LONG* Value) override;
  HRESULT put_Alignment(LONG Value) override;
  HRESULT get_Break(VARIANT_BOOL* Value) override;
  HRESULT put_Break(VARIANT_BOOL Value) override;

 private:
  TSubProgress& Line() const;
  // The line of another item of the same window; raises for an item of any other window.
  TSubProgress& SiblingLine(IProgressItem* item) const;

  ComPtr<TMultiProgress> FOwner;
  TSubProgress* FLine;
};
