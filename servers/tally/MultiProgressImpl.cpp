#include "servers/tally/MultiProgressImpl.h"

#include <QString>

#include "common/ssAppWindow.h"
#include "platform/com/Bstr.h"

namespace {

std::u16string Text(BSTR text) { return std::u16string(BstrView(text)); }

BSTR TextOut(const std::u16string& text) { return AllocBstr(text); }

BSTR TextOut(const QString& text) { return AllocBstr(text.toStdU16String()); }

}  // namespace

// ---- TMultiProgress -------------------------------------------------------------------------

TMultiProgress::~TMultiProgress() { delete FForm.data(); }

TMultiProgressForm& TMultiProgress::Form() const {
  if (!FInitialized) throw EMultiProgressError("Missing call \"Init\"");
  if (!FForm) throw EMultiProgressError("The progress window has been destroyed by its owner");
  return *FForm;
}

HRESULT TMultiProgress::Init(LONG_PTR AWindow) {
  return SafeCall([&] {
    if (AWindow) SetServerAppWindow(reinterpret_cast<HWND>(AWindow));
    if (!FForm) FForm = new TMultiProgressForm(ServerAppOwner());
    FInitialized = true;
  });
}

HRESULT TMultiProgress::AddLine(int modes, IProgressItem** Value) {
  return SafeGet(Value, [&] {
    TSubProgress& line = Form().AddSubProgress(modes);
    return static_cast<IProgressItem*>(MakeComObject<TProgressItem>(*this, line).Detach());
  });
}

HRESULT TMultiProgress::AddSub(IProgressItem** Value) {
  return AddLine(MPC_SP_GAUGE | MPC_SP_MESSAGE, Value);
}
HRESULT TMultiProgress::AddSubBy(LONG AMode, IProgressItem** Value) {
  return AddLine(AMode, Value);
}
HRESULT TMultiProgress::AddLabel(IProgressItem** Value) { return AddLine(MPC_SP_MESSAGE, Value); }
HRESULT TMultiProgress::AddGauge(IProgressItem** Value) { return AddLine(MPC_SP_GAUGE, Value); }

HRESULT TMultiProgress::Items(LONG Index, IProgressItem** Value) {
  return SafeGet(Value, [&] {
    TSubProgress& line = Form().Item(Index);
    return static_cast<IProgressItem*>(MakeComObject<TProgressItem>(*this, line).Detach());
  });
}

HRESULT TMultiProgress::get_ItemCount(LONG* Value) {
  return SafeGet(Value, [&] { return Form().Count(); });
}
HRESULT TMultiProgress::get_HSpace(LONG* Value) {
  return SafeGet(Value, [&] { return Form().HSpace(); });
}
HRESULT TMultiProgress::put_HSpace(LONG Value) {
  return SafeCall([&] { Form().SetHSpace(Value); });
}
HRESULT TMultiProgress::get_VSpace(LONG* Value) {
  return SafeGet(Value, [&] { return Form().VSpace(); });
}
HRESULT TMultiProgress::put_VSpace(LONG Value) {
  return SafeCall([&] { Form().SetVSpace(Value); });
}
HRESULT TMultiProgress::get_PBHeight(LONG* Value) {
  return SafeGet(Value, [&] { return Form().PBHeight(); });
}
HRESULT TMultiProgress::put_PBHeight(LONG Value) {
  return SafeCall([&] { Form().SetPBHeight(Value); });
}

