// Script projects kept in a tree-storage document. TStorageScriptEngine knows the layout under
// its root node (Ids, Projects\P<id>, Units\U<id>, Folders, Defaults); TMyProject is a script
// program that loads itself from and stores itself into it and travels as a ".spf" project
// file; TMyUnit is its stored unit (global units are shared by several projects); TFolder is
// the folder tree of the script manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/foundation/uUnkeptText.h"
#include "tools/script/ssVBProgramTypes.h"
#include "typelibs/ArborLib.h"

// ---- tree-store access ----
ComPtr<IStorageNode> NodeBy(IArborData& document, const std::string& path);  // makes missing nodes
ComPtr<IStorageNode> FindNode(IArborData& document, const std::string& path);  // null when missing
ComPtr<IStorageNode> RequireNode(IArborData& document,
                                 const std::string& path);  // raises when missing
bool NodeExists(IArborData& document, const std::string& path);
OleVariant ReadNodeValue(IStorageNode& node, const std::string& name);  // raises when missing
OleVariant ReadNodeValueDef(IStorageNode& node, const std::string& name, const OleVariant& def);
void WriteNodeValue(IStorageNode& node, const std::string& name, const OleVariant& value);
bool NodeHasValue(IStorageNode& node, const std::string& name);
int ChildCount(IStorageNode& node);
ComPtr<IStorageNode> ChildNode(IStorageNode& node, int index);
std::string NodeName(IStorageNode& node);

// ---- the byte arrays of the layout ----
// `Libs`: count, then per library its GUID text (length and bytes) and its version value.
OleVariant EncodeLibs(const TVBStrings& libs);
TVBStrings DecodeLibs(const OleVariant& value);
// `Prj`: count, then the project identifiers.
OleVariant EncodeIds(const std::vector<std::int32_t>& ids);
std::vector<std::int32_t> DecodeIds(const OleVariant& value);
// `Units`: an array of 32-bit identifiers.
OleVariant IdArray(const std::vector<std::int32_t>& ids);
std::vector<std::int32_t> ReadIdArray(const OleVariant& value);

struct TNamedId {
  std::string Name;
  std::int32_t Id = 0;
  bool operator==(const TNamedId&) const = default;
};

class TStorageScriptEngine {
 public:
  TStorageScriptEngine(ComPtr<IArborData> document, std::string rootPath);
  TStorageScriptEngine(const TStorageScriptEngine&) = delete;
  TStorageScriptEngine& operator=(const TStorageScriptEngine&) = delete;
  virtual ~TStorageScriptEngine() = default;

  IArborData& Document() const { return *FDocument; }
  const ComPtr<IArborData>& DocumentRef() const { return FDocument; }
  const std::string& RootPath() const { return FRootPath; }
  std::string ProjectPath(std::int32_t id) const {
    return ProjectsPath() + "\\P" + std::to_string(id);
  }
  std::string UnitPath(std::int32_t id) const { return UnitsPath() + "\\U" + std::to_string(id); }
  std::string DefaultsPath() const { return FRootPath + "\\Defaults"; }
  std::string FoldersPath() const { return FRootPath + "\\Folders"; }
  std::string IdsPath() const { return FRootPath + "\\Ids"; }
  std::string ProjectsPath() const { return FRootPath + "\\Projects"; }
  std::string UnitsPath() const { return FRootPath + "\\Units"; }

  // The identifier after the last one given out whose node is free.
  std::int32_t NewProjectId() { return NextId("ProjectId", ProjectsPath(), 'P'); }
  std::int32_t NewUnitId() { return NextId("UnitId", UnitsPath(), 'U'); }
  void DeleteProject(std::int32_t id);
  void DeleteUnit(std::int32_t id);
  // Name and identifier of every project (children that cannot be read are skipped) and of
  // every unit.
  std::vector<TNamedId> ListProjects() const;
  std::vector<TNamedId> ListUnits() const;
  std::string ProjectName(std::int32_t id) const;
  std::string UnitScript(std::int32_t id) const;
  // The projects whose unit lists hold the unit, once each.
  std::vector<TNamedId> ProjectsUsingUnit(std::int32_t unitId) const;

  virtual bool HasHelp() { return false; }
  virtual void ShowHelpContents() {}
  virtual void ShowHelp() {}
  virtual void ShowHelpKeyword(const std::string&) {}
  virtual void FillInternalNames(TVBStrings&) {}
  virtual void GetInternalObject(const std::string&, OleVariant&, HRESULT& result) {
    result = S_FALSE;
  }

 private:
  std::int32_t NextId(const char* name, const std::string& parentPath, char prefix);

  ComPtr<IArborData> FDocument;
  std::string FRootPath;
};

class TMyUnit : public TVBUnit {
 public:
  explicit TMyUnit(TStorageScriptEngine* engine, TVBProgram* program = nullptr)
      : TVBUnit(program), FEngine(engine) {}

  std::int32_t Id = 0;  // 0 until stored
  std::string Name;     // display name
  std::string Desk;
  bool IsGlobal = false;
  // The name other units find it by.
  const std::string& InternalName() const { return UnitName(); }

  void LoadById(std::int32_t id);
  void ReadValues(IStorageNode& node);
  void WriteValues(IStorageNode& node) const;
  bool Save(bool AIsNew) override;
  // Its display name; the internal one while it has none.
  std::string Title() const override { return Name.empty() ? UnitName() : Name; }
  TStorageScriptEngine* Engine() const { return FEngine; }

