// The interface of hex-editor plug-ins: outside COM objects registered by class identifier under
// HKEY_LOCAL_MACHINE "Software\Marlow Lab\HexEditorPlugins\<category>\{class id}", which a hex
// editor frame hands a block of the edited bytes.
//
// Every member returns an HRESULT; a failure carries its message in the error info.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"

inline constexpr const char* kHexEditorPluginsKey = "Software\\Marlow Lab\\HexEditorPlugins\\";

// Bits of GetOptions.
enum THexEditorPluginOptions : std::int32_t {
  hpoFromSelection = 1,  // the plug-in works from the selection start
  hpoSelectionOnly = 2,  // with hpoFromSelection: on the selected bytes only
};

struct IHexEditorPlugin : IDispatch {
  // Called once, right after the object is made: the host's application window handle and the
  // context its plug-in manager holds.
  virtual HRESULT Initialize(LONG_PTR AAppHandle, VARIANT AContext) = 0;
  // The plug-in reads and may overwrite the ASize bytes at the address AData (inside the
  // caller's process); it never changes their count. AChanged: whether it wrote.
  virtual HRESULT Process(LONG_PTR AData, LONG ASize, VARIANT_BOOL* AChanged) = 0;
  virtual HRESULT GetOptions(LONG* AOptions) = 0;
};
COM_INTERFACE(IHexEditorPlugin, IDispatch, "{97BB4BA2-3DEF-42EF-BF26-5B35BE005102}")
DISPATCH_TABLE(IHexEditorPlugin,
               DISP_METHOD(Initialize, 1) DISP_METHOD(Process, 2) DISP_METHOD(GetOptions, 3))
