// The calibration load's decision between the two copies of a channel's record, fed directly with the copies as
// flash may hold them (the input's first 80 bytes; what it does not cover reads erased), beside the end-to-end
// target that reads them through the flash handshake. A flag byte can give either copy its correct CRC, or make
// the backup a copy of the primary, so that valid, repaired and twin copies are reached as often as damaged ones.
// Whatever the copies hold: a defaulted channel has neutral coefficients; otherwise both copies pass the range
// check (no NaN is kept), a repair leaves the two alike but for the backup's restore count, and deciding again
// on what the decision left changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analog/calibration_block.h"
#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"

namespace {

using namespace vexlo;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool InRange(const CalibrationRecord& r) {
    return r.voltageGain >= GAIN_MIN && r.voltageGain <= GAIN_MAX && r.currentGain >= GAIN_MIN &&
           r.currentGain <= GAIN_MAX && r.voltageOffset >= -VOLTAGE_OFFSET_LIMIT &&
           r.voltageOffset <= VOLTAGE_OFFSET_LIMIT && r.currentOffset >= -CURRENT_OFFSET_LIMIT &&
           r.currentOffset <= CURRENT_OFFSET_LIMIT;
}

bool SameCoefficients(const CalibrationRecord& a, const CalibrationRecord& b) {
    return std::memcmp(&a, &b, offsetof(CalibrationRecord, crc) + sizeof a.crc) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[2 * CALIBRATION_RECORD_BYTES + 1];
    std::memset(bytes, 0xFF, sizeof bytes);
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    CalibrationRecord a;
    CalibrationRecord b;
    std::memcpy(&a, bytes, sizeof a);
    std::memcpy(&b, bytes + sizeof a, sizeof b);
    const std::uint8_t flags = bytes[2 * CALIBRATION_RECORD_BYTES];
    if ((flags & 4) != 0) b = a;
    if ((flags & 1) != 0) a.crc = CalibrationCrc(a);
    if ((flags & 2) != 0) b.crc = CalibrationCrc(b);

    CalibrationOutcome outcome = CalibrationOutcome::Unchanged;
    if (DecideCalibrationCopies(a, b, &outcome) != VI_SUCCESS) Fail("the decision failed");
    if (outcome == CalibrationOutcome::Defaulted) {
        if (a.voltageGain != DEFAULT_GAIN || a.currentGain != DEFAULT_GAIN || a.voltageOffset != DEFAULT_OFFSET ||
            a.currentOffset != DEFAULT_OFFSET) {
            Fail("a defaulted channel holds other coefficients");
        }
        return 0;
    }
    if (!InRange(a) || !InRange(b)) Fail("a kept copy lies outside the ranges");
    if (outcome == CalibrationOutcome::Repaired && !SameCoefficients(a, b)) Fail("a repair left the copies unlike");

    const CalibrationRecord keptA = a;
    const CalibrationRecord keptB = b;
    CalibrationOutcome again = CalibrationOutcome::Defaulted;
    if (DecideCalibrationCopies(a, b, &again) != VI_SUCCESS || again != CalibrationOutcome::Unchanged) {
        Fail("deciding again on the kept copies changed them");
    }
    if (std::memcmp(&a, &keptA, sizeof a) != 0 || std::memcmp(&b, &keptB, sizeof b) != 0) {
        Fail("deciding again rewrote a copy");
    }
    return 0;
}
