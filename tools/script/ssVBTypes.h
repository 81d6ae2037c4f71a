// TCustomVBScript and TVBScript: one VBScript engine driven through Active Scripting. Holds
// the text of one script, the names of the objects it may use and the type libraries whose
// constants it may use; creates and prepares the engine, parses the text and hands out the
// script's global dispatch object. Owns its five line lists and, while active, counted
// references to the engine, its parser, its site and the dispatch object.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/com/Variant.h"
#include "tools/script/ssVBIntfTypes.h"
#include "tools/script/ssVBSiteImpl.h"
#include "tools/script/ssVBStrings.h"

using TAddScriptNameEvent =
    std::function<void(const std::string& AObjName, OleVariant& Obj, HRESULT& Result)>;
using TOnScriptError =
    std::function<void(DWORD ASourceContext, DWORD ALineNumber, LONG ASourcePosition,
                       const std::u16string& ASourceLine, const EXCEPINFO& AExceptInfo)>;

class TCustomVBScript {
 public:
  TCustomVBScript() = default;
  TCustomVBScript(const TCustomVBScript&) = delete;
  TCustomVBScript& operator=(const TCustomVBScript&) = delete;
  virtual ~TCustomVBScript();

  bool Active() const { return FActive; }
  void SetActive(bool value);
  bool Launched() const { return FLaunched; }

  const TVBStrings& Script() const { return FScript; }
  const TVBStrings& ExternalObjects() const { return FExternalObjects; }
  const TVBStrings& IIDObjects() const { return FIIDObjects; }
  const TVBStrings& ProgIdObjects() const { return FProgIdObjects; }
  const TVBStrings& LibItems() const { return FLibItems; }
  // Each copies the lines with their values; refused while active.
  void SetScript(const TVBStrings& lines);
  void SetExternalObjects(const TVBStrings& lines);
  void SetIIDObjects(const TVBStrings& lines);
  void SetProgIdObjects(const TVBStrings& lines);
  void SetLibItems(const TVBStrings& lines);

  // The script's global dispatch object; refused before a parse.
  OleVariant ScriptDispatch() const;

  TAddScriptNameEvent OnAddScriptNameEvent;
  TOnScriptError OnScriptError;

  void Open();
  void Close();
  void EnsureOpen();
  // Asks the engine to stop the script it runs; callable from any thread while the engine
  // is not being opened or closed.
  void Interrupt();
  // Hands the script to the engine; true when the engine accepted it.
  bool ParseScript();
  bool EnsureParsed();

  // The error hook; the default calls OnScriptError or raises the error.
  virtual void DoScriptError(DWORD ASourceContext, DWORD ALineNumber, LONG ASourcePosition,
                             const std::u16string& ASourceLine, const EXCEPINFO& AExceptInfo);

  // ---- for the site ----
  TScriptItemKind FindItem(const std::string& name, std::string& value) const;
  void GetHostObject(const std::string& name, OleVariant& object, HRESULT& result);
  // A failure raised inside a site callback, kept until the host's call into the engine
  // returns and raised there (the engine calls the site from its own frames).
  void KeepCallbackFailure(std::exception_ptr failure);

 private:
  void CheckInactive() const;
  void RaiseCallbackFailure();

  TVBStrings FScript;
  TVBStrings FExternalObjects;
  TVBStrings FIIDObjects;
  TVBStrings FProgIdObjects;
  TVBStrings FLibItems;
  bool FActive = false;
  bool FLaunched = false;
  ComPtr<IActiveScript> FEngine;
  ComPtr<IActiveScriptParse> FParser;
  ComPtr<TActiveScriptSite> FSite;
  ComPtr<IDispatch> FDispatch;
  std::exception_ptr FCallbackFailure;
};

class TVBScript : public TCustomVBScript {};
