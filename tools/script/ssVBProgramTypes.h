// A script program: a root unit whose routines the host calls and library units reached by
// name, each unit its own VBScript engine. TVBProgram owns its units (TUnitList), the object
// and type-library lists they share, the first script error any unit reports and the editor
// settings; TVBUnit is one unit with its editor; TVBProgDispatcher is "VBProgram", through which
// a script gets at the other units.
#pragma once

#include <QPointer>

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "tools/script/ssHEditParams.h"
#include "tools/script/ssVBTypes.h"
#include "typelibs/VBProjectLib.h"

class TVBProgram;

// The first script error of a run, its texts cut to the lengths the record keeps.
struct TProgramError {
  std::string UnitName;   // at most 32 characters
  std::string UnitTitle;  // the unit as its user knows it (TVBUnit::Title), for messages
  DWORD SourceContext = 0;
  DWORD LineNumber = 0;  // from 0
  LONG CharPosition = 0;
  std::string Source;       // at most 100 characters
  std::string Description;  // at most 100 characters

  // Where the error lies as the editor's gutter counts: "<unit>, line <n>, column <n>", both
  // from 1.
  std::string Place() const;
};

// What a run that ended in a script error tells: "Unit: <place>", the source and the
// description, one a line.
std::string RunErrorText(const TProgramError& error);

class TVBUnit : public TVBScript {
 public:
  explicit TVBUnit(TVBProgram* program = nullptr);
  ~TVBUnit() override;

  TVBProgram* Program() const { return FProgram; }
  void SetProgram(TVBProgram* program) { FProgram = program; }
  // The name by which other units find this one.
  const std::string& UnitName() const { return FUnitName; }
  void SetUnitName(std::string name) { FUnitName = std::move(name); }
  bool Modified = false;
  bool IsNew = false;

  void DoScriptError(DWORD ASourceContext, DWORD ALineNumber, LONG ASourcePosition,
                     const std::u16string& ASourceLine, const EXCEPINFO& AExceptInfo) override;
  virtual std::string GetName() const { return FUnitName; }
  // The name the user knows the unit by, for questions and messages.
  virtual std::string Title() const { return FUnitName; }
  virtual std::string GetRootName() const { return "[ROOT]"; }
  virtual bool Save(bool AIsNew);
  virtual void LoadFromStream(std::istream& stream);
  virtual void SaveToStream(std::ostream& stream) const;

  // The unit's editor, made on first use with the VB highlighter; the unit owns it.
  TRAHLEditor& Editor();
  bool HasEditor() const { return !FEditor.isNull(); }
  void AddToProgram();
  void RemoveFromProgram();
  bool SaveUnit();
  // The close question of a changed unit, answered mrYes, mrNo or mrCancel; mrNo unasked for an
  // unchanged unit. It stores nothing.
  int AskSaveOnClose();
  // The unit's script becomes its editor's lines (when it has an editor).
  void TakeEditorText();
  // Parents the editor to `panel`, applies the program's settings and loads the script into it.
  void ShowOn(QWidget* panel);
  void ApplySettings();

 private:
  TVBProgram* FProgram;
  std::string FUnitName;
  QPointer<TRAHLEditor> FEditor;
};

class TVBProgDispatcher : public ComObject<TVBProgDispatcher, IVBProgDispatcher> {
 public:
  // Raises when the VBProject library is not registered.
  explicit TVBProgDispatcher(TVBProgram* program);
  // The program is going: later calls fail.
  void Detach() { FProgram = nullptr; }
  HRESULT LibUnit(BSTR AName, VARIANT* Value) override;
  HRESULT get_MainUnit(VARIANT* Value) override;

 private:
  TVBProgram& Program() const;
  TVBProgram* FProgram;
};

using TUnitList = std::vector<std::unique_ptr<TVBUnit>>;

class TVBProgram {
 public:
  TVBProgram();
  TVBProgram(const TVBProgram&) = delete;
  TVBProgram& operator=(const TVBProgram&) = delete;
  virtual ~TVBProgram();

  TVBStrings ExternalObjects;
  TVBStrings IIDObjects;
  TVBStrings ProgIdObjects;
  TVBStrings LibItems;  // major version in the low 16 bits of each value, minor in the high
  bool Modified = false;
  bool IsNew = false;

