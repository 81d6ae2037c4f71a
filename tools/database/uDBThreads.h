// The worker threads of the long database requests. Each runs one server call in a thread of
// its own, with COM initialised there and the server reached only through an interface
// marshalled to it, and hands progress lines to its window through a TDBProgress.
#pragma once

#include <memory>
#include <string>

#include "common/ssThreadBuffers.h"
#include "common/ssThreads.h"
#include "platform/com/Streams.h"
#include "platform/com/Variant.h"
#include "tools/database/uFindData.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

class TRootNode;

// One progress line handed from a worker to the window.
class TMsgBuf : public TThreadBuffer {
 public:
  enum TKind : BYTE { mkMessage = 0, mkFile = 1 };
  using TThreadBuffer::TThreadBuffer;

  TKind Kind = mkMessage;
  std::u16string Text;
};

// Carries one interface from the thread that marshals it to one other thread.
class TApartmentMarshaler {
 public:
  TApartmentMarshaler() = default;
  TApartmentMarshaler(const TApartmentMarshaler&) = delete;
  TApartmentMarshaler& operator=(const TApartmentMarshaler&) = delete;

  // Replaces whatever was marshalled before; a failure raises.
  void Marshal(IUnknown* object, REFIID iid);
  // Once, on the other thread; nil when nothing was marshalled or it was taken already.
  ComPtr<IUnknown> Unmarshal();

 private:
  IID FIid{};
  ComPtr<IStream> FStream;  // one reference of ours besides the one the unmarshalling takes
  bool FTaken = false;
};

// Where a worker's progress lines go; callable from any thread.
class TDBProgress {
 public:
  virtual void PostLine(TMsgBuf::TKind kind, const std::u16string& text) = 0;

 protected:
  ~TDBProgress() = default;
};

class TDBThread : public TLifeThread {
 public:
  // Marshals the database (or the server object) on the creating thread.
  TDBThread(TDBProgress& progress, IUnknown* target, REFIID iid);

  // The operation's result, read by the window once the thread has ended.
  virtual OleVariant Result() const { return {}; }

 protected:
  void DoWork() final;
  virtual void Job() = 0;

  // The interfaces in the worker, unmarshalled on first use.
  IDatabase& Database();
  IKsDataServerObject2& Server();
  void PostText(const std::u16string& text) { FProgress.PostLine(TMsgBuf::mkMessage, text); }
  void PostCaption(const std::u16string& text) { FProgress.PostLine(TMsgBuf::mkFile, text); }

 private:
  ComPtr<IUnknown> Target();

  TDBProgress& FProgress;
  std::unique_ptr<TApartmentMarshaler> FMarshaler;
  ComPtr<IUnknown> FTarget;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IKsDataServerObject2> FServer;
};

class TImportThread : public TDBThread {
 public:
  TImportThread(TDBProgress& progress, IDatabase* database, std::u16string file);

 protected:
  void Job() override;

 private:
  std::u16string FFile;
};

class TInfoThread : public TDBThread {
 public:
  TInfoThread(TDBProgress& progress, IKsDataServerObject2* server, std::u16string file,
              IDispatch* sink);
  OleVariant Result() const override { return FInfo; }

 protected:
  void Job() override;

 private:
  std::u16string FFile;
  ComPtr<IDispatch> FSink;
  OleVariant FInfo;
};

class TExportThread : public TDBThread {
 public:
  TExportThread(TDBProgress& progress, IDatabase* database, IVBCollection* folderIds,
                std::u16string file);

 protected:
  void Job() override;

 private:
  ComPtr<IVBCollection> FFolderIds;
  std::u16string FFile;
};

class TBackupThread : public TDBThread {
 public:
  TBackupThread(TDBProgress& progress, IDatabase* database, std::u16string file);

 protected:
  void Job() override;

 private:
  std::u16string FFile;
};

class TRestoreThread : public TDBThread {
 public:
  TRestoreThread(TDBProgress& progress, IDatabase* database, std::u16string file);

 protected:
  void Job() override;

 private:
  std::u16string FFile;
};

class TSearchThread : public TDBThread {
 public:
  TSearchThread(TDBProgress& progress, IDatabase* database, TFindData criteria,
                std::u16string text);
  OleVariant Result() const override { return FResult; }

 protected:
  void Job() override;

 private:
  TFindData FCriteria;
  std::u16string FText;
  OleVariant FResult;
};

class TObtainInfoThread : public TDBThread {
 public:
  TObtainInfoThread(TDBProgress& progress, IDatabase* database);
  OleVariant Result() const override { return FInfo; }

 protected:
  void Job() override;

 private:
  OleVariant FInfo;
};

// Finds the drive folders modified after their family was last exported. A stop ends the walk
// at the next folder and leaves the tree as far as it was filled; a finished walk is pruned.
class TSeekIncThread : public TDBThread {
 public:
  TSeekIncThread(TDBProgress& progress, IDatabase* database, TRootNode& tree);

 protected:
  void Job() override;

 private:
  TRootNode& FTree;
};
