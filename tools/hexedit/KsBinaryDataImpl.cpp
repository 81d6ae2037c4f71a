/*
 * The server's hex-editing objects. TKsBinaryDataEditor creates its embedded editor window in
 * Init, and every later call that goes through Window() reaches that window's frame and grid;
 * those calls fail until Init has run. THEClipboardHost hands out the clipboard object whose
 * address Init accepts as AClipboard. TKsImageManager keeps the resource database it is given.
 * HexEditClasses puts all of them in the server's class table, along with two entries from other
 * files.
 */
#include "tools/hexedit/KsBinaryDataImpl.h"

#include "tools/hexedit/KsDataRequesterImpl.h"
#include "tools/hexedit/KsResorceEditImpl.h"

#include <QToolBar>

#include "common/ssAppWindow.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/KsSectorViewImpl.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/ufEmbBinDataEdit.h"
#include "typelibs/KsSectorViewIntf.h"

std::optional<std::vector<std::string>> PluginCategoryNames(const VARIANT& value) {
  // A by-reference variant holding a variant is unwrapped one level, so callers may pass the
  // categories either way.
  const VARIANT& categories =
      (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) ? *value.pvarVal : value;
  // Returning nullopt for anything that is not an array makes ApplyPluginsExt clear the plug-in
  // menus. An empty array returns an empty list instead.
  if (!(categories.vt & VT_ARRAY)) return std::nullopt;
  SAFEARRAY* array = (categories.vt & VT_BYREF) ? *categories.pparray : categories.parray;
  if (!array) return std::nullopt;
  // Only the first dimension of the array is read.
  LONG low = 0, high = -1;
  OleCheck(SafeArrayGetLBound(array, 1, &low));
  OleCheck(SafeArrayGetUBound(array, 1, &high));
  VARTYPE type = VT_EMPTY;
  OleCheck(SafeArrayGetVartype(array, &type));
  std::vector<std::string> names;
  for (LONG i = low; i <= high; ++i) {
    OleVariant item;
    // Elements are accepted either as variants or as BSTRs; any other element type fails the whole
    // call.
    if (type == VT_VARIANT) {
      OleCheck(SafeArrayGetElement(array, &i, item.Out()));
    } else if (type == VT_BSTR) {
      BSTR text = nullptr;
      OleCheck(SafeArrayGetElement(array, &i, &text));
      // Adopt takes ownership of the BSTR copy that SafeArrayGetElement returned, so it is freed
      // when the wrapper goes.
      item = OleVariant(std::u16string(BStr::Adopt(text).View()));
    } else {
      throw Exception("The plug-in categories must be strings");
    }
    names.push_back(item.ToString());
  }
  return names;
}

// --- The binary-data editor ------------------------------------------------------------------

TKsBinaryDataEditor::~TKsBinaryDataEditor() = default;

TfrmEmbBinDataEdit* TKsBinaryDataEditor::Form() const { return FForm.data(); }

TfrmEmbBinDataEdit& TKsBinaryDataEditor::Window() const {
  // Every method below that goes through Window() fails with this until Init has run.
  if (!FForm) throw Exception("Missig call Init method!");
  return *FForm;
}

HRESULT TKsBinaryDataEditor::Init(LONG_PTR AAppHandle, LONG_PTR AClipboard,
                                  IKsBinDataEditClient* AClient, LONG_PTR* Value) {
  return SafeCall([&] {
    // Init works only once per object.
    if (FForm) throw Exception("Init was called already");
    SetServerAppWindow(reinterpret_cast<HWND>(AAppHandle));
    // The form is held by a unique_ptr until Bind succeeds, so a failing Bind deletes it.
    auto form = std::make_unique<TfrmEmbBinDataEdit>();
    form->Bind(AClient, reinterpret_cast<TClipboardExt*>(AClipboard));
    FForm = form.release();
    *Value = reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(FForm.data()));
  });
}

HRESULT TKsBinaryDataEditor::Close() {
  return SafeCall([&] {
    // Before Init this does nothing and succeeds.
    if (FForm) FForm->close();
  });
}

