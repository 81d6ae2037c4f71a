/*
 * Turns SCSI status and sense data into readable messages and defines the SCSI exception types and
 * the helpers that rethrow them with context. Sense keys index a 16-entry name table. Additional
 * sense codes are found by binary search in a table sorted by ASC then ASCQ, and ATA
 * error-register bits are joined by name. ESCSIError keeps the status and sense buffer and builds
 * its message from them when none is given; ESCSI_ATA_PASS_THROUGH prefers the ATA registers found
 * in the sense data. RaiseWithContext and RaiseSCSIContext rethrow a caught exception as the most
 * specific of these types, with the context put in front of its message.
 */
#include "common/ssScsiDefs.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/ExceptionW.h"
#include "platform/win32/Errors.h"

namespace {

// One row of the additional-sense table: the ASC/ASCQ pair that the search keys on, and its text.
struct TAdditionalSense {
  BYTE ASC;
  BYTE ASCQ;
  const char* Text;
};

// Sorted by ASC, then ASCQ.
constexpr TAdditionalSense kAdditionalSense[] = {
    {0x00, 0x00, "No Additional Sense Information"},
    {0x00, 0x01, "Filemark Detected"},
    {0x00, 0x02, "End-of-partition/medium Detected"},
    {0x00, 0x03, "Setmark Detected"},
    {0x00, 0x04, "Beginning-of-partition/medium Detected"},
    {0x00, 0x05, "End-of-data Detected"},
    {0x00, 0x06, "I/o Process Terminated"},
    {0x00, 0x11, "Audio Play Operation in Progress"},
    {0x00, 0x12, "Audio Play Operation Paused"},
    {0x00, 0x13, "Audio Play Operation Successfully Completed"},
    {0x00, 0x14, "Audio Play Operation Stopped Due to Error"},
    {0x00, 0x15, "No Current Audio Status to Return"},
    {0x00, 0x16, "Operation in Progress"},
    {0x00, 0x17, "Cleaning Requested"},
    {0x01, 0x00, "Index/sector Signal"},
    {0x02, 0x00, "No Seek Complete"},
    {0x03, 0x00, "Peripheral Device Write Fault"},
    {0x03, 0x01, "No Write Current"},
    {0x03, 0x02, "Excessive Write Errors"},
    {0x04, 0x00, "Logical Unit not Ready, Cause not Reportable"},
    {0x04, 0x01, "Logical Unit Is in Process of Becoming Ready"},
    {0x04, 0x02, "Logical Unit not Ready, Initializing Cmd. Required"},
    {0x04, 0x03, "Logical Unit not Ready, Manual Intervention Required"},
    {0x04, 0x04, "O Logical Unit not Ready, Format in Progress"},
    {0x04, 0x05, "Logical Unit not Ready, Rebuild in Progress"},
    {0x04, 0x06, "Logical Unit not Ready, Recalculation in Progress"},
    {0x04, 0x07, "Logical Unit not Ready, Operation in Progress"},
    {0x04, 0x08, "Logical Unit not Ready, Long Write in Progress"},
    {0x05, 0x00, "(logical Unit Does not Respond to Selection"},
    {0x06, 0x00, "No Reference Position Found"},
    {0x07, 0x00, "Multiple Peripheral Devices Selected"},
    {0x08, 0x00, "Logical Unit Communication Failure"},
    {0x08, 0x01, "Logical Unit Communication Time-out"},
    {0x08, 0x02, "Logical Unit Communication Parity Error"},
    {0x08, 0x03, "Logical Unit Communication Crc Error (ultra-dma/32)"},
    {0x09, 0x00, "Track Following Error"},
    {0x09, 0x01, "Tracking Servo Failure"},
    {0x09, 0x02, "Focus Servo Failure"},
    {0x09, 0x03, "Spindle Servo Failure"},
    {0x09, 0x04, "Head Select Fault"},
    {0x0A, 0x00, "Error Log Overflow"},
    {0x0B, 0x00, "Warning"},
    {0x0B, 0x01, "Warning - Specified Temperature Exceeded"},
    {0x0B, 0x02, "Warning - Enclosure Degraded"},
    {0x0C, 0x00, "Write Error"},
    {0x0C, 0x01, "Write Error - Recovered With Auto Reallocation"},
    {0x0C, 0x02, "Write Error - Auto Reallocation Failed"},
    {0x0C, 0x03, "Write Error - Recommend Reassignment"},
    {0x0C, 0x04, "Compression Check Miscompare Error"},
    {0x0C, 0x05, "Data Expansion Occurred During Compression"},
    {0x0C, 0x06, "Block not Compressible"},
    {0x0C, 0x07, "Write Error - Recovery Needed"},
    {0x0C, 0x08, "Write Error - Recovery Failed"},
    {0x0C, 0x09, "Write Error - Loss of Streaming"},
    {0x0C, 0x0A, "Write Error - Padding Blocks Added"},
    {0x10, 0x00, "Id Crc or Ecc Error"},
    {0x11, 0x00, "Unrecovered Read Error"},
    {0x11, 0x01, "Read Retries Exhausted"},
    {0x11, 0x02, "Error Too Long to Correct"},
    {0x11, 0x03, "Multiple Read Errors"},
    {0x11, 0x04, "Unrecovered Read Error - Auto Reallocate Failed"},
    {0x11, 0x05, "L-ec Uncorrectable Error"},
    {0x11, 0x06, "Circ Unrecovered Error"},
    {0x11, 0x07, "Data Re-synchronization Error"},
    {0x11, 0x08, "Incomplete Block Read"},
    {0x11, 0x09, "No Gap Found"},
    {0x11, 0x0A, "Miscorrected Error"},
    {0x11, 0x0B, "Unrecovered Read Error - Recommend Reassignment"},
    {0x11, 0x0C, "Unrecovered Read Error - Recommend Rewrite The Data"},
    {0x11, 0x0D, "De-compression Crc Error"},
    {0x11, 0x0E, "Cannot Decompress Using Declared Algorithm"},
    {0x11, 0x0F, "Error Reading Upc/ean Number"},
    {0x11, 0x10, "Error Reading Isrc Number"},
    {0x11, 0x11, "Read Error - Loss of Streaming"},
    {0x12, 0x00, "Address Mark not Found for Id Field"},
    {0x13, 0x00, "Address Mark not Found for Data Field"},
    {0x14, 0x00, "Recorded Entity not Found"},
    {0x14, 0x01, "Record not Found"},
    {0x14, 0x02, "Filemark or Setmark not Found"},
    {0x14, 0x03, "End-of-data not Found"},
    {0x14, 0x04, "Block Sequence Error"},
    {0x14, 0x05, "Record not Found - Recommend Reassignment"},
    {0x14, 0x06, "Record not Found - Data Auto-reallocated"},
    {0x15, 0x00, "Wrsom Random Positioning Error"},
    {0x15, 0x01, "Wrsom Mechanical Positioning Error"},
    {0x15, 0x02, "Positioning Error Detected by Read of Medium"},
    {0x16, 0x00, "Data Synchronization Mark Error"},
    {0x16, 0x01, "Data Sync Error - Data Rewritten"},
    {0x16, 0x02, "Data Sync Error - Recommend Rewrite"},
    {0x16, 0x03, "Data Sync Error - Data Auto-reallocated"},
    {0x16, 0x04, "Data Sync Error - Recommend Reassignment"},
    {0x17, 0x00, "Recovered Data With No Error Correction Applied"},
    {0x17, 0x01, "Recovered Data With Retries"},
    {0x17, 0x02, "Recovered Data With Positive Head Offset"},
    {0x17, 0x03, "Recovered Data With Negative Head Offset"},
    {0x17, 0x04, "Recovered Data With Retries And/or Circ Applied"},
    {0x17, 0x05, "Recovered Data Using Previous Sector Id"},
    {0x17, 0x06, "Recovered Data Without Ecc - Data Auto-reallocated"},
    {0x17, 0x07, "Recovered Data Without Ecc - Recommend Reassignment"},
    {0x17, 0x08, "Recovered Data Without Ecc - Recommend Rewrite"},
    {0x17, 0x09, "Recovered Data Without Ecc - Data Rewritten"},
    {0x18, 0x00, "Recovered Data With Error Correction Applied"},
    {0x18, 0x01, "Recovered Data With Error Corr. & Retries Applied"},
    {0x18, 0x02, "Recovered Data - Data Auto-reallocated"},
    {0x18, 0x03, "Recovered Data With Circ"},
    {0x18, 0x04, "Recovered Data With L-ec"},
    {0x18, 0x05, "Recovered Data - Recommend Reassignment"},
    {0x18, 0x06, "Recovered Data - Recommend Rewrite"},
    {0x18, 0x07, "Recovered Data With Ecc - Data Rewritten"},
    {0x19, 0x00, "Defect List Error"},
    {0x19, 0x01, "Defect List not Available"},
    {0x19, 0x02, "Defect List Error in Primary List"},
    {0x19, 0x03, "Defect List Error in Grown List"},
    {0x1A, 0x00, "Parameter List Length Error"},
    {0x1B, 0x00, "Synchronous Data Transfer Error"},
    {0x1C, 0x00, "Defect List not Found"},
    {0x1C, 0x01, "Primary Defect List not Found"},
    {0x1C, 0x02, "Grown Defect List not Found"},
    {0x1D, 0x00, "Miscompare During Verify Operation"},
    {0x1E, 0x00, "Recovered Id With Ecc Correction"},
    {0x1F, 0x00, "Partial Defect List Transfer"},
    {0x20, 0x00, "Invalid Command Operation Code"},
    {0x21, 0x00, "Logical Block Address Out of Range"},
    {0x21, 0x01, "Invalid Element Address"},
    {0x22, 0x00, "Illegal Function (use 20 00, 24 00, or 26 00)"},
    {0x24, 0x00, "Invalid Field in CDB"},
    {0x25, 0x00, "Logical Unit not Supported"},
    {0x26, 0x00, "Invalid Field in Parameter List"},
    {0x26, 0x01, "Parameter not Supported"},
    {0x26, 0x02, "Parameter Value Invalid"},
    {0x26, 0x03, "Threshold Parameters not Supported"},
    {0x26, 0x04, "Invalid Release of Active Persistent Reservation"},
    {0x27, 0x00, "Protected"},
    {0x27, 0x01, "Hardware Write Protected"},
    {0x27, 0x02, "Logical Unit Software Write Protected"},
    {0x27, 0x03, "Associated Write Protect"},
    {0x27, 0x04, "Persistent Write Protect"},
    {0x27, 0x05, "Permanent Write Protect"},
    {0x28, 0x00, "Not Ready to Ready Change, Medium May Have Changed"},
    {0x28, 0x01, "Import or Export Element Accessed"},
    {0x29, 0x00, "Power On, Reset, or Bus Device Reset Occurred"},
    {0x29, 0x01, "Power on Occurred"},
    {0x29, 0x02, "Scsi Bus Reset Occurred"},
    {0x29, 0x03, "Bus Device Reset Function Occurred"},
    {0x29, 0x04, "Device Internal Reset"},
    {0x2A, 0x00, "Parameters Changed"},
    {0x2A, 0x01, "Mode Parameters Changed"},
    {0x2A, 0x02, "Log Parameters Changed"},
    {0x2A, 0x03, "Reservations Preempted"},
    {0x2B, 0x00, "Copy Cannot Execute Since Host Cannot Disconnect"},
    {0x2C, 0x00, "Command Sequence Error"},
    {0x2C, 0x01, "Too Many Windows Specified"},
    {0x2C, 0x02, "Invalid Combination of Windows Specified"},
    {0x2C, 0x03, "Current Program Area Is not Empty"},
    {0x2C, 0x04, "Current Program Area Is Empty"},
    {0x2D, 0x00, "Overwrite Error on Update in Place"},
    {0x2F, 0x00, "Commands Cleared by Another Initiator"},
    {0x30, 0x00, "Incompatible Medium Installed"},
    {0x30, 0x01, "Cannot Read Medium - Unknown Format"},
    {0x30, 0x02, "Cannot Read Medium - Incompatible Format"},
    {0x30, 0x03, "Cleaning Cartridge Installed"},
    {0x30, 0x04, "Cannot Write Medium - Unknown Format"},
    {0x30, 0x05, "Cannot Write Medium - Incompatible Format"},
    {0x30, 0x06, "Cannot Format Medium - Incompatible Medium"},
    {0x30, 0x07, "Ae Cleaning Failure"},
    {0x30, 0x08, "Cannot Write - Application Code Mismatch"},
    {0x30, 0x09, "Current Session not Fixated for Append"},
    {0x31, 0x00, "Medium Format Corrupted"},
    {0x31, 0x01, "Format Command Failed"},
    {0x32, 0x00, "No Defect Spare Location Available"},
    {0x32, 0x01, "Defect List Update Failure"},
    {0x33, 0x00, "Tape Length Error"},
    {0x34, 0x00, "Enclosure Failure"},
    {0x35, 0x00, "Enclosure Services Failure"},
    {0x35, 0x01, "Unsupported Enclosure Function"},
    {0x35, 0x02, "Enclosure Services Unavailable"},
    {0x35, 0x03, "Enclosure Services Transfer Failure"},
    {0x35, 0x04, "Enclosure Services Transfer Refused"},
    {0x36, 0x00, "Ribbon, Ink, or Toner Failure"},
    {0x37, 0x00, "Rounded Parameter"},
    {0x39, 0x00, "Saving Parameters not Supported"},
    {0x3A, 0x00, "Medium not Present"},
    {0x3A, 0x01, "Medium not Present - Tray Closed"},
    {0x3A, 0x02, "Medium not Present - Tray Open"},
    {0x3B, 0x00, "Sequential Positioning Error"},
    {0x3B, 0x01, "Tape Position Error At Beginning-of-medium"},
    {0x3B, 0x02, "Tape Position Error At End-of-medium"},
    {0x3B, 0x03, "Tape or Electronic Vertical Forms Unit not Ready"},
    {0x3B, 0x04, "Slew Failure"},
    {0x3B, 0x05, "Paper Jam"},
    {0x3B, 0x06, "Failed to Sense Top-of-form"},
    {0x3B, 0x07, "Failed to Sense Bottom-of-form"},
    {0x3B, 0x08, "Reposition Error"},
    {0x3B, 0x09, "Read Past End of Medium"},
    {0x3B, 0x0A, "Read Past Beginning of Medium"},
    {0x3B, 0x0B, "Position Past End of Medium"},
    {0x3B, 0x0C, "Position Past Beginning of Medium"},
    {0x3B, 0x0D, "Medium Destination Element Full"},
    {0x3B, 0x0E, "Medium Source Element Empty"},
    {0x3B, 0x0F, "End of Medium Reached"},
    {0x3B, 0x11, "Medium Magazine not Accessible"},
    {0x3B, 0x12, "Medium Magazine Removed"},
    {0x3B, 0x13, "Medium Magazine Inserted"},
    {0x3B, 0x14, "Medium Magazine Locked"},
    {0x3B, 0x15, "Medium Magazine Unlocked"},
    {0x3D, 0x00, "Invalid Bits in Identify Message"},
    {0x3E, 0x00, "Logical Unit Has not Self-configured Yet"},
    {0x3E, 0x01, "A Logical Unit Failure"},
    {0x3E, 0x02, "Timeout on Logical Unit"},
    {0x3F, 0x00, "Target Operating Conditions Have Changed"},
    {0x3F, 0x01, "Microcode Has Been Changed"},
    {0x3F, 0x02, "Changed Operating Definition"},
    {0x3F, 0x03, "Inquiry Data Has Changed"},
    {0x40, 0x00, "Ram Failure (should Use 40 Nn)"},
    {0x41, 0x00, "Data Path Failure (should Use 40 Nn)"},
    {0x42, 0x00, "Power-on or Self-test Failure (should Use 40 Nn)"},
    {0x43, 0x00, "Message Error"},
    {0x44, 0x00, "Internal Target Failure"},
    {0x45, 0x00, "Select or Reselect Failure"},
    {0x46, 0x00, "Unsuccessful Soft Reset"},
    {0x47, 0x00, "Scsi Parity Error"},
    {0x48, 0x00, "Initiator Detected Error Message Received"},
    {0x49, 0x00, "Invalid Message Error"},
    {0x4A, 0x00, "Command Phase Error"},
    {0x4B, 0x00, "Data Phase Error"},
    {0x4C, 0x00, "Logical Unit Failed Self-configuration"},
    {0x4E, 0x00, "Overlapped Commands Attempted"},
    {0x50, 0x00, "Write Append Error"},
    {0x50, 0x01, "Write Append Position Error"},
    {0x50, 0x02, "Position Error Related to Timing"},
    {0x51, 0x00, "Erase Failure"},
    {0x52, 0x00, "Cartridge Fault"},
    {0x53, 0x00, "Media Load or Eject Failed"},
    {0x53, 0x01, "Unload Tape Failure"},
    {0x53, 0x02, "Medium Removal Prevented"},
    {0x54, 0x00, "Scsi to Host System Interface Failure"},
    {0x55, 0x00, "System Resource Failure"},
    {0x55, 0x01, "System Buffer Full"},
    {0x57, 0x00, "Unable to Recover Table-of-contents"},
    {0x58, 0x00, "Generation Does not Exist"},
    {0x59, 0x00, "Updated Block Read"},
    {0x5A, 0x00, "Operator Request or State Change Input"},
    {0x5A, 0x01, "Operator Medium Removal Request"},
    {0x5A, 0x02, "Operator Selected Write Protect"},
    {0x5A, 0x03, "Operator Selected Write Permit"},
    {0x5B, 0x00, "Log Exception"},
    {0x5B, 0x01, "Threshold Condition Met"},
    {0x5B, 0x02, "Log Counter At Maximum"},
    {0x5B, 0x03, "Log List Codes Exhausted"},
    {0x5C, 0x00, "Status Change"},
    {0x5C, 0x01, "Spindles Synchronized"},
    {0x5C, 0x02, "Spindles not Synchronized"},
    {0x5D, 0x00, "Failure Prediction Threshold Exceeded"},
    {0x5D, 0xFF, "Failure Prediction Threshold Exceeded (false)"},
    {0x5E, 0x00, "Low Power Condition on"},
    {0x5E, 0x01, "Idle Condition Activated by Timer"},
    {0x5E, 0x02, "Standby Condition Activated by Timer"},
    {0x5E, 0x03, "Idle Condition Activated by Command"},
    {0x5E, 0x04, "Standby Condition Activated by Command"},
    {0x60, 0x00, "Lamp Failure"},
    {0x61, 0x00, "Video Acquisition Error"},
    {0x61, 0x01, "Unable to Acquire Video"},
    {0x61, 0x02, "Out of Focus"},
    {0x62, 0x00, "Scan Head Positioning Error"},
    {0x63, 0x00, "End of User Area Encountered on This Track"},
    {0x63, 0x01, "Packet Does not Fit in Available Space"},
    {0x64, 0x00, "Illegal Mode for This Track"},
    {0x64, 0x01, "Invalid Packet Size"},
    {0x65, 0x00, "Voltage Fault"},
    {0x66, 0x00, "Automatic Document Feeder Cover Up"},
    {0x66, 0x01, "Automatic Document Feeder Lift Up"},
    {0x66, 0x02, "Document Jam in Automatic Document Feeder"},
    {0x66, 0x03, "Document Miss Feed Automatic in Document Feeder"},
    {0x67, 0x00, "Configuration Failure"},
    {0x67, 0x01, "Configuration of Incapable Logical Units Failed"},
    {0x67, 0x02, "Add Logical Unit Failed"},
    {0x67, 0x03, "Modification of Logical Unit Failed"},
    {0x67, 0x04, "Exchange of Logical Unit Failed"},
    {0x67, 0x05, "Remove of Logical Unit Failed"},
    {0x67, 0x06, "Attachment of Logical Unit Failed"},
    {0x67, 0x07, "Creation of Logical Unit Failed"},
    {0x68, 0x00, "Logical Unit not Configured"},
    {0x69, 0x00, "Data Loss on Logical Unit"},
    {0x69, 0x01, "Multiple Logical Unit Failures"},
    {0x69, 0x02, "Parity/data Mismatch"},
    {0x6A, 0x00, "Informational, Refer to Log"},
    {0x6B, 0x00, "State Change Has Occurred"},
    {0x6B, 0x01, "Redundancy Level Got Better"},
    {0x6B, 0x02, "Redundancy Level Got Worse"},
    {0x6C, 0x00, "Rebuild Failure Occurred"},
    {0x6D, 0x00, "Recalculate Failure Occurred"},
    {0x6E, 0x00, "Command to Logical Unit Failed"},
    {0x71, 0x00, "Decompression Exception Long Algorithm Id"},
    {0x72, 0x00, "Session Fixation Error"},
    {0x72, 0x01, "Session Fixation Error Writing Lead-in"},
    {0x72, 0x02, "Session Fixation Error Writing Lead-out"},
    {0x72, 0x03, "Session Fixation Error - Incomplete Track in Session"},
    {0x72, 0x04, "Empty or Partially Written Reserved Track"},
    {0x73, 0x00, "Cd Control Error"},
    {0x73, 0x01, "Power Calibration Area Almost Full"},
    {0x73, 0x02, "Power Calibration Area Is Full"},
    {0x73, 0x03, "Power Calibration Area Error"},
    {0x73, 0x04, "Program Memory Area Update Failure"},
    {0x73, 0x05, "Program Memory Area Is Full"},
};

// Indexed directly by the sense key, so keys 0 to 15 each have a name; SenseKeyText sends larger
// values to its fallback.
constexpr const char* kSenseKeys[16] = {
    "No Sense",       "Recovered Error", "Not Ready",           "Medium Error",
    "Hardware Error", "Illegal Request", "Unit Attention",      "Data Protect",
    "Blank Check",    "Vendor Specific", "Copy Abort",          "Abort command",
    "Equal (Search)", "Volume Overflow", "Miscompare (Search)", "Reserved"};

// Entry n names bit n of the error register; the angle-bracket entries stand for bits 3 and 5,
// which have no name.
constexpr const char* kErrorRegisterBits[8] = {"AMN", "TON",    "ABR", "<bit3>",
                                               "INF", "<bit5>", "UNC", "BBK"};

// It prints at least two upper-case hex digits, and a BYTE never needs more, so three chars with
// the terminator always suffice; 0x0A gives "0A".
std::string Hex2(BYTE value) {
  char text[3];
  std::snprintf(text, sizeof text, "%.2X", value);
  return text;
}

std::string ATAErrorText(const TSenseBuffer& sense) {
  // When the sense data holds no ATA registers, default registers are printed in their place, so
  // the text is still built.
  const SenseAtaRegisters ata = FindATAStatusReturn(sense).value_or(SenseAtaRegisters{});
  return "Device error detected " + Hex2(ata.status) + "/" + Hex2(ata.error) + " (" +
         ErrorRegisterText(ata.error) + ")";
}

std::string ATAPassThroughMessage(const std::u16string& message, const TSenseBuffer& sense,
                                  BYTE status) {
  // The three sources are tried in order: a caller's message wins, then ATA registers found in the
  // sense data, then the plain SCSI sense text.
  if (!message.empty()) return WideToUtf8(message);
  if (FindATAStatusReturn(sense)) return "SAT command error: " + ATAErrorText(sense);
  return "SAT command sending error: " + SCSIErrorText(status, sense);
}

}  // namespace