  void AddUnit(std::unique_ptr<TVBUnit> unit);
  // Takes the unit out of the list and frees it.
  void RemoveUnit(TVBUnit* unit);
  int UnitCount() const { return static_cast<int>(FUnits.size()); }
  TVBUnit& Units(int index) const { return *FUnits.at(static_cast<size_t>(index)); }
  TVBUnit* RootUnit() const { return FUnits.empty() ? nullptr : FUnits.front().get(); }
  int IndexOf(const TVBUnit* unit) const;

  bool Activated() const { return FActivated; }
  bool Launched() const { return FLaunched; }
  void Activate();
  void EnsureActivated();
  void Deactivate();
  // Opens the root's engine when needed and parses the root's text; true when it was accepted.
  bool Start();
  OleVariant MainDispatch() const;
  // The unit by name (the root included), opened and parsed when it was not yet.
  TVBUnit& FindLibUnit(const std::string& name);
  // Stops whatever script the program's engines run; callable from any thread. The request
  // holds until the next Start, so an engine opened later stops too.
  void Interrupt();

  bool HasError() const { return FHasError; }
  const TProgramError& Error() const { return FError; }
  void ClearError();
  bool CanClose();
  bool AnyUnitModified() const;
  void TakeEditorTexts();
  void MarkModified() { Modified = true; }
  void ClearUnits();
  void MarkEditorChanged(const TRAHLEditor* editor);
  THEditParams& EditParams() { return FEditParams; }

  virtual void GetInternalObject(const std::string& name, OleVariant& object, HRESULT& result);
  virtual void RecordError(const TVBUnit& unit, DWORD context, DWORD line, LONG position,
                           const std::u16string& sourceLine, const EXCEPINFO& info);
  virtual bool HasHelp() { return false; }
  // A unit of the program's unit class pointed at this program; not yet in the list.
  virtual std::unique_ptr<TVBUnit> NewUnit(bool AIsNew);
  virtual void ShowHelp() {}
  virtual void ShowHelpKeyword(const std::string&) {}
  virtual bool MarkNew();
  virtual void GetCaption(std::string& text) const { text = "VB Script Project"; }
  std::string Caption() const;
  virtual bool EditNewUnit(TVBUnit&, bool) { return true; }
  virtual bool EditUnit(TVBUnit&, bool) { return true; }
  virtual bool ConfirmDeleteUnit(TVBUnit& unit);
  virtual bool EditProject() { return true; }
  virtual bool SaveAll();
  virtual bool SaveProject();
  // Runs before anything of a project that is about to be stored is written; false stores
  // nothing.
  virtual bool PrepareSaveProject() { return true; }
  virtual void LoadFromStream(std::istream& stream);
  virtual void SaveToStream(std::ostream& stream) const;

 private:
  void LookUpItem(const std::string& name, OleVariant& object, HRESULT& result);
  // Opens a unit's engine under the interrupt lock.
  void OpenUnit(TVBUnit& unit);

  TUnitList FUnits;
  bool FActivated = false;
  bool FLaunched = false;
  ComPtr<TVBProgDispatcher> FDispatcher;
  TProgramError FError;
  bool FHasError = false;
  THEditParams FEditParams{"Script Edit Settings", hlVB};
  std::mutex FEngineLock;  // between opening or closing engines and Interrupt
  std::atomic<bool> FInterrupted{false};
};

// The stream's length-prefixed 8-bit texts (32-bit little-endian byte count, then the bytes).
void WriteStreamText(std::ostream& stream, const std::string& utf8);
std::string ReadStreamText(std::istream& stream);

// Calls routine `name` of a unit's dispatch object with one argument passed by reference and
// returns its result; a routine that is not there or fails raises with its message.
OleVariant CallScriptRoutine(const OleVariant& dispatch, const std::string& name,
                             OleVariant& argument);

// Runs the program: activates it, clears the error, starts it and calls the root's `Main` with
// `argument`, on a worker thread while this thread keeps handling its events; then deactivates
// it. While `stopRequested` answers true the engines are interrupted, so a runaway script ends.
// Returns the failure's message, empty when the run succeeded; a recorded script error is in
// the program.
std::string RunMainInBackground(TVBProgram& program, OleVariant argument,
                                const std::function<bool()>& stopRequested = {});
