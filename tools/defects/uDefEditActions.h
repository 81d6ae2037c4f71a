// The host actions of the defects editor: the commands a host defines through
// DefineEditorActions, as the editor reads them, and TActionThread, which performs one in a
// worker thread while the editor waits.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "tools/foundation/uToolsThreads.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/DefEditIntf.h"

struct THostAction {
  LONG Id = 0;
  std::u16string Caption;
  std::u16string Hint;  // the caption when the host gives none
  std::u16string ShortCut;
  LONG Kind = DEAK_ALL_LIST;
  bool Asinc = false;
};

// The actions of the host's collection, in its order; raises when an element is no action.
std::vector<THostAction> ReadHostActions(IVBCollection* actions);
// The action with that id in the collection; raises "Action %d has not been defined" when
// there is none (or no collection).
THostAction FindHostAction(IVBCollection* actions, LONG id);

// Calls the client's PerformEditorAction from a thread of its own with COM initialised there
// and the thread handed to the host as IKsThread. The interfaces are the UI thread's.
class TActionThread : public TToolsLifeThread {
 public:
  TActionThread(IDefectEditClient* client, LONG actionId, IKsDefectList* list, IDispatch* data)
      : FClient(client), FActionId(actionId), FList(list), FData(data) {}
  // True when the host changed the list.
  bool Result() const { return FResult; }

 protected:
  void DoWork() override;

 private:
  ComPtr<IDefectEditClient> FClient;
  LONG FActionId;
  ComPtr<IKsDefectList> FList;
  ComPtr<IDispatch> FData;
  bool FResult = false;
};
