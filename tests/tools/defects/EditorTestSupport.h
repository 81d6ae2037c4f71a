// Hosts of the defects editor and the report manager for tests: a drive profile rooted in a
// folder, a defect edit client whose answers a test sets, and host actions.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/ProfileStub.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/win32/CodePage.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/DefEditIntf.h"
#include "typelibs/FolioLib.h"
#include "typelibs/KsReportIntf.h"

// One host action.
class TTestAction : public ComObject<TTestAction, IDefectEditorAction> {
 public:
  TTestAction(LONG id, std::u16string caption, LONG kind, bool asinc)
      : FId(id), FCaption(std::move(caption)), FKind(kind), FAsinc(asinc) {}

  // Each getter answers through the out pointer and returns S_OK by the comma operator, so the
  // caller always sees success.
  HRESULT get_Id(LONG* Value) override { return *Value = FId, S_OK; }
  HRESULT get_Caption(BSTR* Value) override { return *Value = BStr(FCaption).Detach(), S_OK; }
  HRESULT get_Hint(BSTR* Value) override {
    // Every action has an empty hint.
    return *Value = BStr(std::u16string_view()).Detach(), S_OK;
  }
  // Every action reports the same image index -1 and the shortcut Ctrl+K, whatever its id, so two
  // actions in one test share a shortcut.
  HRESULT get_ImageIndex(LONG* Value) override { return *Value = -1, S_OK; }
  HRESULT get_ShortCut(BSTR* Value) override {
    return *Value = BStr(std::u16string_view(u"Ctrl+K")).Detach(), S_OK;
  }
  HRESULT get_Kind(LONG* Value) override { return *Value = FKind, S_OK; }
  // FAsinc is passed through as given; the action itself never runs anything, since the editor
  // hands the id back to PerformEditorAction.
  HRESULT get_Asinc(VARIANT_BOOL* Value) override { return *Value = ToVariantBool(FAsinc), S_OK; }

 private:
  LONG FId;
  std::u16string FCaption;
  LONG FKind;
  bool FAsinc;
};

// What PerformEditorAction received.
struct TPerformedAction {
  LONG Id = 0;
  ComPtr<IDispatch> Data;
  // True when the editor passed a non-null IKsThread.
  bool HadThread = false;
  // True when the call came on a thread other than the client's UIThread.
  bool OnOtherThread = false;
};

// A defect edit client with the answers a test sets.
class TTestDefectClient : public ComObject<TTestDefectClient, IDefectEditClientExt> {
 public:
  explicit TTestDefectClient(std::string profileRoot)
      : FProfile(MakeComObject<TTestProfile>(std::move(profileRoot))) {}

  bool UtilityDefectEdit = false;
  bool TrackDefectsSupport = false;
  bool CHSSupported = false;
  bool ByteFromIndexSupported = false;
  bool LBAToCHSSupport = false;
  LONGLONG DriveSize = 0;  // 0: no drive known
  // When unset, EditDefect answers false, as when the callback refuses the edit.
  std::function<bool(IKsDefectList*, IDefectListItem*, bool)> OnEditDefect;
  // Handed to the editor by DefineEditorActions in this order.
  std::vector<ComPtr<IDefectEditorAction>> Actions;
  std::function<bool(const TPerformedAction&, IKsDefectList*, IKsThread*)> OnPerform;
  // Every PerformEditorAction call is kept here, including calls that OnPerform answers false or
  // that come with no OnPerform set.
  std::vector<TPerformedAction> Performed;
  std::function<ComPtr<IDispatch>()> OnCreateFolio;
  int Closes = 0;
  int DefinedLists = 0;
  // Taken when the client is constructed, so a test must build the client on the thread that runs
  // the dialogs for OnOtherThread to mean a worker thread.
  std::thread::id UIThread = std::this_thread::get_id();