 private:
  TStorageScriptEngine* FEngine;
};

// A global unit of an imported project that met a stored unit of its internal name with other
// code: it was stored as a unit of its own, named `Name`, beside the stored one, `StoredName`.
struct TKeptApartUnit {
  std::string InternalName, StoredName, Name;
};

// How a stored unit leaves a project.
enum class TDeleteUnitChoice { Exclude, Delete };

// What a project document (a ".spf" file, or the bytes a host hands over) may hold: at most
// kArborArrayLimit units of seven items each and the scripts people write, far below these.
inline constexpr TArborLoadLimits kProjectLoadLimits{64 << 20, 1 << 20};

class TMyProject : public TVBProgram {
 public:
  explicit TMyProject(TStorageScriptEngine& engine);

  std::string Name;
  std::string Desk;
  std::string ProgId;
  std::int32_t Id = 0;  // 0 until stored
  TStorageScriptEngine& Engine() const { return FEngine; }
  TMyUnit& Unit(int index) const { return static_cast<TMyUnit&>(Units(index)); }

  void LoadById(std::int32_t id);
  void LoadByProgId(const std::string& progId);
  void LoadFromNode(IStorageNode& node);
  void ExportToFile(const std::string& fileName) const;
  // What of the project its file cannot keep: the project's name, description and ProgId, each
  // unit's names and description and each line of its script; and the internal names the file
  // would make one with another of the project's or of a stored unit.
  TUnkeptText UnkeptInFile() const;
  // Stores the project of the file; returns the global units kept apart from stored units of
  // their internal names.
  std::vector<TKeptApartUnit> ImportFromFile(const std::string& fileName);
  // The ".spf" layout in any document. ReadFrom changes nothing, neither the document nor this
  // project, when the document is not a readable project.
  void WriteTo(IArborData& document) const;
  void ReadFrom(IArborData& document);
  // Stores a copy named "<Name>(copy)" sharing the global units; returns its identifier.
  std::int32_t CopyProject();
  std::vector<TNamedId> ListGlobalUnits() const;
  // What a chosen way of removing a stored unit does: excluding takes it off this project;
  // deleting a unit no other project lists deletes it from the tree when the project is
  // saved, and a unit other projects list is only excluded (a warning names them).
  bool ApplyDeleteChoice(TMyUnit& unit, TDeleteUnitChoice choice);
  // Units waiting to be deleted from the tree when the project is next saved.
  const std::vector<std::int32_t>& PendingUnitDeletes() const { return FPendingDeletes; }

  void GetInternalObject(const std::string& name, OleVariant& object, HRESULT& result) override;
  bool HasHelp() override { return FEngine.HasHelp(); }
  void ShowHelp() override { FEngine.ShowHelp(); }
  void ShowHelpKeyword(const std::string& word) override { FEngine.ShowHelpKeyword(word); }
  std::unique_ptr<TVBUnit> NewUnit(bool AIsNew) override;
  void GetCaption(std::string& text) const override { text = Name.empty() ? "<No name>" : Name; }
  bool EditProject() override;
  bool EditUnit(TVBUnit& unit, bool AIsRoot) override;
  bool EditNewUnit(TVBUnit& unit, bool AIsRoot) override;
  bool ConfirmDeleteUnit(TVBUnit& unit) override;
  bool SaveProject() override;
  // A new project without a name (blanks alone are none) is named in the project options first;
  // false when they are cancelled.
  bool PrepareSaveProject() override;

 private:
  // Reads the unit values of a project node (or of a ".spf" `Units` node's children).
  struct TReadProject;
  void Take(TReadProject&& read);
  void NoteMergedInternalNames(TUnkeptText& unkept) const;
  // The names of the stored units and of this project's, each as often as a unit has it.
  TFreeNames UnitNames(IStorageNode& stored) const;

  TStorageScriptEngine& FEngine;
  std::vector<std::int32_t> FPendingDeletes;
};

class TFolder {
 public:
  TFolder(TStorageScriptEngine& engine, ComPtr<IStorageNode> node, TFolder* parent);

  std::string Name;
  const std::vector<std::int32_t>& Projects() const { return FProjects; }
  int Count() const { return static_cast<int>(FFolders.size()); }
  TFolder& Items(int index) const { return *FFolders.at(static_cast<size_t>(index)); }
  TFolder* Parent() const { return FParent; }
  IStorageNode* Node() const { return FNode.Get(); }
  // The name of the next sub-folder node ("F" and N+1), N written back; "error" without a node.
  std::string NextSubFolderName();

  void Load();
  void Store(bool recursive);
  void AddProject(std::int32_t id);
  void RemoveProject(std::int32_t id);
  TFolder& NewSubFolder(const std::string& name);
  // Deletes the sub-folders, the node and this folder (it leaves its parent and is freed).
  void Delete();
  // Start of a move: out of the parent's list, its nodes deleted; the caller holds it.
  std::unique_ptr<TFolder> Detach();
  // End of a move: the folder joins `parent` and is stored anew with its sub-folders.
  static void AttachTo(std::unique_ptr<TFolder> folder, TFolder& parent);
  // The folder holding the project, this one or below; null when none does.
  TFolder* FolderOf(std::int32_t projectId);

 private:
  void DropNodes();
  void WriteProjects();

  TStorageScriptEngine& FEngine;
  ComPtr<IStorageNode> FNode;
  TFolder* FParent;
  std::vector<std::unique_ptr<TFolder>> FFolders;
  std::vector<std::int32_t> FProjects;
};