std::string SenseKeyText(BYTE key) {
  // For example, key 5 gives "Illegal Request", while key 0x20 gives "Unknown sense key (Code :
  // x20)".
  if (key < std::size(kSenseKeys)) return kSenseKeys[key];
  return "Unknown sense key (Code : x" + Hex2(key) + ")";
}

// lower_bound needs kAdditionalSense sorted by ASC and then ASCQ; a row inserted out of order can
// make lookups miss rows that are there.
std::string LookupAdditionalSense(BYTE asc, BYTE ascq) {
  const auto* end = std::end(kAdditionalSense);
  const auto* row =
      std::lower_bound(std::begin(kAdditionalSense), end, TAdditionalSense{asc, ascq, nullptr},
                       [](const TAdditionalSense& a, const TAdditionalSense& b) {
                         // Orders the rows by ASC first and compares ASCQ only when the ASC values
                         // are equal, which matches how the table is sorted.
                         return a.ASC != b.ASC ? a.ASC < b.ASC : a.ASCQ < b.ASCQ;
                       });
  // lower_bound returns the first row not less than the key, so it must also match exactly. An
  // empty string signals that no row matched.
  return row != end && row->ASC == asc && row->ASCQ == ascq ? row->Text : "";
}

std::string AdditionalSenseText(BYTE asc, BYTE ascq) {
  std::string text = LookupAdditionalSense(asc, ascq);
  // For example, ASC 0x3C with ASCQ 0x00 has no row and gives "Undefined SCSI error ASC: 0x3C;
  // SCQ: 0x00".
  if (text.empty()) text = "Undefined SCSI error ASC: 0x" + Hex2(asc) + "; SCQ: 0x" + Hex2(ascq);
  return text;
}

