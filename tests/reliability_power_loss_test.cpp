// A flash writer stopped after each of its flash steps (an erase or a program, complete): a calibration store, a
// board-information write, a calibration-date write and an FPGA update. From that point on every VISA call fails,
// as on a bus that went away; then either the module is powered down and up again, or the bus simply comes back.
// A new open must succeed, with each identity text either the one before or the new one or its default, and each
// channel's working coefficients the ones before, the new ones, or (with VI_WARN_CONFIG_NLOADED) the defaults:
// never anything else. What each point leaves is printed.
#include "analog/calibration_ranges.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "support/temp_file.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

constexpr double VOLTAGE_OFFSET_CORRECTION = 0.001;  // the new coefficients: every voltage offset 1 mV higher
const char* const NEW_SERIAL = "SN-POWER-LOSS-01";
const char* const NEW_REVISION = "20250101";
const char* const NEW_DATE = "20250202";
constexpr ViUInt32 IMAGE_BYTES = 716'800;

enum class Loss { PowerCycle, BusBack };

class PowerLossTest;
struct Writer {
    const char* name;
    ViStatus (*write)(PowerLossTest&, ModuleSession*);
    std::vector<unsigned> (*points)(unsigned steps);  // the steps after which to stop; 0: before the first
    std::vector<Loss> losses;
};

// gtest shows a case by its name, not as bytes.
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

std::vector<unsigned> EveryStep(unsigned steps) {
    std::vector<unsigned> v;
    for (unsigned j = 0; j <= steps; ++j) v.push_back(j);
    return v;
}

// The FPGA update: after its first and last erase, its first and last program, and its first read-back.
std::vector<unsigned> FpgaSteps(unsigned steps) {
    constexpr unsigned ERASES = 256;
    constexpr unsigned PROGRAMS = IMAGE_BYTES / 256 + 1;
    std::vector<unsigned> v{1, ERASES, ERASES + 1, ERASES + PROGRAMS, ERASES + PROGRAMS + 1};
    EXPECT_GE(steps, v.back());
    return v;
}

constexpr double CLOCK_STEP_SECONDS = 250e-6;

class PowerLossTest : public SimTest {
public:
    [[nodiscard]] const char* ImageFile() {
        if (!image_) image_.emplace(std::string(IMAGE_BYTES, '\xA5'), "power_loss_image");
        return image_->Path();
    }

protected:
    void SetUp() override {
        SimTest::SetUp();
        // Coarser steps of the virtual clock: an FPGA update is some 180,000 pauses of 1 ms, each a hundred
        // counter readings at the default step; every run of a case still meets the same timing, so the stop
        // points found in the uninterrupted write's trace are those of the interrupted ones.
        (*clock_)->SetStep(CLOCK_STEP_SECONDS);
    }

    struct Identity {
        std::string serial;
        std::string revision;
        std::string date;
        std::array<CalibrationRecord, VEXLO_CHANNEL_COUNT> records;
    };

    static Identity Read(const ModuleSession* s) {
        return {s->serialNumber, s->boardRevision, s->calibrationDate, s->calRecords};
    }

    // The factory contents, an initialised module with its flash interface at rest.
    void Restore() {
        sim::ApplyFactoryImage(Module());
        Module().PowerCycle();
        const ViUInt32 ctrl = Module().Peek(reg::MODULE_CTRL);
        Module().Poke(reg::MODULE_CTRL,
                      reg::module_ctrl::INITIALISED.Set(reg::module_ctrl::STARTUP_BITS.Clear(ctrl)));
    }