HRESULT TKsBinaryDataEditor::SetData(LONG_PTR AData, LONG ASize) {
  return SafeCall([&] {
    TfrmEmbBinDataEdit& window = Window();
    // A size of 0 may come with a null pointer; a negative size or a null buffer for real data
    // fails.
    if (ASize < 0 || (ASize > 0 && !AData)) throw Exception("Invalid SetData argument");
    window.Frame()->SetDataBuffer(reinterpret_cast<const void*>(AData), ASize);
  });
}

HRESULT TKsBinaryDataEditor::GetData(LONG_PTR AData, LONG ASize, LONG AOffset) {
  return SafeCall([&] {
    TfrmEmbBinDataEdit& window = Window();
    if (ASize < 0 || AOffset < 0 || (ASize > 0 && !AData))
      throw Exception("Invalid GetData argument");
    // Reading zero bytes touches neither the buffer nor the frame.
    if (ASize > 0) window.Frame()->ReadData(reinterpret_cast<void*>(AData), ASize, AOffset);
  });
}

HRESULT TKsBinaryDataEditor::SelectData(LONG ASelStart, LONG ASelSize) {
  return SafeCall([&] {
    THexEditor& grid = *Window().Frame()->heMain();
    if (ASelSize > 0) {
      // The caret goes to the range's end first, so that the view shows it.
      grid.SetSelStart(std::int64_t{ASelStart} + ASelSize - 1);
      grid.SetSelStart(ASelStart);
      grid.SetSelEnd(std::int64_t{ASelStart} + ASelSize - 1);
    } else if (grid.GetDataSize() > 0 && grid.SelStart() >= 0) {
      grid.SetSelEnd(grid.SelStart());
    }
    Window().Frame()->UpdateStatus();
  });
}

HRESULT TKsBinaryDataEditor::ApplyPlugins(BSTR APluginCategory) {
  return SafeCall([&] {
    Window().Frame()->LoadCategoryPlugins(WideToUtf8(BstrView(APluginCategory)),
                                          OleVariant::Null());
  });
}

HRESULT TKsBinaryDataEditor::ApplyPluginsExt(VARIANT ACategories) {
  return SafeCall([&] {
    TframeHexEditor& frame = *Window().Frame();
    // A non-array argument clears the menus, while an array, even an empty one, sets the
    // categories.
    if (const auto names = PluginCategoryNames(ACategories))
      frame.SetPluginCategories(*names, OleVariant::Null());
    else
      frame.ClearPluginMenus();
  });
}

HRESULT TKsBinaryDataEditor::get_DisplayToolbar(VARIANT_BOOL* Value) {
  // isHidden reflects the toolbar's own flag, so the answer is correct even while the window
  // itself is not shown.
  return SafeCall([&] { *Value = ToVariantBool(!Window().ToolBar()->isHidden()); });
}

HRESULT TKsBinaryDataEditor::put_DisplayToolbar(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().ToolBar()->setVisible(Value != VARIANT_FALSE); });
}

HRESULT TKsBinaryDataEditor::get_Changed(VARIANT_BOOL* Value) {
  // Before Init this answers false instead of failing.
  return SafeCall([&] { *Value = ToVariantBool(FForm && FForm->Frame()->IsModified()); });
}

HRESULT TKsBinaryDataEditor::FlushChanged() {
  return SafeCall([&] {
    TframeHexEditor& frame = *Window().Frame();
    // The change marks are cleared and the viewport repainted, so the highlighted bytes disappear
    // along with the modified flag.
    frame.heMain()->ChangeMarks().Clear();
    frame.heMain()->viewport()->update();
    frame.SetModified(false);
  });
}

HRESULT TKsBinaryDataEditor::get_FixedSize(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(Window().Frame()->GetNoSizeChange()); });
}

HRESULT TKsBinaryDataEditor::put_FixedSize(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().Frame()->SetNoSizeChange(Value != VARIANT_FALSE); });
}

