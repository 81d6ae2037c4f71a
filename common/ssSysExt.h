// Folder trees and files: a folder walker with file masks, its collecting, deleting and
// copying descendants, a file copy with progress, folder helpers, shell starts and the
// version resource of a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ssGrep.h"
#include "common/ssStreams.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"
#include "platform/win32/Types.h"

// --- File masks ------------------------------------------------------------------------------

using TMaskList = std::vector<TSGrep>;

// The pattern of one file mask: '*' runs become '*' (a '?' right after them is dropped), '?'
// becomes '.', '.' a quoted dot; everything else keeps its meaning in the pattern language.
std::string FileMaskToGrep(const std::string& mask);
// The ';'-separated masks as patterns; pieces that are empty or do not compile are left out.
void MakeMaskList(const std::string& masks, TMaskList& list);
// A mask fits when its pattern matches from the name's first character on (the match need
// not reach the end). An empty include list or "*.*" takes every name.
bool MatchFileMasks(const std::string& name, const std::string& include,
                    const std::string& exclude);

// --- Folder walker ---------------------------------------------------------------------------

// One entry of a folder as the walker reports it.
struct TSearchRec {
  std::string Name;
  DWORD Attr = 0;
  std::int64_t Size = 0;
  FILETIME Time{};
  bool IsDir() const { return (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Walks a folder tree and hands each selected file and folder to FoundItem. Names beginning
// with '.' are never visited, and a symbolic link is reported as a file, never followed.
class TFileFinder {
 public:
  static constexpr BYTE fmReportThenDescend = 0;
  static constexpr BYTE fmDescendThenReport = 1;
  static constexpr BYTE fmNoDescend = 2;

  virtual ~TFileFinder() = default;

  BYTE Mode = fmReportThenDescend;
  // Report every folder, not only those below which a file fitted the masks.
  bool DirsToo = false;
  // The include masks, ';'-separated.
  std::string Mask;

  // Walks root with the masks; false when a hook stopped the walk.
  bool Find(const std::string& root, const std::string& mask);

 protected:
  // folder: the path of the folder holding the item, ending with '/'; relative: that folder
  // below the root ("" at the root). Returns whether to go on.
  virtual bool FoundItem(const std::string& folder, const std::string& relative,
                         const TSearchRec& item);
  virtual bool ScanDir(const std::string& folder, const std::string& relative, bool report,
                       bool& found);

 private:
  bool FitsMasks(const std::string& name);

  bool FTakeAll = true;
  TMaskList FMasks;
};

struct TStringsFinderData {
  std::string Root;
  std::string Mask;
  BYTE Mode = TFileFinder::fmReportThenDescend;
  bool DirsToo = false;
  std::int32_t Attributes = 0;
  bool RelativeNames = false;
  bool NoDirs = false;
};

// Collects the found names into a string list, each with its attributes as object value.
class TStringsFinder : public TFileFinder {
 public:
  // attributes 0 selects every item.
  TStringsFinder(TStringLines& lines, bool noDirs, bool relativeNames, DWORD attributes);

  TStringLines& Lines;
  DWORD Attributes;
  bool RelativeNames;
  bool NoDirs;

  static void FindToList(TStringLines& lines, const TStringsFinderData& data);

 protected:
  bool FoundItem(const std::string& folder, const std::string& relative,
                 const TSearchRec& item) override;
};

// Deletes what it finds, deepest first.
class TDelFinder : public TFileFinder {
 public:
  TDelFinder();

 protected:
  bool FoundItem(const std::string& folder, const std::string& relative,
                 const TSearchRec& item) override;
};

// --- Copy runs -------------------------------------------------------------------------------

// Ends a copy run.
class TAbortCopy : public Exception {
 public:
  TAbortCopy() : Exception("Copy aborted") {}
};

// A failed folder operation of a copy or delete run, with the system's code.
class EInOutError : public EOSError {
 public:
  using EOSError::EOSError;
};

// One file or folder of a copy run, relative to the source root.
struct TCopyEntry {
  std::string Path;  // the folder below the root, "" for the root itself
  std::string Name;
  bool IsDir = false;
  std::int64_t Size = 0;
};
using TCopyList = std::vector<TCopyEntry>;

struct TCopySettings {
  std::string SrcRoot;
  std::string DstRoot;
  std::string Mask;
  bool DirsToo = false;
  bool Recurse = false;
  bool Move = false;
};

// Answers of AskOverwrite.
enum TOverwriteAnswer : int { owCopy = 0, owCopyAll = 1, owSkip = 2, owSkipAll = 3, owCancel = 4 };
// Answers of OnError.
enum TCopyErrorAnswer : int { ceGoOn = 0, ceRetry = 1, ceAbort = 2 };

// Copies (or moves) the files and folders a walk selects from SrcRoot to DstRoot; the
// virtual hooks let descendants show progress and ask the user.
class TCopyFinder : public TFileFinder {
 public:
  TCopyFinder(std::string srcRoot, std::string dstRoot);

  std::string SrcRoot;
  std::string DstRoot;
  bool Aborted = false;
  bool Move = false;
  // Files of the last run that were skipped or failed; they are still in the source.
  int LeftBehind = 0;

  // Walks SrcRoot with the settings' mask, then copies entry by entry. Returns false when the
  // run was aborted. A destination folder that cannot be tested raises EInOutError.
  bool Run(const TCopySettings& settings, std::intptr_t param);

 protected:
  bool FoundItem(const std::string& folder, const std::string& relative,
                 const TSearchRec& item) override;

  virtual void BeginCopy() {}
  virtual void EndCopy() {}
  // Copies or moves one file; false aborts the run.
  virtual bool CopyOne(const std::string& src, const std::string& dst);
  virtual void OnSkip(const std::string& /*src*/, const std::string& /*dst*/) {}
  virtual void OnDirCreated(const std::string& /*src*/, const std::string& /*dst*/) {}
  virtual void Prepare(std::intptr_t /*param*/) {}
  // A failure of CopyOne: ceGoOn, ceRetry or ceAbort.
  virtual int OnError(const std::string& src, const std::string& dst, const std::exception& error);
  // An existing destination file: a TOverwriteAnswer (the low seven bits count).
  virtual int AskOverwrite(const std::string& src, const std::string& dst);

 private:
  void CopyEntries();
  void EnsureFolder(const std::string& src, const std::string& dst);
  void CopyFile(const std::string& src, const std::string& dst);

  TCopyList FList;
};

// Copies everything below src into dst; false when the run was aborted.
bool CopyDir(const std::string& src, const std::string& dst);
// Moves everything below src into dst and removes src once every file has moved; a file
// that could not be moved stays in src together with its folders. False when aborted.
bool MoveDir(const std::string& src, const std::string& dst);
// Deletes everything inside folder; the folder itself stays.
void ClearDir(const std::string& folder);
// ClearDir, then removes the folder; raises EInOutError when that fails.
void DeleteDir(const std::string& folder);

// kind 0: name is the target, value the source's size; kind 1: value is the running total;
// kind 2, at the end also of a failed copy: value is the size of the last block. A false answer
// to 0 or 1 stops the copy.
using TCopyProgressProc =
    std::function<bool(const std::string& name, int kind, void* userData, std::int64_t value)>;
// Copies source to dest in blocks of 49,152 bytes. The copy is written beside dest under a
// temporary name and takes dest's place, with the mode dest had (0644 for a new file), only
// once complete and on the disk: a refused, stopped or failed copy leaves dest as it was.
// Returns false when the callback refused or stopped it; failures raise.
bool CopyFileProgress(const std::string& source, const std::string& dest,
                      const TCopyProgressProc& callback, void* userData);

// --- Folders and the shell -------------------------------------------------------------------

// force: creates the whole path (raising when that fails) and returns it. Otherwise path when
// that folder exists, else its nearest existing parent, else "".
std::string FindExistingDir(bool force, const std::string& path);
// The path with a '/' appended unless it is empty or ends with one.
std::string IncludeBackslash(const std::string& path);
std::u16string IncludeBackslashW(const std::u16string& path);
// Opens a file, folder or address with the desktop (OpenWithDesktop, which tells the user when
// it cannot): 33 when the opener started, else SE_ERR_NOASSOC. The verbs the callers give, the
// default action and "explore", both open; parameters and showCmd have no effect.
INT_PTR ShellExec(const std::string& fileName, const std::string& params, const std::string& folder,
                  int showCmd, const std::string& verb);

// --- Version resource ------------------------------------------------------------------------

// "Key=Value" lines of the file's version strings, in a fixed key order; a key that cannot be
// read gets the failure's message as value. Raises when the file carries no version data.
void GetVersionStrings(const std::string& fileName, TStringLines& lines);
// The language and code page of the first translation; raises "Wrong resource version" when
// there is none, and the system error when the file carries no version data.
void GetVersionTranslation(const std::string& fileName, WORD& language, WORD& codePage);
// The file's whole version block; raises the system error when it carries none.
std::vector<BYTE> ReadVersionInfo(const std::string& fileName);
// The string folder of the block's first translation ("\StringFileInfo\040904E4\"), "" when
// the block lists no translation.
std::string VersionStringFolder(const std::vector<BYTE>& block);
// The string at `path` in the block; false with the last error set when the block has none.
bool QueryVersionString(const std::vector<BYTE>& block, const std::string& path, std::string& text);