    // Where each stop begins, as the index (from 1) of the first call that fails: [0] the busy check of the first
    // flash operation, [j] the call after the j-th flash operation completed (the control read that found
    // FLASH_BUSY clear once the request had ended).
    static std::vector<std::uint64_t> StopPoints(const std::vector<sim::Access>& t) {
        using namespace reg::flash_ctrl;
        std::vector<std::uint64_t> points;
        bool started = false;  // a request started
        bool ending = false;   // a request ended, its completion awaited
        for (std::size_t i = 0; i < t.size(); ++i) {
            const sim::Access& a = t[i];
            const bool ctrl = a.offset == reg::DATA_FLASH_CTRL.offset || a.offset == reg::FPGA_FLASH_CTRL.offset;
            if (!ctrl || a.space != VI_PXI_BAR0_SPACE) continue;
            const bool command = (a.value & (FLASH_READ.mask | FLASH_WRITE.mask | FLASH_ERASE.mask)) != 0;
            if (points.empty() && a.op == Op::Out32 && command && !FLASH_START.IsSet(a.value) && i > 0) {
                points.push_back(i);  // the read before it, counted from 1
            }
            if (a.op == Op::Out32) {
                ending = started && !FLASH_START.IsSet(a.value);
                started = FLASH_START.IsSet(a.value);
            }
            if (a.op == Op::In32 && ending && !FLASH_BUSY.IsSet(a.value)) {
                points.push_back(i + 2);
                ending = false;
            }
        }
        return points;
    }

    std::optional<TempFile> image_;
};

ViStatus StoreCalibration(PowerLossTest&, ModuleSession* s) {
    std::vector<ViReal64> vGain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> vOffset(VEXLO_CHANNEL_COUNT, VOLTAGE_OFFSET_CORRECTION);
    std::vector<ViReal64> iGain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> iOffset(VEXLO_CHANNEL_COUNT, 0.0);
    return Vexlo_WriteCalCoefficients(s, vGain.data(), vOffset.data(), iGain.data(), iOffset.data());
}
ViStatus BoardInformation(PowerLossTest&, ModuleSession* s) {
    return Vexlo_ConfigBoardInformation(s, NEW_SERIAL, NEW_REVISION);
}
ViStatus CalibrationDate(PowerLossTest&, ModuleSession* s) { return Vexlo_ConfigCalibrationDate(s, NEW_DATE); }
ViStatus FpgaUpdate(PowerLossTest& t, ModuleSession* s) { return Vexlo_WriteFpgaBits(s, t.ImageFile()); }

const Writer kWriters[] = {
    {"calibration store", StoreCalibration, EveryStep, {Loss::PowerCycle, Loss::BusBack}},
    {"board information", BoardInformation, EveryStep, {Loss::PowerCycle, Loss::BusBack}},
    {"calibration date", CalibrationDate, EveryStep, {Loss::PowerCycle, Loss::BusBack}},
    {"FPGA update", FpgaUpdate, FpgaSteps, {Loss::PowerCycle}},
};

class PowerLossWriterTest : public PowerLossTest, public ::testing::WithParamInterface<Writer> {};

// What a text reads as against the one before (unchanged by the writer or not) and the new one.
std::string Which(const std::string& now, const std::string& before, const char* written, const char* dashes) {
    if (now == before) return "kept";
    if (now == written) return "new";
    if (now == dashes) return "default";
    return "\"" + now + "\" (neither)";
}

