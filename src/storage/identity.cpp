/*
 * Gathers a module's identity into its session in one straight pass that stops at the first status
 * other than VI_SUCCESS. Each flash text is read straight into its session field and then checked
 * in place, while the FPGA revision and waveform option come from registers, and the slot from a
 * VISA attribute. Fields filled before a failure keep their new values.
 */
#include "storage/identity.h"

#include "access/bus.h"
#include "storage/flash.h"

#include <cstring>

namespace vexlo {

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7E;
constexpr unsigned FPGA_REVISION_GROUPS = 8;

[[nodiscard]] bool IsPrintable(unsigned char byte) { return byte >= FIRST_PRINTABLE && byte <= LAST_PRINTABLE; }

// One text field: length bytes from the data flash into the field, then the printable check.
[[nodiscard]] ViStatus LoadTextField(ViSession vi, ViUInt32 address, ViUInt32 length, char* field,
                                     const char* defaultText) {
    // Only length bytes are read, so a text that fills them all ends at the NUL the field must
    // already hold at field[length].
    if (ViStatus st = ReadFlashBlock(vi, FlashDevice::DataFlash, address, length, field); st != VI_SUCCESS) {
        return st;
    }
    SanitizeIdentityField(field, length, defaultText);
    return VI_SUCCESS;
}

}  // namespace

void SanitizeIdentityField(char* field, std::size_t length, const char* defaultText) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        // Bytes after the NUL are not examined, and a leading NUL keeps the text empty instead of
        // giving the default. Erased flash reads 0xFF, which is unprintable, so it gets the
        // default.
        if (byte == 0) return;
        if (!IsPrintable(byte)) {
            std::memset(field, 0, length);
            std::memcpy(field, defaultText, std::strlen(defaultText) + 1);
            return;
        }
    }
}

void FormatFpgaRevision(ViUInt32 word, char* text) {
    for (unsigned i = 0; i < FPGA_REVISION_GROUPS; ++i) {
        // The shift falls from 28 to 0: for 0x2014000A, i = 0 gives 2 and '2', i = 7 gives 10 and
        // ':'.
        const ViUInt32 group = (word >> (4 * (FPGA_REVISION_GROUPS - 1 - i))) & 0xFu;
        text[i] = static_cast<char>('0' + group);
    }
    text[FPGA_REVISION_GROUPS] = '\0';
}

ViStatus LoadIdentityRecord(ModuleSession& session) {
    const ViSession vi = session.vi;
    // The library keeps the data flash locked outside its own erase-and-program spans; a module left unlocked
    // (by an interrupted writer, or by another program) is locked again here, before any flash access.
    if (ViStatus st = SetFlashWriteLock(vi, true); st != VI_SUCCESS) return st;

    if (ViStatus st = LoadTextField(vi, SERIAL_NUMBER_ADDRESS, SERIAL_NUMBER_LENGTH, session.serialNumber,
                                    DEFAULT_SERIAL_NUMBER);
        st != VI_SUCCESS) {
        return st;
    }
    if (ViStatus st = LoadTextField(vi, BOARD_REVISION_ADDRESS, DATE_TEXT_LENGTH, session.boardRevision,
                                    DEFAULT_DATE_TEXT);
        st != VI_SUCCESS) {
        return st;
    }
    if (ViStatus st = LoadTextField(vi, CALIBRATION_DATE_ADDRESS, DATE_TEXT_LENGTH, session.calibrationDate,
                                    DEFAULT_DATE_TEXT);
        st != VI_SUCCESS) {
        return st;
    }

    ViUInt32 revision = 0;
    if (ViStatus st = In32(vi, reg::FPGA_REVISION, &revision); st != VI_SUCCESS) return st;
    FormatFpgaRevision(revision, session.fpgaRevision);

    ViUInt32 control = 0;
    if (ViStatus st = In32(vi, reg::MODULE_CTRL, &control); st != VI_SUCCESS) return st;
    // The register bit reports absence, so a set bit stores 1 for unsupported.
    session.waveformUnsupported = reg::module_ctrl::WAVEFORM_ABSENT.IsSet(control) ? 1 : 0;

    std::memcpy(session.driverRevision, DRIVER_REVISION, std::strlen(DRIVER_REVISION) + 1);

    // The slot query comes last, so its status is the result of the whole load.
    return viGetAttribute(vi, VI_ATTR_SLOT, &session.slotNumber);
}

}  // namespace vexlo
