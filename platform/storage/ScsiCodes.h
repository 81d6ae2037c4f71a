// The SCSI vocabulary every drive road shares: operation codes, status bytes, sense data
// formats, sense keys and the additional sense codes the suite sends or reads.
#pragma once

#include "platform/win32/Types.h"

// Operation codes (byte 0 of a command).
constexpr BYTE SCSIOP_INQUIRY = 0x12;
constexpr BYTE SCSIOP_READ_CAPACITY = 0x25;
constexpr BYTE SCSIOP_READ = 0x28;
constexpr BYTE SCSIOP_WRITE = 0x2A;
constexpr BYTE SCSIOP_VERIFY = 0x2F;
constexpr BYTE SCSIOP_ATA_PASSTHROUGH16 = 0x85;
constexpr BYTE SCSIOP_READ16 = 0x88;
constexpr BYTE SCSIOP_WRITE16 = 0x8A;
constexpr BYTE SCSIOP_VERIFY16 = 0x8F;
// SERVICE ACTION IN (16); READ CAPACITY (16) is its service action 10h.
constexpr BYTE SCSIOP_READ_CAPACITY16 = 0x9E;
constexpr BYTE SERVICE_ACTION_READ_CAPACITY16 = 0x10;
constexpr BYTE SCSIOP_ATA_PASSTHROUGH12 = 0xA1;

// INQUIRY's vital product data pages.
constexpr BYTE VPD_SUPPORTED_PAGES = 0x00;
constexpr BYTE VPD_SERIAL_NUMBER = 0x80;

// Status bytes.
constexpr BYTE SCSISTAT_GOOD = 0x00;
constexpr BYTE SCSISTAT_CHECK_CONDITION = 0x02;

// Sense data: response codes (byte 0, without the VALID bit) of the fixed and descriptor
// formats, current and deferred.
constexpr BYTE SCSI_SENSE_FIXED_CURRENT = 0x70;
constexpr BYTE SCSI_SENSE_FIXED_DEFERRED = 0x71;
constexpr BYTE SCSI_SENSE_DESCRIPTOR_CURRENT = 0x72;
constexpr BYTE SCSI_SENSE_DESCRIPTOR_DEFERRED = 0x73;
// The descriptor of descriptor-format sense that carries the ATA registers.
constexpr BYTE SCSI_SENSE_DESCRIPTOR_ATA_STATUS = 0x09;

// Sense keys.
constexpr BYTE SCSI_SENSE_NO_SENSE = 0x00;
constexpr BYTE SCSI_SENSE_RECOVERED_ERROR = 0x01;
constexpr BYTE SCSI_SENSE_MEDIUM_ERROR = 0x03;
constexpr BYTE SCSI_SENSE_ILLEGAL_REQUEST = 0x05;
constexpr BYTE SCSI_SENSE_ABORTED_COMMAND = 0x0B;

// Additional sense codes (ASC) and qualifiers (ASCQ).
constexpr BYTE SCSI_ADSENSE_NO_SENSE = 0x00;
constexpr BYTE SCSI_SENSEQ_ATA_PASS_THROUGH_INFORMATION = 0x1D;  // with ASC 00h
constexpr BYTE SCSI_ADSENSE_WRITE_ERROR = 0x0C;
constexpr BYTE SCSI_ADSENSE_UNRECOVERED_ERROR = 0x11;
constexpr BYTE SCSI_ADSENSE_ILLEGAL_COMMAND = 0x20;
constexpr BYTE SCSI_ADSENSE_ILLEGAL_BLOCK = 0x21;  // LBA out of range
constexpr BYTE SCSI_ADSENSE_INVALID_CDB = 0x24;    // invalid field in the command