  HRESULT get_UtilityDefectEdit(VARIANT_BOOL* Value) override {
    return Flag(Value, UtilityDefectEdit);
  }
  HRESULT get_TrackDefectsSupport(VARIANT_BOOL* Value) override {
    return Flag(Value, TrackDefectsSupport);
  }
  HRESULT get_CHSSupported(VARIANT_BOOL* Value) override { return Flag(Value, CHSSupported); }
  HRESULT get_ByteFromIndexSupported(VARIANT_BOOL* Value) override {
    return Flag(Value, ByteFromIndexSupported);
  }
  HRESULT get_LBAToCHSSupport(VARIANT_BOOL* Value) override { return Flag(Value, LBAToCHSSupport); }
  HRESULT get_Profile(IKsProfileItem** Value) override {
    *Value = ComPtr<IKsProfileItem>(FProfile).Detach();
    return S_OK;
  }
  HRESULT EditDefect(BSTR, IKsDefectList* AList, IDefectListItem* AItem, VARIANT_BOOL AIsNew,
                     VARIANT_BOOL* Value) override {
    return SafeCall([&] {
      *Value = ToVariantBool(OnEditDefect && OnEditDefect(AList, AItem, AIsNew != VARIANT_FALSE));
    });
  }
  HRESULT DefineEditorActions(IKsDefectList*, IDispatch** Value) override {
    return SafeCall([&] {
      *Value = nullptr;
      // With no actions the editor gets a null collection rather than an empty one.
      if (Actions.empty()) return;
      const ComPtr<IVBCollection> collection = CoVBCollection::Create();
      // Each action goes in as its IDispatch, in the order of Actions.
      for (const auto& action : Actions)
        OleCheck(collection->Add(OleVariant(static_cast<IDispatch*>(action.Get()))));
      *Value = ComPtr<IDispatch>(collection).Detach();
    });
  }
  HRESULT PerformEditorAction(LONG AActionId, IKsDefectList* AList, IDispatch* AData,
                              IKsThread* AThread, VARIANT_BOOL* Value) override {
    return SafeCall([&] {
      // The record is stored before OnPerform runs, so the callback can look at Performed and find
      // its own call already there.
      TPerformedAction performed{AActionId, ComPtr<IDispatch>(AData), AThread != nullptr,
                                 std::this_thread::get_id() != UIThread};
      Performed.push_back(performed);
      *Value = ToVariantBool(OnPerform && OnPerform(performed, AList, AThread));
    });
  }
  HRESULT CreateFolio(IDispatch** Value) override {
    // With no OnCreateFolio the editor gets a null folio.
    return SafeCall([&] { *Value = OnCreateFolio ? OnCreateFolio().Detach() : nullptr; });
  }
  // Closes and DefinedLists only count calls, so a test can check how often the editor closed the
  // client or defined a list.
  HRESULT Close() override { return ++Closes, S_OK; }
  // A sector is numbered from 1, heads and cylinders from 0. LBA 100 gives sector 38, head 1 and
  // cylinder 0; LBA 1008 gives sector 1, head 0 and cylinder 1.
  HRESULT LBAToCHS(LONGLONG ALBA, LONG* ACyl, LONG* AHead, LONG* ASec) override {
    // A drive of 63 sectors a track and 16 heads.
    *ASec = static_cast<LONG>(ALBA % 63 + 1);
    *AHead = static_cast<LONG>(ALBA / 63 % 16);
    *ACyl = static_cast<LONG>(ALBA / (63 * 16));
    return S_OK;
  }
  HRESULT TerminateEditorAction() override { return S_OK; }
  HRESULT DefineDefectList(IKsDefectList*) override { return ++DefinedLists, S_OK; }
  // DriveSize is handed out as the largest LBA, so the default of 0 stands for no drive.
  HRESULT get_MaxLBAExt(LONGLONG* Value) override { return *Value = DriveSize, S_OK; }

 private:
  // Shared by the five support getters; each just turns its bool into a VARIANT_BOOL.
  static HRESULT Flag(VARIANT_BOOL* Value, bool flag) { return *Value = ToVariantBool(flag), S_OK; }
  ComPtr<TTestProfile> FProfile;
};

// A report client of the report manager with a settings set and a profile.
class TTestReportClient : public ComObject<TTestReportClient, IReportClient> {
 public:
  explicit TTestReportClient(std::string profileRoot)
      : FProfile(MakeComObject<TTestProfile>(std::move(profileRoot))) {}

  LONG Background = 0x000000;
  std::u16string FontName = u"DejaVu Sans Mono";
  LONG FontSize = 10;
  // Handed out in this order as the message, error and warning colours: grey, red and yellow when
  // read as 0x00BBGGRR.
  LONG Colors[3] = {0xC0C0C0, 0x0000FF, 0x00FFFF};  // 0x00BBGGRR
  std::function<ComPtr<IDispatch>()> OnCreateReport;
  int Closes = 0;

  HRESULT get_RepBackGround(LONG* Value) override { return *Value = Background, S_OK; }
  HRESULT get_RepFont(BSTR* Value) override { return *Value = BStr(FontName).Detach(), S_OK; }
  HRESULT get_RepFontSize(LONG* Value) override { return *Value = FontSize, S_OK; }
  HRESULT get_RepCLMessage(LONG* Value) override { return *Value = Colors[0], S_OK; }
  HRESULT get_RepCLError(LONG* Value) override { return *Value = Colors[1], S_OK; }
  HRESULT get_RepCLWarning(LONG* Value) override { return *Value = Colors[2], S_OK; }
  HRESULT CreateReport(IDispatch** Value) override {
    // With no OnCreateReport the report manager gets a null report.
    return SafeCall([&] { *Value = OnCreateReport ? OnCreateReport().Detach() : nullptr; });
  }
  HRESULT get_Profile(IKsProfileItem** Value) override {
    *Value = ComPtr<IKsProfileItem>(FProfile).Detach();
    return S_OK;
  }
  HRESULT Close() override { return ++Closes, S_OK; }

 private:
  ComPtr<TTestProfile> FProfile;
};

// A text report of the report server, initialised and cleared as a host hands it out.
inline ComPtr<ITextReport> NewTextReport() {
  const ComPtr<ITextReport> report = CoTextReport::Create();
  // The report is initialised with its settings key under Settings\Report before it is cleared,
  // the same order a host uses; each step's HRESULT goes through OleCheck.
  OleCheck(report->Init(0, RS_REGISTRY, BStr(std::u16string_view(u"Settings\\Report")).Get()));
  OleCheck(report->ClearReport());
  return report;
}