HRESULT TMultiProgress::get_Break(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Form().Break); });
}
HRESULT TMultiProgress::put_Break(VARIANT_BOOL Value) {
  return SafeCall([&] { Form().Break = Value != VARIANT_FALSE; });
}
HRESULT TMultiProgress::get_ConfirmToBreak(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Form().ConfirmToBreak); });
}
HRESULT TMultiProgress::put_ConfirmToBreak(VARIANT_BOOL Value) {
  return SafeCall([&] { Form().ConfirmToBreak = Value != VARIANT_FALSE; });
}
HRESULT TMultiProgress::get_ConfirmMessage(BSTR* Value) {
  return SafeGet(Value, [&] { return TextOut(Form().ConfirmMessage); });
}
HRESULT TMultiProgress::put_ConfirmMessage(BSTR Value) {
  return SafeCall([&] { Form().ConfirmMessage = Text(Value); });
}
HRESULT TMultiProgress::get_ButtonAlign(LONG* Value) {
  return SafeGet(Value, [&] { return Form().ButtonAlign(); });
}
HRESULT TMultiProgress::put_ButtonAlign(LONG Value) {
  return SafeCall([&] { Form().SetButtonAlign(Value); });
}
HRESULT TMultiProgress::ShowForm(LONG AXPos, LONG AYPos) {
  return SafeCall([&] { Form().ShowForm(AXPos, AYPos); });
}
HRESULT TMultiProgress::ShowCenter() {
  return SafeCall([&] { Form().ShowForm(-1, -1); });
}
HRESULT TMultiProgress::Hide() {
  return SafeCall([&] { Form().hide(); });
}
HRESULT TMultiProgress::get_Caption(BSTR* Value) {
  return SafeGet(Value, [&] { return TextOut(Form().windowTitle()); });
}
HRESULT TMultiProgress::put_Caption(BSTR Value) {
  return SafeCall([&] { Form().setWindowTitle(QString::fromStdU16String(Text(Value))); });
}
HRESULT TMultiProgress::get_Width(LONG* Value) {
  return SafeGet(Value, [&] { return Form().width(); });
}
HRESULT TMultiProgress::put_Width(LONG Value) {
  return SafeCall([&] { Form().SetFormWidth(Value); });
}
HRESULT TMultiProgress::get_FontIsBold(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Form().FontIsBold()); });
}
HRESULT TMultiProgress::put_FontIsBold(VARIANT_BOOL Value) {
  return SafeCall([&] { Form().SetFontIsBold(Value != VARIANT_FALSE); });
}

// ---- TProgressItem --------------------------------------------------------------------------

TProgressItem::TProgressItem(TMultiProgress& owner, TSubProgress& line)
    : FOwner(&owner), FLine(&line) {}

TSubProgress& TProgressItem::Line() const {
  FOwner->Form();  // lines live as long as their window
  return *FLine;
}

TSubProgress& TProgressItem::SiblingLine(IProgressItem* item) const {
  if (!item) throw EMultiProgressError("No progress item given");
  LONG_PTR address = 0;
  OleCheck(item->get_InternalObj(&address));
  auto* line = reinterpret_cast<TSubProgress*>(address);
  if (!FOwner->Form().Owns(line))
    throw EMultiProgressError("The progress item belongs to another progress window");
  return *line;
}

