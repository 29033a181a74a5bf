// The calibration load from arbitrary contents of the calibration block (the input is its first 4 KiB, the 16
// slots; the rest of the sector reads erased). Whatever the flash holds, the load ends with VI_SUCCESS or
// VI_WARN_CONFIG_NLOADED, every working coefficient lies inside its range (a NaN is never kept), it reads nothing
// but the 32 record copies and writes nothing but the block it repairs, and what it keeps is what the decision
// between the copies makes of the bytes stored (the flash handshake brought every byte as it lies in flash). A
// load that repaired is followed by a second one, which must find the same coefficients: a repair leaves flash
// that loads without one. (A load that wrote nothing leaves the flash as it was: a second one would read the same
// bytes again, and the comparison with the decision already says what it would find.)
//
// Every input runs on the module the inputs before it used, after the two things a load can change are put back:
// the calibration sector and the data flash's interface registers (the write lock a repair sets again, the last
// request's count and buffer). With VEXLO_FUZZ_FRESH_MODULE=1 each input runs a second time on a chassis built
// anew, and its register accesses, their pauses and the records the session keeps must be the same on both: libFuzzer
// runs an input again to minimise or reproduce it, and expects what it saw the first time.
#include "analog/calibration_block.h"
#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"
#include "module_bench.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vexlo;

constexpr ViUInt32 SLOTS_BYTES = CALIBRATION_SLOT_SIZE * VEXLO_CHANNEL_COUNT;
using Block = std::array<std::uint8_t, SLOTS_BYTES>;

// The virtual clock in steps of the driver's shortest pause (1 ms after each word written to a flash buffer, and
// before a transfer's completion is polled again), so that such a pause takes two readings of the clock instead of
// five; what the flash does within a step (a 30 us read, a 0.4 ms program) is done by the next reading either way.
// Only a sector erase's 250 ms, polled every 10 ms, is found busy 23 times instead of 25.
constexpr double CLOCK_STEP_SECONDS = 1e-3;

bool InRange(const CalibrationRecord& r) {
    return r.voltageGain >= GAIN_MIN && r.voltageGain <= GAIN_MAX && r.currentGain >= GAIN_MIN &&
           r.currentGain <= GAIN_MAX && r.voltageOffset >= -VOLTAGE_OFFSET_LIMIT &&
           r.voltageOffset <= VOLTAGE_OFFSET_LIMIT && r.currentOffset >= -CURRENT_OFFSET_LIMIT &&
           r.currentOffset <= CURRENT_OFFSET_LIMIT;
}

// One of the 32 copies' addresses: a slot's start or its backup half inside the block. (Worked out rather than
// looked for: every comparison here is traced for the fuzzer, and a load makes up to 65 requests.)
bool IsRecordAddress(ViUInt32 address) {
    const ViUInt32 offset = address - CALIBRATION_BLOCK;  // below the block it wraps past the slots
    const ViUInt32 inSlot = offset % CALIBRATION_SLOT_SIZE;
    return offset < SLOTS_BYTES && (inSlot == 0 || inSlot == CALIBRATION_BACKUP_OFFSET);
}
static_assert(PrimaryRecordAddress(VEXLO_CHANNEL_COUNT - 1) - CALIBRATION_BLOCK < SLOTS_BYTES &&
              BackupRecordAddress(0) - PrimaryRecordAddress(0) == CALIBRATION_BACKUP_OFFSET);

// The load's result as the decision between the copies makes it of the block's bytes: the status, whether the
// block is rewritten, and both copies of every channel as the session must hold them (the rewrite gives the
// working records a fresh CRC and a restore count of 0, and leaves their coefficients).
struct Expected {
    ViStatus status = VI_SUCCESS;
    bool rewrites = false;
    std::array<CalibrationRecord, VEXLO_CHANNEL_COUNT> primary{};
    std::array<CalibrationRecord, VEXLO_CHANNEL_COUNT> backup{};
};

Expected Decide(const Block& block) {
    Expected e;
    bool repaired = false;
    bool defaulted = false;
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        CalibrationRecord& a = e.primary[i];
        CalibrationRecord& b = e.backup[i];
        std::memcpy(&a, block.data() + (PrimaryRecordAddress(i) - CALIBRATION_BLOCK), sizeof a);
        std::memcpy(&b, block.data() + (BackupRecordAddress(i) - CALIBRATION_BLOCK), sizeof b);
        CalibrationOutcome outcome = CalibrationOutcome::Unchanged;
        if (DecideCalibrationCopies(a, b, &outcome) != VI_SUCCESS) fuzz::Fail("the decision failed");
        repaired = repaired || outcome == CalibrationOutcome::Repaired;
        defaulted = defaulted || outcome == CalibrationOutcome::Defaulted;
    }
    e.status = defaulted ? VI_WARN_CONFIG_NLOADED : VI_SUCCESS;
    e.rewrites = repaired && !defaulted;
    if (e.rewrites) {
        for (CalibrationRecord& r : e.primary) {
            r.crc = CalibrationCrc(r);
            r.restoreCount = 0;
        }
    }
    return e;
}

bool Same(const CalibrationRecord& a, const CalibrationRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The four coefficients of every channel, as bytes.
std::array<std::uint8_t, 32 * VEXLO_CHANNEL_COUNT> Coefficients(const ModuleSession& s) {
    std::array<std::uint8_t, 32 * VEXLO_CHANNEL_COUNT> bytes{};
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) std::memcpy(bytes.data() + 32 * i, &s.calRecords[i], 32);
    return bytes;
}