// Names the set bits from bit 0 upward, separated by ';'. For example, 0x41 has bits 0 and 6 set,
// which gives "AMN;UNC"; 0 gives an empty string.
std::string ErrorRegisterText(BYTE value) {
  std::string text;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(value & (1 << bit))) continue;
    if (!text.empty()) text += ';';
    text += kErrorRegisterBits[bit];
  }
  return text;
}

std::optional<SenseAtaRegisters> FindATAStatusReturn(const TSenseBuffer& sense) {
  // When the sense format is recognised, the search is left to FindSenseAtaRegisters.
  if (SenseFormatOf(sense) != SenseFormat::Unknown) return FindSenseAtaRegisters(sense);
  // No format code: only a descriptor right at the start of the descriptors counts.
  constexpr size_t kDescriptorsStart = 8;
  if (sense[kDescriptorsStart] != SCSI_SENSE_DESCRIPTOR_ATA_STATUS) return std::nullopt;
  // Only the part of the buffer from offset 8 onward is handed to the descriptor parser.
  return FindAtaStatusDescriptor(std::span(sense).subspan(kDescriptorsStart));
}

std::string SCSIErrorText(BYTE status, const TSenseBuffer& sense) {
  // Only a CHECK CONDITION status comes with sense data worth describing; any other status gives
  // an empty text.
  if (status != SCSISTAT_CHECK_CONDITION) return "";
  const SenseCodes codes = DecodeSenseCodes(sense);
  // Joins the key name and the additional-sense text, such as "Not Ready : Medium not Present" for
  // key 2 with ASC 0x3A and ASCQ 0x00.
  return SenseKeyText(codes.key) + " : " + AdditionalSenseText(codes.asc, codes.ascq);
}

