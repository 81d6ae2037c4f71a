#include "outside/prefstore/PrefstoreImpl.h"

#include <vector>

#include "platform/registry/TRegistry.h"

namespace {

// Joins key paths on "\", dropping empty parts, so "A\", "\B\C" give "A\B\C".
std::u16string JoinPath(std::u16string_view first, std::u16string_view second) {
  std::u16string joined;
  for (std::u16string_view part : {first, second}) {
    std::size_t start = 0;
    while (start <= part.size()) {
      const std::size_t end = std::min(part.find(u'\\', start), part.size());
      if (end > start) {
        if (!joined.empty()) joined += u'\\';
        joined.append(part.substr(start, end - start));
      }
      start = end + 1;
    }
  }
  return joined;
}

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: return true;
    default: return false;
  }
}

bool IsScalarType(VARTYPE vt) {
  return IsIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_DATE ||
         vt == VT_BOOL || vt == VT_BSTR || vt == VT_DECIMAL;
}

// Opens the section's key below HKEY_CURRENT_USER; false when it does not exist.
bool OpenSection(TRegistry& registry, const std::string& path, bool create) {
  registry.SetRootKey(HKEY_CURRENT_USER);
  return registry.OpenKey("\\" + path, create);
}

}  // namespace

std::string TPrefstoreObject::KeyPath(BSTR section) const {
  return Utf16ToUtf8(JoinPath(Utf8ToUtf16(FRoot), BstrView(section)));
}

std::u16string TPrefstoreObject::NodePath(BSTR section) const {
  return JoinPath(FDocumentPath, BstrView(section));
}

OleVariant TPrefstoreObject::Load(BSTR section, BSTR name) const {
  if (FDocument)
    return DispCall(FDocument.Get(), u"GetValue",
                    {NodePath(section), OleVariant(BstrView(name)), OleVariant()});
  const std::string valueName = Utf16ToUtf8(BstrView(name));
  TRegistry registry(KEY_READ);
  if (!OpenSection(registry, KeyPath(section), false) || !registry.ValueExists(valueName))
    return {};
  switch (registry.GetDataType(valueName)) {
    case rdString:
    case rdExpandString: return OleVariant(registry.ReadString(valueName));
    case rdInteger: return OleVariant(static_cast<LONG>(registry.ReadInteger(valueName)));
    case rdBinary: {
      std::vector<BYTE> bytes(static_cast<std::size_t>(registry.GetDataSize(valueName)));
      registry.ReadBinaryData(valueName, bytes.data(), static_cast<int>(bytes.size()));
      return OleVariant::FromBytes(bytes.data(), bytes.size());
    }
    default: return {};
  }
}

void TPrefstoreObject::Store(BSTR section, BSTR name, const VARIANT& valueIn) {
  OleVariant value;
  OleCheck(VariantCopyInd(&value, &valueIn));
  if (FDocument) {
    DispCall(FDocument.Get(), u"SetValue", {NodePath(section), OleVariant(BstrView(name)), value});
    return;
  }
  const std::string valueName = Utf16ToUtf8(BstrView(name));
  TRegistry registry;
  if (!OpenSection(registry, KeyPath(section), true))
    throw Exception("Cannot open the settings section \"" + KeyPath(section) + "\"");
  // Integers and Booleans as numbers, byte arrays as binary data, everything else as text.
  OleVariant number;
  if (value.IsEmpty() || value.IsNull()) {
    registry.DeleteValue(valueName);
  } else if (value.vt == VT_BOOL) {
    registry.WriteInteger(valueName, value.boolVal ? 1 : 0);
  } else if (IsIntegerType(value.vt) && SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4))) {
    registry.WriteInteger(valueName, number.lVal);
  } else if (value.vt == (VT_ARRAY | VT_UI1)) {
    const std::vector<BYTE> bytes = value.ToBytes();
    registry.WriteBinaryData(valueName, bytes.data(), static_cast<int>(bytes.size()));
  } else if (IsScalarType(value.vt)) {
    registry.WriteString(valueName, value.ToString());
  } else {
    throw Exception("Unsupported settings value type (" + VarTypeAsText(value.vt) + ")");
  }
}

HRESULT TPrefstoreObject::SetRoot(BSTR Root) {
  return SafeCall([&] { FRoot = Utf16ToUtf8(JoinPath(BstrView(Root), u"")); });
}

HRESULT TPrefstoreObject::ReadValue(BSTR Section, BSTR Name, VARIANT Default, VARIANT* Value) {
  if (!Value) return E_POINTER;
  VariantInit(Value);
  return SafeCall([&] {
    OleVariant stored = Load(Section, Name);
    if (stored.IsEmpty()) {
      OleCheck(VariantCopy(Value, &Default));
      return;
    }
    // Given back in the default's type where it converts; as stored otherwise.
    OleVariant converted;
    if (IsScalarType(Default.vt) &&
        SUCCEEDED(VariantChangeType(&converted, &stored, 0, Default.vt)))
      stored = std::move(converted);
    stored.Detach(Value);
  });
}

HRESULT TPrefstoreObject::WriteValue(BSTR Section, BSTR Name, VARIANT Value) {
  return SafeCall([&] { Store(Section, Name, Value); });
}

HRESULT TPrefstoreObject::ReadInteger(BSTR Section, BSTR Name, LONG Default, LONG* Value) {
  if (!Value) return E_POINTER;
  return SafeCall([&] {
    const OleVariant stored = Load(Section, Name);
    OleVariant number;
    const bool valid =
        !stored.IsEmpty() && SUCCEEDED(VariantChangeType(&number, &stored, 0, VT_I4));
    *Value = valid ? number.lVal : Default;
  });
}

HRESULT TPrefstoreObject::WriteInteger(BSTR Section, BSTR Name, LONG Value) {
  return SafeCall([&] { Store(Section, Name, OleVariant(Value)); });
}

HRESULT TPrefstoreObject::ReadBool(BSTR Section, BSTR Name, VARIANT_BOOL Default,
                                   VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  return SafeCall([&] {
    const OleVariant stored = Load(Section, Name);
    OleVariant flag;
    const bool valid =
        !stored.IsEmpty() && SUCCEEDED(VariantChangeType(&flag, &stored, 0, VT_BOOL));
    *Value = valid ? flag.boolVal : Default;
  });
}

HRESULT TPrefstoreObject::WriteBool(BSTR Section, BSTR Name, VARIANT_BOOL Value) {
  return SafeCall([&] { Store(Section, Name, OleVariant(Value != VARIANT_FALSE)); });
}

HRESULT TPrefstoreObject::SetStorage(IUnknown* Storage, LONG, BSTR Path) {
  return SafeCall([&] {
    ComPtr<IDispatch> document;
    if (Storage && FAILED(Storage->QueryInterface(IID_IDispatch, document.AsOut())))
      throw EOleSysError("The settings storage is no automation object", E_NOINTERFACE);
    FDocument = document;
    FDocumentPath = JoinPath(BstrView(Path), u"");
  });
}