HRESULT TKsBinaryDataEditor::get_DataSize(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Window().Frame()->heMain()->GetDataSize()); });
}

HRESULT TKsBinaryDataEditor::get_CanBeClosed(VARIANT_BOOL* Value) {
  // Whether the window can be closed is the visibility of its actClose action.
  return SafeCall([&] { *Value = ToVariantBool(Window().Action("actClose")->isVisible()); });
}

HRESULT TKsBinaryDataEditor::put_CanBeClosed(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().Action("actClose")->setVisible(Value != VARIANT_FALSE); });
}

HRESULT TKsBinaryDataEditor::get_Msg4(BSTR* Value) {
  // Panel index 3 of the frame's status panels.
  return SafeCall([&] { *Value = BStr(Window().Frame()->PanelText(3).toStdU16String()).Detach(); });
}

HRESULT TKsBinaryDataEditor::put_Msg4(BSTR Value) {
  return SafeCall([&] {
    Window().Frame()->SetPanelText(3, QString::fromStdU16String(std::u16string(BstrView(Value))));
  });
}

HRESULT TKsBinaryDataEditor::get_SelStart(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Window().Frame()->GetSelStart()); });
}

HRESULT TKsBinaryDataEditor::get_SelSize(LONG* Value) {
  return SafeCall([&] {
    const THexEditor& grid = *Window().Frame()->heMain();
    *Value = static_cast<LONG>(std::llabs(grid.SelEnd() - grid.SelStart()) + 1);
  });
}

// --- The clipboard host ----------------------------------------------------------------------

THEClipboardHost::THEClipboardHost() = default;

THEClipboardHost::~THEClipboardHost() = default;

HRESULT THEClipboardHost::get_Clipboard(LONG_PTR* Value) {
  return SafeCall([&] {
    // The clipboard is made on the first call and the same object is handed out afterwards. Its
    // address is passed as a TClipboardExt*, the type Init casts AClipboard back to.
    if (!FClipboard) FClipboard = std::make_unique<THEClipboard>();
    *Value = reinterpret_cast<LONG_PTR>(static_cast<TClipboardExt*>(FClipboard.get()));
  });
}

// --- The image manager -----------------------------------------------------------------------

HRESULT TKsImageManager::Init(LONG_PTR AAppHandle, IDispatch* ADatabase) {
  // The database is replaced only when the object supports IDatabase; a null object or a failing
  // QueryInterface leaves the previous one and fails.
  return SafeCall([&] {
    SetServerAppWindow(reinterpret_cast<HWND>(AAppHandle));
    ComPtr<IDatabase> database;
    if (!ADatabase || FAILED(ADatabase->QueryInterface(IidOf<IDatabase>(), database.AsOut())) ||
        !database)
      throw Exception("The object is no database of the resource storage (IDatabase)");
    FDatabase = std::move(database);
  });
}

HRESULT TKsImageManager::ObtainImages(BSTR, BSTR, IImages** Value) {
  // Only a null out pointer fails. Otherwise the answer is always no images and S_OK.
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return S_OK;
}

// --- Classes ---------------------------------------------------------------------------------

std::vector<ComClassInfo> HexEditClasses() {
  // Four classes are made here; the last two entries come from the data-requester and
  // resource-edit files.
  return {
      {CLASS_KsSectorView, kKsSectorViewProgId, "Sector view",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsSectorView>()->Identity()); }},
      {CLASS_KsBinaryDataEditor, kKsBinaryDataEditorProgId, "Binary data editor",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsBinaryDataEditor>()->Identity()); }},
      {CLASS_HEClipboardHost, kHEClipboardHostProgId, "Hex editor clipboard host",
       [] { return ComPtr<IUnknown>(MakeComObject<THEClipboardHost>()->Identity()); }},
      {CLASS_KsImageManager, kKsImageManagerProgId, "Image manager",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsImageManager>()->Identity()); }},
      DataRequesterClass(),
      ResorceEditClass(),
  };
}