// Rebuilds the text from the status and sense data stored in the exception rather than from its
// message.
std::string SCSIErrorText(const ESCSIError& e) { return SCSIErrorText(e.Status(), e.Sense()); }

// The OS error code is 0 here; the message is derived from the status and sense data only when the
// caller gives none.
ESCSIError::ESCSIError(const std::string& message, const TSenseBuffer& sense, BYTE status)
    : EOSError(0, message.empty() ? SCSIErrorText(status, sense) : message),
      FStatus(status),
      FSense(sense) {}

// The message is chosen by ATAPassThroughMessage before the base is built, because the base takes
// it as a finished string.
ESCSI_ATA_PASS_THROUGH::ESCSI_ATA_PASS_THROUGH(const std::u16string& message,
                                               const TSenseBuffer& sense, BYTE status)
    : ESCSIError(ATAPassThroughMessage(message, sense, status), sense, status) {}

// Derived again from the stored sense buffer each time it is called, independently of the
// exception's message.
std::string ESCSI_ATA_PASS_THROUGH::GetATAErrorText() const { return ATAErrorText(Sense()); }

std::string ContextMessage(const std::string& context, const std::exception& e) {
  // For example, the context "Reading" with the message "Medium Error" gives "Reading; Medium
  // Error"; with an empty context the message is kept as it is.
  return context.empty() ? std::string(e.what()) : context + "; " + e.what();
}

