/*
 * Implements the automation getters of the drive registry: the manager, its vendors and their
 * families. Each method runs its body through SafeCall, fills its out parameter through OutSlot,
 * and returns the HRESULT that SafeCall gives. Strings are kept as UTF-8 and handed out as wide
 * BSTRs; lists become one BSTR of newline-terminated lines. Vendor and family objects hold a
 * shared reference to the set they came from and refer to items inside it, so that set lives as
 * long as they do. Load swaps in a fresh set rather than refilling the old one.
 */
#include "tools/defects/uUtilityManagerImpl.h"

#include "common/ssDlgExtW.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

// Each Put checks the slot before it makes what goes into it.
void PutWide(BSTR* out, const std::u16string& text) {
  BSTR& slot = OutSlot(out);
  // The explicit length lets an empty text become an empty BSTR of length zero.
  slot = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void PutText(BSTR* out, const std::string& text) { PutWide(out, Utf8ToWide(text)); }

// Every line followed by a line feed, the form in which the interfaces give lists.
void PutLines(BSTR* out, const std::vector<std::string>& lines) {
  std::u16string text;
  // Lines {"A", "B"} become u"A\nB\n", and an empty list becomes an empty string.
  for (const std::string& line : lines) text += Utf8ToWide(line) + u"\n";
  PutWide(out, text);
}

template <class Impl, class Interface, class Item>
void Hand(const TUtilitySetRef& set, const Item& item, Interface** out) {
  Interface*& slot = OutSlot(out);
  slot = MakeComObject<Impl>(set, item).Detach();
}

}  // namespace

// --- family ---

HRESULT THDDFamilyImpl::get_FamilyName(BSTR* Value) {
  return SafeCall([&] { PutText(Value, FFamily.Name); });
}
HRESULT THDDFamilyImpl::get_UtilityId(GUID* Value) {
  return SafeCall([&] { OutSlot(Value) = FFamily.UtilityId; });
}
HRESULT THDDFamilyImpl::get_Models(BSTR* Value) {
  return SafeCall([&] { PutLines(Value, FFamily.Models); });
}
HRESULT THDDFamilyImpl::get_ProfileDir(BSTR* Value) {
  return SafeCall([&] { PutText(Value, FFamily.Dir); });
}
HRESULT THDDFamilyImpl::get_Vendor(IHDDVendor** Value) {
  // The vendor object shares this family's set, so both refer to the same loaded data.
  return SafeCall([&] { Hand<THDDVendorImpl>(FSet, FFamily.Vendor(), Value); });
}
HRESULT THDDFamilyImpl::get_Data(IDispatch** Value) {
  return SafeCall([&] {
    IDispatch*& slot = OutSlot(Value);
    slot = ComPtr<IDispatch>(FFamily.Info.Get()).Detach();
  });
}
HRESULT THDDFamilyImpl::get_Images(BSTR* Value) {
  return SafeCall([&] { PutLines(Value, FFamily.Images); });
}
HRESULT THDDFamilyImpl::get_ImgFile(BSTR* Value) {
  return SafeCall([&] { PutText(Value, FFamily.Img); });
}
HRESULT THDDFamilyImpl::get_IdxFile(BSTR* Value) {
  return SafeCall([&] { PutText(Value, FFamily.Index); });
}
HRESULT THDDFamilyImpl::get_Options(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FFamily.Opt; });
}

// --- vendor ---

HRESULT THDDVendorImpl::get_Families(LONG AIndex, IHDDFamily** Value) {
  // The family object refers to an entry held in the shared set; FSet keeps that entry alive after
  // a reload.
  return SafeCall([&] { Hand<THDDFamilyImpl>(FSet, *FVendor.GetItem(AIndex), Value); });
}
HRESULT THDDVendorImpl::get_VendorName(BSTR* Value) {
  return SafeCall([&] { PutText(Value, FVendor.Name); });
}
HRESULT THDDVendorImpl::get_Order(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FVendor.Order; });
}
HRESULT THDDVendorImpl::get_FamiliesCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FVendor.Count(); });
}

// --- manager ---

HRESULT TKsUtilityManager::get_Vendors(LONG AIndex, IHDDVendor** Value) {
  return SafeCall([&] { Hand<THDDVendorImpl>(FSet, *FSet->GetItem(AIndex), Value); });
}

HRESULT TKsUtilityManager::Load(BSTR ASection) {
  return SafeCall([&] {
    // A new set: objects handed out earlier keep the set they came from.
    FSet = std::make_shared<TUtilitySet>();
    // A null ASection counts as an empty section name; otherwise SysStringLen bounds the view, and
    // the text is converted to UTF-8 for the set. Load returns its problems as lines.
    const std::vector<std::u16string> errors = FSet->Load(
        WideToUtf8(ASection ? std::u16string_view(ASection, SysStringLen(ASection)) : u""));
    // With no problems nothing is shown.
    if (errors.empty()) return;
    std::u16string message;
    // Lines are joined with a line feed between them, so {"a", "b"} becomes "a\nb".
    for (const std::u16string& line : errors) message += (message.empty() ? u"" : u"\n") + line;
    // The errors are only shown; the new set stays in place and nothing is thrown.
    MessageDlgW(message, mtError, MsgDlgBtn(mbOK), mbOK);
  });
}

HRESULT TKsUtilityManager::FamilyById(const GUID& AUtilityId, IHDDFamily** Value) {
  return SafeCall([&] {
    // The slot is cleared first, so an unknown id hands back a null interface rather than leaving
    // the out value unset.
    OutSlot(Value) = nullptr;
    if (const THDDFamily* family = FSet->FamilyById(AUtilityId))
      Hand<THDDFamilyImpl>(FSet, *family, Value);
  });
}

HRESULT TKsUtilityManager::get_VendorsCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FSet->Count(); });
}

std::vector<ComClassInfo> UtilityManagerClasses() {
  // One creatable class: each create call makes a new manager, which starts with an empty set, and
  // returns its IUnknown identity.
  return {{CLASS_KsUtilityManager, kKsUtilityManagerProgId, "Drive vendors and families",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsUtilityManager>()->Identity()); }}};
}
