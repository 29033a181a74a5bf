// The identity load from arbitrary flash: the input's first 40 bytes are the data flash from 0x00000 (the serial
// number, the 12 bytes after it, the board revision), the next 8 the calibration date at 0x10000; what the input
// does not cover reads erased. Every text the session then holds ends with a NUL within its field and is either
// the printable text the flash held up to its first NUL or, when a byte before that is not printable, the
// default dashes.
#include "module_bench.h"
#include "storage/identity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace vexlo;

constexpr ViUInt32 SECTOR0_BYTES = BOARD_REVISION_ADDRESS + DATE_TEXT_LENGTH;  // 40

// What a field must read as: its bytes up to the first NUL when all are printable, else the default.
std::string Expected(const std::uint8_t* field, std::size_t length, const char* defaultText) {
    std::string text;
    for (std::size_t i = 0; i < length && field[i] != 0; ++i) {
        if (field[i] < 0x20 || field[i] > 0x7E) return defaultText;
        text += static_cast<char>(field[i]);
    }
    return text;
}

void Check(const char* name, const char* field, std::size_t size, const std::string& want) {
    if (std::memchr(field, 0, size) == nullptr) fuzz::Fail(std::string(name) + " without a NUL");
    if (want != field) fuzz::Fail(std::string(name) + " reads \"" + field + "\" instead of \"" + want + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ModuleBench bench;
    std::uint8_t flash0[SECTOR0_BYTES];
    std::uint8_t flash1[DATE_TEXT_LENGTH];
    std::memset(flash0, 0xFF, sizeof flash0);
    std::memset(flash1, 0xFF, sizeof flash1);
    std::memcpy(flash0, data, std::min<std::size_t>(size, sizeof flash0));
    if (size > sizeof flash0) std::memcpy(flash1, data + sizeof flash0, std::min(size - sizeof flash0, sizeof flash1));
    sim::FlashController& flash = bench.Module().DataFlash();
    flash.EraseSector(IDENTITY_SECTOR);
    flash.EraseSector(CALIBRATION_DATE_SECTOR);
    flash.Store(SERIAL_NUMBER_ADDRESS, flash0, sizeof flash0);
    flash.Store(CALIBRATION_DATE_ADDRESS, flash1, sizeof flash1);
    flash.requests.clear();  // the module's list of requests would grow with every input

    ModuleSession& s = bench.Session();
    std::memset(s.serialNumber, 0, sizeof s.serialNumber);
    std::memset(s.boardRevision, 0, sizeof s.boardRevision);
    std::memset(s.calibrationDate, 0, sizeof s.calibrationDate);
    if (const ViStatus st = LoadIdentityRecord(s); st != VI_SUCCESS) fuzz::Fail("load status " + std::to_string(st));
    Check("serial number", s.serialNumber, sizeof s.serialNumber,
          Expected(flash0 + SERIAL_NUMBER_ADDRESS, SERIAL_NUMBER_LENGTH, DEFAULT_SERIAL_NUMBER));
    Check("board revision", s.boardRevision, sizeof s.boardRevision,
          Expected(flash0 + BOARD_REVISION_ADDRESS, DATE_TEXT_LENGTH, DEFAULT_DATE_TEXT));
    Check("calibration date", s.calibrationDate, sizeof s.calibrationDate,
          Expected(flash1, DATE_TEXT_LENGTH, DEFAULT_DATE_TEXT));
    Check("FPGA revision", s.fpgaRevision, sizeof s.fpgaRevision, "20240612");
    Check("driver revision", s.driverRevision, sizeof s.driverRevision, DRIVER_REVISION);
    bench.ExpectNoViolations();
    return 0;
}