void RaiseWithContext(const std::string& context, const std::exception& e) {
  // The ATA type is tested here before RaiseSCSIContext is called, because its ESCSIError test
  // would also match and the ATA type would be lost.
  if (const auto* ata = dynamic_cast<const ESCSI_ATA_PASS_THROUGH*>(&e))
    throw ESCSI_ATA_PASS_THROUGH(Utf8ToWide(ContextMessage(context, e)), ata->Sense(),
                                 ata->Status());
  RaiseSCSIContext(context, e);
}

// The tests run from the most derived type to the least: ESCSIError derives from EOSError, so
// testing EOSError first would drop the status and sense data.
void RaiseSCSIContext(const std::string& context, const std::exception& e) {
  const std::string message = ContextMessage(context, e);
  if (const auto* scsi = dynamic_cast<const ESCSIError*>(&e))
    throw ESCSIError(message, scsi->Sense(), scsi->Status());
  // An OS error keeps its error code, so callers can still classify it, for example with
  // IsDeviceLostError.
  if (const auto* os = dynamic_cast<const EOSError*>(&e)) throw EOSError(os->ErrorCode(), message);
  // Any other exception becomes a plain Exception that keeps only the message with its context.
  throw Exception(message);
}

bool IsDeviceLostError(const std::exception& e) {
  // Only EOSError and types derived from it are examined; an invalid handle or a device that no
  // longer exists counts as a lost device.
  const auto* os = dynamic_cast<const EOSError*>(&e);
  return os && (os->ErrorCode() == ERROR_INVALID_HANDLE || os->ErrorCode() == ERROR_DEV_NOT_EXIST);
}
