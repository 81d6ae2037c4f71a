/*
 * Drives one VBScript engine. Open creates the engine and its parse interface, attaches a site,
 * and registers every listed object name and type library. ParseScript hands over the joined
 * script text and marks the unit launched, and Close releases every reference. The line lists can
 * be replaced only while inactive. The site resolves names through FindItem and GetHostObject.
 * Failures thrown in its callbacks are stored by KeepCallbackFailure and rethrown once
 * ParseScript's call into the engine returns.
 */
#include "tools/script/ssVBTypes.h"

#include <strings.h>
#include <cstdio>

#include "platform/com/ComApi.h"

namespace {

constexpr DWORD kNamedItemFlags = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISPERSISTENT;  // 42h

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Hex(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

std::string Utf8(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

}  // namespace

// Close runs only while active. Detaching the site afterwards also covers a site left by an Open
// that threw before FActive was set.
TCustomVBScript::~TCustomVBScript() {
  if (FActive) {
    try {
      Close();
    } catch (...) {
      // Nothing can be reported from a destructor.
    }
  }
  if (FSite) FSite->DetachScript();
}

void TCustomVBScript::SetActive(bool value) {
  // Asking for the current state does nothing, so two SetActive(true) calls open once.
  if (value == FActive) return;
  if (value)
    Open();
  else
    Close();
}

void TCustomVBScript::CheckInactive() const {
  if (FActive) throw Exception("Can not perform this operation at the opened Visual Basic object");
}

void TCustomVBScript::SetScript(const TVBStrings& lines) {
  CheckInactive();
  FScript = lines;
}
void TCustomVBScript::SetExternalObjects(const TVBStrings& lines) {
  CheckInactive();
  FExternalObjects = lines;
}
void TCustomVBScript::SetIIDObjects(const TVBStrings& lines) {
  CheckInactive();
  FIIDObjects = lines;
}
void TCustomVBScript::SetProgIdObjects(const TVBStrings& lines) {
  CheckInactive();
  FProgIdObjects = lines;
}
void TCustomVBScript::SetLibItems(const TVBStrings& lines) {
  CheckInactive();
  FLibItems = lines;
}

OleVariant TCustomVBScript::ScriptDispatch() const {
  // FLaunched is set only by ParseScript and cleared by Close.
  if (!FLaunched) throw Exception("Visual Basic unit has not been launched");
  return OleVariant(FDispatch.Get());
}

void TCustomVBScript::Open() {
  // References left by a failed earlier Open are dropped here.
  if (FSite) FSite->DetachScript();
  FEngine = nullptr;
  FParser = nullptr;
  FSite = nullptr;
  FDispatch = nullptr;

  FEngine = CreateComObjectAs<IActiveScript>(CLSID_VBScript);
  OleCheck(FEngine->QueryInterface(IID_IActiveScriptParse, FParser.AsOut()));
  FSite = MakeComObject<TCompActiveScriptSite>(this);
  FEngine->SetScriptSite(FSite.Get());
  OleCheck(FParser->InitNew());
  OleCheck(FEngine->GetScriptDispatch(nullptr, FDispatch.ReleaseAndGetAddressOf()));
  auto addItem = [&](const std::string& name) {
    OleCheck(FEngine->AddNamedItem(Utf8ToUtf16(name).c_str(), kNamedItemFlags));
  };
  // External objects register whole lines; the IID and ProgId lists register only the name before
  // '=', and FindItem reads the part after it.
  for (int i = 0; i < FExternalObjects.Count(); ++i) addItem(FExternalObjects[i]);
  for (int i = 0; i < FIIDObjects.Count(); ++i) addItem(FIIDObjects.NamePart(i));
  for (int i = 0; i < FProgIdObjects.Count(); ++i) addItem(FProgIdObjects.NamePart(i));
  for (int i = 0; i < FLibItems.Count(); ++i) {
    const std::string& text = FLibItems[i];
    // The value packs the version with major in the low 16 bits and minor in the high 16. For
    // example, 0x00020001 gives major 1, minor 2.
    const unsigned major = FLibItems.Value(i) & 0xFFFF, minor = FLibItems.Value(i) >> 16;
    try {
      auto libid = StringToGuid(text);
      // A text that is not a GUID becomes CO_E_CLASSSTRING through OleCheck, so it reaches the
      // same catch as an engine refusal.
      OleCheck(libid ? FEngine->AddTypeLib(*libid, major, minor, 0) : CO_E_CLASSSTRING);
    } catch (const std::exception& e) {
      // The message ends with the library text and the version in hex; major 1, minor 10 shows as
      // "1-A".
      throw Exception(std::string(e.what()) + " : " + text + " " + Hex(major) + "-" + Hex(minor));
    }
  }
  // FActive is set only after every item is added. A throw leaves the object inactive with
  // references that the next Open or Close drops.
  FActive = true;
}

void TCustomVBScript::Close() {
  if (FEngine) FEngine->Close();
  if (FSite) FSite->DetachScript();
  FEngine = nullptr;
  FParser = nullptr;
  FSite = nullptr;
  FDispatch = nullptr;
  FActive = false;
  // Closing also forgets the parse, so ScriptDispatch refuses until the script is parsed again.
  FLaunched = false;
}

void TCustomVBScript::EnsureOpen() {
  if (!FActive) Open();
}

void TCustomVBScript::Interrupt() {
  if (FEngine) FEngine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
}

bool TCustomVBScript::ParseScript() {
  if (!FActive) throw Exception("Can not perform this operation at the closed Visual Basic object");
  const std::u16string text = Utf8ToUtf16(FScript.Text());
  TScriptErr scriptErr;
  OleVariant result;
  // Only failures from this parse are raised afterwards.
  FCallbackFailure = nullptr;
  const HRESULT hr = FParser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                              &result, &scriptErr.ExceptInfo);
  ClearExcepInfo(&scriptErr.ExceptInfo);
  // FLaunched is set even when the parse fails, so EnsureParsed does not parse again. It is also
  // set before a stored callback failure is raised.
  FLaunched = true;
  RaiseCallbackFailure();
  // Only S_OK counts as accepted; any other code, including other success codes, gives false.
  return hr == S_OK;
}

bool TCustomVBScript::EnsureParsed() { return FLaunched || ParseScript(); }

void TCustomVBScript::DoScriptError(DWORD ASourceContext, DWORD ALineNumber, LONG ASourcePosition,
                                    const std::u16string& ASourceLine,
                                    const EXCEPINFO& AExceptInfo) {
  // A set handler takes the error entirely and nothing is thrown.
  if (OnScriptError) {
    OnScriptError(ASourceContext, ALineNumber, ASourcePosition, ASourceLine, AExceptInfo);
    return;
  }
  // The engine's line number indexes the script lines. An index past the end gives an empty line,
  // so with 3 lines, line number 3 gives "".
  const std::string line =
      static_cast<int>(ALineNumber) < FScript.Count() ? FScript[ALineNumber] : std::string();
  throw Exception(Utf8(AExceptInfo.bstrSource) + "\n" + Utf8(AExceptInfo.bstrDescription) + "\n" +
                  line);
}

// Lists are searched in order: external, IID, then ProgId. Names are compared ignoring case and
// the first match wins. The value is written only for IID and ProgId matches.
TScriptItemKind TCustomVBScript::FindItem(const std::string& name, std::string& value) const {
  for (int i = 0; i < FExternalObjects.Count(); ++i)
    if (SameText(FExternalObjects[i], name)) return TScriptItemKind::HostObject;
  for (int i = 0; i < FIIDObjects.Count(); ++i)
    if (SameText(FIIDObjects.NamePart(i), name)) {
      value = FIIDObjects.ValuePart(i);
      return TScriptItemKind::ClassId;
    }
  for (int i = 0; i < FProgIdObjects.Count(); ++i)
    if (SameText(FProgIdObjects.NamePart(i), name)) {
      value = FProgIdObjects.ValuePart(i);
      return TScriptItemKind::ProgId;
    }
  return TScriptItemKind::Unknown;
}

void TCustomVBScript::GetHostObject(const std::string& name, OleVariant& object, HRESULT& result) {
  if (!OnAddScriptNameEvent) throw Exception("It needs internal object handler");
  // The object is emptied first, so a handler that does not set it returns an empty variant.
  object.Clear();
  OnAddScriptNameEvent(name, object, result);
}

void TCustomVBScript::KeepCallbackFailure(std::exception_ptr failure) {
  // Only the first failure is stored; later ones are dropped.
  if (!FCallbackFailure) FCallbackFailure = std::move(failure);
}

void TCustomVBScript::RaiseCallbackFailure() {
  // exchange empties the slot before the rethrow, so a failure is raised once.
  if (std::exception_ptr failure = std::exchange(FCallbackFailure, nullptr))
    std::rethrow_exception(failure);
}
