#include "tools/defects/uDefEditActions.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/ScopeExit.h"

namespace {

ComPtr<IDefectEditorAction> ActionAt(IVBCollection* actions, LONG index) {
  OleVariant element;
  OleCheck(actions->get_Items(index, element.Out()));
  ComPtr<IDefectEditorAction> action;
  IUnknown* unknown = element.vt == VT_DISPATCH  ? element.pdispVal
                      : element.vt == VT_UNKNOWN ? element.punkVal
                                                 : nullptr;
  if (!unknown)
    throw Exception("Element " + std::to_string(index) + " of the editor actions is no action");
  OleCheck(unknown->QueryInterface(IidOf<IDefectEditorAction>(), action.AsOut()));
  return action;
}

LONG ActionId(IDefectEditorAction* action) {
  LONG id = 0;
  OleCheck(action->get_Id(&id));
  return id;
}

THostAction ReadAction(IDefectEditorAction* source) {
  THostAction action;
  action.Id = ActionId(source);
  BStr caption, hint, shortCut;
  OleCheck(source->get_Caption(&caption));
  OleCheck(source->get_Hint(&hint));
  OleCheck(source->get_ShortCut(&shortCut));
  action.Caption = caption.Wide();
  action.Hint = hint.Wide().empty() ? action.Caption : hint.Wide();
  action.ShortCut = shortCut.Wide();
  OleCheck(source->get_Kind(&action.Kind));
  VARIANT_BOOL asinc = VARIANT_FALSE;
  OleCheck(source->get_Asinc(&asinc));
  action.Asinc = asinc != VARIANT_FALSE;
  return action;
}

LONG CountOf(IVBCollection* actions) {
  LONG count = 0;
  OleCheck(actions->get_Count(&count));
  return count;
}

}  // namespace

std::vector<THostAction> ReadHostActions(IVBCollection* actions) {
  std::vector<THostAction> result;
  for (LONG i = 0; i < CountOf(actions); ++i)
    result.push_back(ReadAction(ActionAt(actions, i).Get()));
  return result;
}

THostAction FindHostAction(IVBCollection* actions, LONG id) {
  if (actions)
    for (LONG i = 0; i < CountOf(actions); ++i) {
      const ComPtr<IDefectEditorAction> action = ActionAt(actions, i);
      if (ActionId(action.Get()) == id) return ReadAction(action.Get());
    }
  throw Exception("Action " + std::to_string(id) + " has not been defined");
}

void TActionThread::DoWork() {
  OleCheck(CoInitialize(nullptr));
  const TScopeExit uninitialize([] { CoUninitialize(); });
  const ComPtr<IKsThread> thread(MakeComObject<TKsThreadImplementation>(*this));
  VARIANT_BOOL changed = VARIANT_FALSE;
  OleCheck(
      FClient->PerformEditorAction(FActionId, FList.Get(), FData.Get(), thread.Get(), &changed));
  FResult = changed != VARIANT_FALSE;
}
