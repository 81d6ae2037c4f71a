// SCSI sense data: the names of sense keys and additional sense codes, the ATA registers that
// SCSI-to-ATA translation returns, and the device exceptions that carry a failed command's
// status and sense to the user, context by context.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string>

#include "platform/storage/ScsiCodes.h"
#include "platform/storage/SenseData.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"

constexpr int SENSE_BUFFER_SIZE = 32;
using TSenseBuffer = std::array<BYTE, SENSE_BUFFER_SIZE>;

std::string SenseKeyText(BYTE key);
// The table's text, or the "Undefined SCSI error" text for a code it does not hold.
std::string AdditionalSenseText(BYTE asc, BYTE ascq);
// The bare lookup: empty for a code the table does not hold.
std::string LookupAdditionalSense(BYTE asc, BYTE ascq);
// Names of the set bits of an ATA error register, bit 0 first, joined by ";".
std::string ErrorRegisterText(BYTE value);

// The ATA registers that a translating layer reports for an ATA command, as
// FindSenseAtaRegisters reads them; sense without a response code may carry the ATA Status
// Return descriptor right at byte 8.
std::optional<SenseAtaRegisters> FindATAStatusReturn(const TSenseBuffer& sense);

// A failed SCSI command: its status byte and sense data beside the message.
class ESCSIError : public EOSError {
 public:
  // An empty message takes the text of the sense data.
  ESCSIError(const std::string& message, const TSenseBuffer& sense, BYTE status);

  BYTE Status() const noexcept { return FStatus; }
  const TSenseBuffer& Sense() const noexcept { return FSense; }

 private:
  BYTE FStatus;
  TSenseBuffer FSense;
};

// "Sense key : additional sense" for CHECK CONDITION; empty for any other status.
std::string SCSIErrorText(BYTE status, const TSenseBuffer& sense);
std::string SCSIErrorText(const ESCSIError& e);

// A failed ATA command sent through SCSI-to-ATA translation; its text names the ATA status
// and error registers when the device reported them.
class ESCSI_ATA_PASS_THROUGH : public ESCSIError {
 public:
  ESCSI_ATA_PASS_THROUGH(const std::u16string& message, const TSenseBuffer& sense, BYTE status);
  virtual std::string GetATAErrorText() const;
};

// "Context; message", or E's message alone for an empty context.
std::string ContextMessage(const std::string& context, const std::exception& e);
// Raises E again with "Context; message" (or E's message alone for an empty context),
// keeping its kind: the ATA and SCSI exceptions their status and sense, a Win32 error its
// code; anything else continues as a plain Exception.
[[noreturn]] void RaiseWithContext(const std::string& context, const std::exception& e);
// The same, but an ESCSI_ATA_PASS_THROUGH continues as a plain ESCSIError.
[[noreturn]] void RaiseSCSIContext(const std::string& context, const std::exception& e);
// A Win32 error meaning the handle or the device went away (codes 6 and 55).
bool IsDeviceLostError(const std::exception& e);