HRESULT TProgressItem::get_Modes(LONG* Value) {
  return SafeGet(Value, [&] { return Line().Modes(); });
}
HRESULT TProgressItem::put_Modes(LONG Value) {
  return SafeCall([&] { Line().SetModes(Value); });
}
HRESULT TProgressItem::get_Message(BSTR* Value) {
  return SafeGet(Value, [&] { return TextOut(Line().Message()); });
}
HRESULT TProgressItem::put_Message(BSTR Value) {
  return SafeCall([&] { Line().SetMessage(Text(Value)); });
}
HRESULT TProgressItem::get_Pos(LONG* Value) {
  return SafeGet(Value, [&] { return Line().Pos(); });
}
HRESULT TProgressItem::put_Pos(LONG Value) {
  return SafeCall([&] { Line().SetPos(Value); });
}
HRESULT TProgressItem::get_Range(LONG* Value) {
  return SafeGet(Value, [&] { return Line().Range(); });
}
HRESULT TProgressItem::put_Range(LONG Value) {
  return SafeCall([&] { Line().SetRange(Value); });
}
HRESULT TProgressItem::get_AutoMessage(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Line().AutoMessage()); });
}
HRESULT TProgressItem::put_AutoMessage(VARIANT_BOOL Value) {
  return SafeCall([&] { Line().SetAutoMessage(Value != VARIANT_FALSE); });
}
HRESULT TProgressItem::get_MessageToAuto(BSTR* Value) {
  return SafeGet(Value, [&] { return TextOut(Line().MessageFormat()); });
}
HRESULT TProgressItem::put_MessageToAuto(BSTR Value) {
  return SafeCall([&] { Line().SetMessageFormat(Text(Value)); });
}
HRESULT TProgressItem::get_PartDivide(LONG* Value) {
  return SafeGet(Value, [&] { return Line().PartDivide(); });
}
HRESULT TProgressItem::put_PartDivide(LONG Value) {
  return SafeCall([&] { Line().SetPartDivide(Value); });
}
HRESULT TProgressItem::IncProgress() {
  return SafeCall([&] { Line().Increment(); });
}
HRESULT TProgressItem::IncProgressBy(LONG Value) {
  return SafeCall([&] { Line().Increment(Value); });
}
HRESULT TProgressItem::get_StartingTime(DATE* Value) {
  return SafeGet(Value, [&] { return Line().StartingTime(); });
}
HRESULT TProgressItem::get_WorkingTime(DATE* Value) {
  return SafeGet(Value, [&] { return Line().WorkingTime(); });
}
HRESULT TProgressItem::get_AproximatedTime(DATE* Value) {
  return SafeGet(Value, [&] { return Line().AproximatedTime(); });
}
HRESULT TProgressItem::get_EndingTime(DATE* Value) {
  return SafeGet(Value, [&] { return Line().EndingTime(); });
}
HRESULT TProgressItem::get_PercentLeft(LONG* Value) {
  return SafeGet(Value, [&] { return Line().PercentLeft(); });
}
HRESULT TProgressItem::get_Grouped(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Line().Grouped()); });
}
HRESULT TProgressItem::get_IsGroup(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Line().IsGroup()); });
}
HRESULT TProgressItem::get_InternalObj(LONG_PTR* Value) {
  return SafeGet(Value, [&] { return reinterpret_cast<LONG_PTR>(&Line()); });
}
HRESULT TProgressItem::AddChild(IProgressItem* AChild) {
  return SafeCall([&] { Line().AddChild(SiblingLine(AChild)); });
}
HRESULT TProgressItem::AddToGroup(IProgressItem* AItem) {
  // The row shows at the next layout, as joining a group never lays out by itself.
  return SafeCall([&] { SiblingLine(AItem).JoinGroup(Line()); });
}
HRESULT TProgressItem::GroupBy(IProgressItem* AGroup) {
  return SafeCall([&] { Line().JoinGroup(SiblingLine(AGroup)); });
}
HRESULT TProgressItem::Start() {
  return SafeCall([&] { Line().Start(); });
}
HRESULT TProgressItem::Stop() {
  return SafeCall([&] { Line().Stop(); });
}
HRESULT TProgressItem::get_AutoMessageMode(LONG* Value) {
  return SafeGet(Value, [&] { return Line().AutoMessageMode(); });
}
HRESULT TProgressItem::put_AutoMessageMode(LONG Value) {
  return SafeCall([&] { Line().SetAutoMessageMode(Value); });
}
HRESULT TProgressItem::get_Alignment(LONG* Value) {
  return SafeGet(Value, [&] { return Line().Alignment(); });
}
HRESULT TProgressItem::put_Alignment(LONG Value) {
  return SafeCall([&] { Line().SetAlignment(Value); });
}
HRESULT TProgressItem::get_Break(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(FOwner->Form().Break); });
}
HRESULT TProgressItem::put_Break(VARIANT_BOOL Value) {
  return SafeCall([&] { FOwner->Form().Break = Value != VARIANT_FALSE; });
}