// What one run of an input left: the loads' statuses and the records the session holds.
struct Outcome {
    ViStatus first = VI_SUCCESS;
    ViStatus second = VI_SUCCESS;
    std::array<CalibrationRecord, VEXLO_CHANNEL_COUNT> primary{};
    std::array<CalibrationRecord, VEXLO_CHANNEL_COUNT> backup{};

    bool operator==(const Outcome& o) const {
        return first == o.first && second == o.second && std::memcmp(&primary, &o.primary, sizeof primary) == 0 &&
               std::memcmp(&backup, &o.backup, sizeof backup) == 0;
    }
};

// The block in flash and the data flash's interface as a fresh module has them, the session as the open left it.
// The rest of the calibration sector is erased on a fresh module and stays so: the load erases nothing but the
// whole sector and programs nothing but the record copies (both checked below).
ModuleSession& Prepare(fuzz::ModuleBench& bench, const Block& block) {
    sim::FlashController& flash = bench.Module().DataFlash();
    flash.Store(CALIBRATION_BLOCK, block.data(), SLOTS_BYTES);
    flash.PowerUp();
    return bench.ResetSession();
}

Outcome Run(fuzz::ModuleBench& bench, const Block& block) {
    ModuleSession& s = Prepare(bench, block);
    sim::FlashController& flash = bench.Module().DataFlash();
    Outcome out;

    out.first = LoadCalibration(s);
    if (out.first != VI_SUCCESS && out.first != VI_WARN_CONFIG_NLOADED) {
        fuzz::Fail("load status " + std::to_string(out.first));
    }
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        if (!InRange(s.calRecords[i])) fuzz::Fail("channel " + std::to_string(i + 1) + " left out of range");
    }
    bool wrote = false;
    for (const sim::FlashController::Request& r : flash.requests) {
        const bool read = r.command == reg::flash_ctrl::FLASH_READ.mask;
        const bool repair = out.first == VI_SUCCESS &&
                            (r.command == reg::flash_ctrl::FLASH_ERASE.mask ? r.address == CALIBRATION_BLOCK
                                                                            : IsRecordAddress(r.address));
        if (!(read ? IsRecordAddress(r.address) : repair)) {
            fuzz::Fail("request " + std::to_string(r.command) + " at " + std::to_string(r.address));
        }
        wrote = wrote || !read;
    }
    const Expected expected = Decide(block);
    if (out.first != expected.status || wrote != expected.rewrites) {
        fuzz::Fail("load status " + std::to_string(out.first) + (wrote ? " with" : " without") +
                   " a rewrite, where the copies give " + std::to_string(expected.status));
    }
    for (unsigned i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        if (!Same(s.calRecords[i], expected.primary[i]) || !Same(s.calBackupRecords[i], expected.backup[i])) {
            fuzz::Fail("channel " + std::to_string(i + 1) + " holds other records than its copies give");
        }
    }
    if (wrote) {
        const auto loaded = Coefficients(s);
        out.second = LoadCalibration(s);
        if (out.second != VI_SUCCESS || Coefficients(s) != loaded) {
            fuzz::Fail("a second load differs: " + std::to_string(out.second));
        }
    }
    bench.ExpectNoViolations();
    out.primary = s.calRecords;
    out.backup = s.calBackupRecords;
    return out;
}

// A register access as the comparison of two runs sees it: what it was and returned, and when, in nanoseconds
// after the run's first access.
struct Seen {
    sim::Op op;
    ViUInt16 space;
    ViBusAddress offset;
    ViUInt32 value;
    ViStatus status;
    long long at;

    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Accesses(const sim::Trace& trace) {
    std::vector<Seen> seen;
    const std::vector<sim::Access>& entries = trace.Entries();
    if (entries.empty()) return seen;
    for (const sim::Access& a : entries) {
        seen.push_back({a.op, a.space, a.offset, a.value, a.status, std::llround((a.time - entries[0].time) * 1e9)});
    }
    return seen;
}

// The input run on the module as the inputs before it left it, then on a chassis built anew: the same accesses,
// pauses and records on both.
void CompareWithFreshModule(fuzz::ModuleBench& bench, const Block& block) {
    sim::Trace& trace = sim::Chassis::Default().GetTrace();
    trace.Clear();
    trace.Enable(true);
    const Outcome reused = Run(bench, block);
    const std::vector<Seen> reusedAccesses = Accesses(trace);
    bench.Renew();
    trace.Enable(true);
    const Outcome fresh = Run(bench, block);
    const std::vector<Seen> freshAccesses = Accesses(trace);
    trace.Clear();
    trace.Enable(false);
    if (!(reused == fresh)) fuzz::Fail("the load ends otherwise on a module used before than on a fresh one");
    if (reusedAccesses != freshAccesses) {
        const auto [r, f] = std::mismatch(reusedAccesses.begin(), reusedAccesses.end(), freshAccesses.begin(),
                                          freshAccesses.end());
        fuzz::Fail("the register accesses on a module used before differ from those on a fresh one from access " +
                   std::to_string(r - reusedAccesses.begin() + 1) + " on (" + std::to_string(reusedAccesses.size()) +
                   " and " + std::to_string(freshAccesses.size()) + " accesses)");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ModuleBench bench(CLOCK_STEP_SECONDS);
    static const bool compareWithFresh = [] {
        const char* v = std::getenv("VEXLO_FUZZ_FRESH_MODULE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    Block block;
    block.fill(0xFF);
    std::memcpy(block.data(), data, std::min<std::size_t>(size, SLOTS_BYTES));
    if (compareWithFresh) {
        CompareWithFreshModule(bench, block);
    } else {
        Run(bench, block);
    }
    return 0;
}
