// The module's identity as a session keeps it: the texts held in the data flash, the FPGA revision, the chassis
// slot, the driver's own revision and the waveform option, gathered once when the session is opened.
#pragma once

#include "core/module_session.h"

#include <cstddef>

namespace vexlo {

inline constexpr const char* DRIVER_REVISION = "20140227";
inline constexpr const char* DEFAULT_SERIAL_NUMBER = "--------------------";  // 20 dashes
inline constexpr const char* DEFAULT_DATE_TEXT = "--------";                  // 8 dashes

// Where the identity texts live in the data flash, and their lengths there.
inline constexpr ViUInt32 SERIAL_NUMBER_ADDRESS = 0x00000;
inline constexpr ViUInt32 SERIAL_NUMBER_LENGTH = 20;
inline constexpr ViUInt32 BOARD_REVISION_ADDRESS = 0x00020;
inline constexpr ViUInt32 CALIBRATION_DATE_ADDRESS = 0x10000;
inline constexpr ViUInt32 DATE_TEXT_LENGTH = 8;
inline constexpr ViUInt32 IDENTITY_SECTOR = 0;          // serial number and board revision
inline constexpr ViUInt32 CALIBRATION_DATE_SECTOR = 1;

static_assert(SERIAL_NUMBER_LENGTH + 1 == VEXLO_SERIAL_NUMBER_SIZE);
static_assert(DATE_TEXT_LENGTH + 1 == VEXLO_REVISION_SIZE);

// Fills the identity fields of a freshly opened session: sets the data flash write lock, reads the three texts
// from flash (unprintable ones get their default), the FPGA revision, the waveform option and the slot. Any
// failing access ends it with its status, which fails the open.
[[nodiscard]] ViStatus LoadIdentityRecord(ModuleSession& session);

// A text read from flash is kept if every byte before its first NUL (within length) is printable ASCII; else
// the field becomes defaultText (length characters) and a NUL, so field must hold length + 1 bytes.
void SanitizeIdentityField(char* field, std::size_t length, const char* defaultText);

// The FPGA revision word as text: one character per 4-bit group, bits 31-28 first, each 0x30 plus the group's
// value (0-9 give digits, 10-15 the characters ':' to '?'). text receives 8 characters and a NUL.
void FormatFpgaRevision(ViUInt32 word, char* text);

}  // namespace vexlo