TEST_P(PowerLossWriterTest, TheModuleOpensWithOldNewOrDefaultContents) {
    const Writer& w = GetParam();
    // The old contents, the new ones and the trace of an uninterrupted write.
    Restore();
    ModuleSession* s = OpenModule();
    ASSERT_NE(s, nullptr);
    const Identity before = Read(s);
    Trace().Clear();
    ASSERT_EQ(w.write(*this, s), VI_SUCCESS);
    const Identity written = Read(s);
    const std::vector<sim::Access> clean = Trace().Entries();
    ASSERT_EQ(Vexlo_Close(s), VI_SUCCESS);
    const std::vector<std::uint64_t> stops = StopPoints(clean);
    ASSERT_FALSE(stops.empty());
    const auto steps = static_cast<unsigned>(stops.size() - 1);

    unsigned points = 0;
    for (unsigned j : w.points(steps)) {
        for (Loss loss : w.losses) {
            SCOPED_TRACE(std::string(w.name) + " stopped after step " + std::to_string(j) +
                         (loss == Loss::PowerCycle ? ", power cycle" : ", bus back"));
            ++points;
            Restore();
            s = OpenModule();
            ASSERT_NE(s, nullptr);
            // That call fails, and every call after it.
            sim::Fault gone;
            gone.skip = stops.at(j) - 1;
            gone.status = VI_ERROR_BERR;
            gone.persistent = true;
            Chassis().AddFault(gone);
            static_cast<void>(w.write(*this, s));
            Chassis().ClearFaults();
            if (loss == Loss::PowerCycle) Module().PowerCycle();
            EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);

            ModuleSession* again = nullptr;
            const ViStatus st = Vexlo_Open(rm_, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &again);
            ASSERT_TRUE(st == VI_SUCCESS || st == VI_WARN_CONFIG_NLOADED) << st;
            ASSERT_NE(again, nullptr);
            const Identity now = Read(again);
            unsigned kept = 0;
            unsigned renewed = 0;
            unsigned defaulted = 0;
            for (unsigned c = 0; c < VEXLO_CHANNEL_COUNT; ++c) {
                const CalibrationRecord& r = now.records[c];
                auto same = [&r](const CalibrationRecord& o) {
                    return std::memcmp(&r, &o, offsetof(CalibrationRecord, crc)) == 0;
                };
                const bool isDefault = r.voltageGain == DEFAULT_GAIN && r.voltageOffset == DEFAULT_OFFSET &&
                                       r.currentGain == DEFAULT_GAIN && r.currentOffset == DEFAULT_OFFSET;
                if (same(before.records[c])) {
                    ++kept;
                } else if (same(written.records[c])) {
                    ++renewed;
                } else if (isDefault) {
                    ++defaulted;
                } else {
                    ADD_FAILURE() << "channel " << c + 1 << " holds neither the old, the new nor the default coefficients";
                }
            }
            EXPECT_EQ(st == VI_WARN_CONFIG_NLOADED, defaulted > 0);
            const std::string serial = Which(now.serial, before.serial, written.serial.c_str(), "--------------------");
            const std::string revision = Which(now.revision, before.revision, written.revision.c_str(), "--------");
            const std::string date = Which(now.date, before.date, written.date.c_str(), "--------");
            for (const std::string* text : {&serial, &revision, &date}) EXPECT_EQ(text->find("neither"), std::string::npos);
            std::printf("power loss, %s after step %u of %u, %s: opens with %s; serial %s, revision %s, date %s; "
                        "coefficients %u kept, %u new, %u defaulted\n",
                        w.name, j, steps, loss == Loss::PowerCycle ? "power cycle" : "bus back",
                        st == VI_SUCCESS ? "success" : "the warning", serial.c_str(), revision.c_str(), date.c_str(),
                        kept, renewed, defaulted);
            if (w.write == FpgaUpdate) {
                // The image region as this point left it: still the factory image, erased, or the new image in part.
                const auto region = Module().FpgaFlash().Bytes(sim::FPGA_IMAGE_REGION_ADDRESS, sim::FPGA_IMAGE_REGION_SIZE);
                const auto& factory = sim::FactoryFpgaImage();
                ViUInt32 newBytes = 0;
                while (newBytes < IMAGE_BYTES && region[newBytes] == 0xA5) ++newBytes;
                const bool factoryIntact = std::equal(factory.begin(), factory.end(), region.begin());
                std::printf("  image region: %s, %u bytes of the new image\n",
                            factoryIntact ? "the factory image intact" : "the factory image lost",
                            static_cast<unsigned>(newBytes));
            }
            EXPECT_EQ(Vexlo_Close(again), VI_SUCCESS);
        }
    }
    std::printf("power loss, %s: %u points\n", w.name, points);
}

INSTANTIATE_TEST_SUITE_P(Writers, PowerLossWriterTest, ::testing::ValuesIn(kWriters),
                         [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
}  // namespace vexlo::test
