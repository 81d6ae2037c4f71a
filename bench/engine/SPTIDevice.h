// TSPTIDevice: an open drive driven with SCSI commands through pass-through. It owns its request
// buffer, and its handle unless it was given one.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "bench/engine/SPTI.h"
#include "platform/win32/Types.h"

class TSPTIDevice {
 public:
  // Holds the device open for writing while it lives; nested holds share the one handle. Out
  // of a hold the device is open for reading only. A device on a given handle keeps it.
  class TWriteAccess {
   public:
    explicit TWriteAccess(TSPTIDevice& device);
    ~TWriteAccess();
    TWriteAccess(const TWriteAccess&) = delete;
    TWriteAccess& operator=(const TWriteAccess&) = delete;

   private:
    TSPTIDevice& FDevice;
  };

  // With INVALID_HANDLE_VALUE the device opens itself and owns the handle; a given handle is
  // used and never closed by the device (unless Close is called).
  TSPTIDevice(BYTE number, bool use16, BYTE kind, HANDLE handle = INVALID_HANDLE_VALUE);
  TSPTIDevice(const TSPTIDevice&) = delete;
  TSPTIDevice& operator=(const TSPTIDevice&) = delete;
  virtual ~TSPTIDevice();

  void Open();
  void Close();
  bool IsOpen() const noexcept { return FHandle != INVALID_HANDLE_VALUE; }
  void SetActive(bool value);

  // The largest transfer in bytes, asked once.
  int GetMaxTransfer();
  // One command on the device's handle, request buffer and time-out; raises as
  // ExecutePassThrough does. transferred, when given, receives the bytes the drive returned.
  void ExecuteCDB(const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                  DWORD* transferred = nullptr);

  // Reads the last LBA and sector size and decides the command width: a drive whose READ
  // CAPACITY (10) answers FFFFFFFFh gets the 16-byte commands.
  void ReadCapacity();
  // Without the 16-byte commands a range past LBA FFFFFFFFh raises and sends nothing. A write
  // outside a TWriteAccess opens the device for writing for that one command. A read
  // that returns fewer bytes than asked fails. When the drive is gone (the handle or the
  // device lost, or an I/O device error after which the same drive cannot be opened again)
  // the failure is a lost device (Win32 code 6 or 55) whose message names the device.
  void ReadSectors(WORD count, void* buffer, std::uint64_t lba);
  void WriteSectors(WORD count, const void* buffer, std::uint64_t lba);
  void VerifySectors(WORD count, std::uint64_t lba);

  std::string GetVendorId();
  std::string GetProductId();
  std::string GetProductRevision();
  BYTE GetBusType();
  std::string GetSerialNumber();
  std::string GetCapacityText() const;

  // Reopens the handle when the failure says the device was lost, then raises the failure
  // again (an ESCSI_ATA_PASS_THROUGH as an ESCSIError). A handle that now names another
  // drive is closed at once.
  [[noreturn]] void HandleError(const std::exception& e);

  HANDLE Handle() const noexcept { return FHandle; }
  bool Writable() const noexcept { return FWriters > 0; }
  BYTE Number() const noexcept { return FNumber; }
  BYTE Kind() const noexcept { return FKind; }
  DWORD SectorSize() const noexcept { return FSectorSize; }
  std::uint64_t LastLBA() const noexcept { return FLastLBA; }
  bool Use16() const noexcept { return FUse16; }
  DWORD TimeOut() const noexcept { return FTimeOut; }
  TSPTIBuffer& RequestBuffer() noexcept { return FBuffer; }

 protected:
  void AllocBuffer();

 private:
  // A failed transfer raised again with "Sectors <lba>(<count>) <action>"; a lost drive with
  // "Device "<path>" is lost" before that.
  [[noreturn]] void RaiseTransferError(const char* action, std::uint64_t lba, WORD count,
                                       const std::exception& e);
  void Transfer(BYTE opcode10, BYTE opcode16, WORD count, void* data, BYTE dataIn,
                std::uint64_t lba, const char* action10, const char* action16);
  TStorageDescriptor StorageDescriptor();
  // Keeps what tells this drive from another: its storage descriptor.
  void TakeIdentity();
  // Closes and opens the device again; true when the same drive answers on the new handle
  // (with checkCapacity, also the same capacity), else the device is left closed. A device on a
  // foreign handle is not reopened and counts as present.
  bool Reopen(bool checkCapacity);
  // Opens the owned handle again when a hold begins or ends, for writing or for reading only.
  void ReopenForAccess();

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  BYTE FNumber;
  bool FOwnsHandle = false;
  BYTE FKind;
  DWORD FSectorSize = 512;
  std::uint64_t FLastLBA = 0;
  TSPTIBuffer FBuffer;
  bool FUse16;
  DWORD FTimeOut = SPTI_TIMEOUT;
  int FMaxTransfer = 0;
  int FWriters = 0;  // TWriteAccess holds
  std::optional<TStorageDescriptor> FIdentity;
};
