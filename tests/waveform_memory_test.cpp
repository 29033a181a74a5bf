// Waveform memory: the word transfers of the memory port, storing a channel's waveform and deleting it, and the
// simulated memory behind the port (lazy pages, the two words above 64 MiB, the faults of the memory tests).
#include "support/waveform_fixture.h"
#include "waveform/memory_word.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Builds a fault on one register. The skip count lets that many accesses of the register succeed
// first, so skip 1 makes the second access fail.
sim::Fault FailAt(Reg32 r, std::uint64_t skip, ViStatus status) {
    return sim::Fault::AtRegister(r.offset, status, skip);
}

class WaveformMemoryTest : public WaveformTest {};

// ---- Word transfers ----

TEST_F(WaveformMemoryTest, WordTransfersAreThreeAccessesWithTheAddressAsStrobe) {
    // Drops whatever was traced before, so that index 0 below is the first access of the write.
    // 0x3FF'FFF8 is the last 8-byte word below 64 MiB (0x400'0000 - 8).
    Trace().Clear();
    ASSERT_EQ(WriteMemoryWord(session_->vi, 0x3FF'FFF8u, 0x1111'2222u, 0x3333'4444u), VI_SUCCESS);
    ViUInt32 low = 0;
    ViUInt32 high = 0;
    ASSERT_EQ(ReadMemoryWord(session_->vi, 0x3FF'FFF8u, &low, &high), VI_SUCCESS);
    EXPECT_EQ(low, 0x1111'2222u);
    EXPECT_EQ(high, 0x3333'4444u);
    const auto t = Trace().Bar0();
    ASSERT_EQ(t.size(), 6u) << Trace().Dump();
    // A write loads both data registers first, and the address write then stores them. A read goes
    // the other way round: the address first, then the two halves. Any other order would store or
    // return the wrong data.
    const struct {
        Op op;
        Reg32 reg;
        ViUInt32 value;
    } want[] = {{Op::Out32, reg::MEM_DATA_LO, 0x1111'2222u}, {Op::Out32, reg::MEM_DATA_HI, 0x3333'4444u},
                {Op::Out32, reg::MEM_WRITE_ADDR, 0x3FF'FFF8u}, {Op::Out32, reg::MEM_READ_ADDR, 0x3FF'FFF8u},
                {Op::In32, reg::MEM_DATA_LO, 0x1111'2222u},    {Op::In32, reg::MEM_DATA_HI, 0x3333'4444u}};
    // The ASSERT on six entries above also keeps this index inside want[].
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].op, want[i].op) << i;
        EXPECT_EQ(t[i].offset, want[i].reg.offset) << sim::Describe(t[i]);
        EXPECT_EQ(t[i].value, want[i].value) << sim::Describe(t[i]);
    }
}

TEST_F(WaveformMemoryTest, MisalignedWordAddressesTouchNoRegister) {
    Trace().Clear();
    ViUInt32 low = 0;
    ViUInt32 high = 0;
    // A word address must be a multiple of 8. 4 and 0x3FF'FFFC are aligned for 32 bits only, so a
    // check for 4-byte alignment would let them through.
    for (ViUInt32 address : {1u, 4u, 0x3FF'FFFCu, 0xFFFF'FFFFu}) {
        EXPECT_EQ(WriteMemoryWord(session_->vi, address, 1, 2), VI_ERROR_INV_PARAMETER) << address;
        EXPECT_EQ(ReadMemoryWord(session_->vi, address, &low, &high), VI_ERROR_INV_PARAMETER) << address;
    }
    EXPECT_TRUE(Trace().Entries().empty());
}

TEST_F(WaveformMemoryTest, AFailingAccessEndsTheTransfer) {
    // MEM_DATA_HI is the second of the three accesses of a write. When it fails, the address is
    // never written, so the memory word keeps its 0.
    Chassis().AddFault(FailAt(reg::MEM_DATA_HI, 0, VI_ERROR_BERR));
    Trace().Clear();
    EXPECT_EQ(WriteMemoryWord(session_->vi, 0, 1, 2), VI_ERROR_BERR);
    EXPECT_TRUE(Trace().At(reg::MEM_WRITE_ADDR.offset).empty());
    EXPECT_EQ(Memory().Word(0), 0u);

    // A read begins with the address, so this fault stops it before either data register. The
    // trace is not cleared in between, which is why one MEM_DATA_LO entry from the write above
    // remains.
    Chassis().AddFault(FailAt(reg::MEM_READ_ADDR, 0, VI_ERROR_TMO));
    ViUInt32 low = 7;
    ViUInt32 high = 7;
    EXPECT_EQ(ReadMemoryWord(session_->vi, 0, &low, &high), VI_ERROR_TMO);
    EXPECT_TRUE(Trace().At(reg::MEM_DATA_LO.offset).size() == 1);  // the write before; no read after the failure
}

// The base is (channel - 1) * 0x40'0000. Channel 16 starts at 15 * 0x40'0000 = 0x3C0'0000, and its
// region ends exactly at 64 MiB.
TEST(WaveformRegionTest, ChannelsOwnFourMebibytesEach) {
    const struct {
        ViUInt16 channel;
        ViStatus want;
        ViUInt32 base;
    } cases[] = {{0, VI_ERROR_INV_PARAMETER, 0},  {1, VI_SUCCESS, 0},           {2, VI_SUCCESS, 0x40'0000},
                 {16, VI_SUCCESS, 0x3C0'0000},    {17, VI_ERROR_INV_PARAMETER, 0}};
    for (const auto& c : cases) {
        // Channel 1 has base 0, so a nonzero start value is needed to see that the function wrote
        // it. For a refused channel only the status is checked.
        ViUInt32 base = 0xDEAD;
        EXPECT_EQ(GetWaveformRegionBase(c.channel, &base), c.want) << c.channel;
        if (c.want == VI_SUCCESS) {
            EXPECT_EQ(base, c.base) << c.channel;
        }
    }
}

// ---- Storing ----

TEST_F(WaveformMemoryTest, StoreWritesTheLengthThenFourCodesPerWord) {
    // Five samples need (5 + 3) / 4 = 2 words, the second of them only a quarter used.
    const double data[] = {0.0, 15.0, 3.0, 30.0, 7.5};
    // Fills the control register with other bits but keeps RUN and CURRENT_OUTPUT clear. With RUN
    // set the store would refuse as busy, and with CURRENT_OUTPUT set these volt values would be
    // checked against the current range.
    SetControl(3, 0x0F1F'FFFFu & ~reg::ch_control::RUN.mask & ~reg::ch_control::CURRENT_OUTPUT.mask);  // junk
    Trace().Clear();
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 3, 5, data), VI_SUCCESS);

    const auto t = Trace().Bar0();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].offset, At(reg::CH_CONTROL, 3).offset);  // the busy check
    EXPECT_EQ(t[1].op, Op::Out32);
    EXPECT_EQ(t[1].offset, At(reg::CH_WAVE_LENGTH, 3).offset);
    // The length register holds the index of the last sample: 5 samples give 4.
    EXPECT_EQ(t[1].value, 4u);
    EXPECT_EQ(t[2].offset, At(reg::CH_CONTROL, 3).offset);  // the output mode
    const auto words = StoredWords();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].address, RegionBase(3));
    // The first sample of a group sits in bits 0-15 and the second in bits 16-31 of the low half.
    // The third and fourth fill the high half in the same way.
    EXPECT_EQ(words[0].low, VoltCode(0.0) | VoltCode(15.0) << 16);
    EXPECT_EQ(words[0].high, VoltCode(3.0) | VoltCode(30.0) << 16);
    EXPECT_EQ(words[1].address, RegionBase(3) + 8);
    EXPECT_EQ(words[1].low, VoltCode(7.5));  // slots beyond the count hold code 0
    EXPECT_EQ(words[1].high, 0u);
    // One busy check, one length write, one mode read and three port accesses for each word: 3 + 3
    // * 2 = 9, with no room for any further register access.
    EXPECT_EQ(t.size(), 3u + 3u * words.size());
    EXPECT_EQ(Sample(3, 4), VoltCode(7.5));
}

TEST_F(WaveformMemoryTest, ZeroAndFifteenVoltsPackIntoOneWord) {
    const double data[] = {0.0, 15.0};
    Trace().Clear();
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 1, 2, data), VI_SUCCESS);
    const auto words = StoredWords();
    ASSERT_EQ(words.size(), 1u);
    // The expected codes are constants here, not results of VoltCode: 15 V, half of the 30 V
    // range, is 0x8000 and lands in bits 16-31.
    EXPECT_EQ(words[0].low, ZERO_VOLT_CODE | 0x8000u << 16);
    EXPECT_EQ(words[0].high, 0u);
}

TEST_F(WaveformMemoryTest, OneSampleFillsOneWordWithZerosBehindIt) {
    const double data[] = {30.0};
    // The word starts as all ones, so the zeros behind the sample can only come from the store. It
    // writes whole words and does not merge with the old content.
    Memory().SetWord(RegionBase(16), 0xFFFF'FFFF'FFFF'FFFFu);
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 16, 1, data), VI_SUCCESS);
    EXPECT_EQ(Memory().Word(RegionBase(16)), std::uint64_t{VoltCode(30.0)});
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 16)), 0u);
}

TEST_F(WaveformMemoryTest, TheModeAtTheStartSelectsRangeAndCalibrationPair) {
    // Records are indexed from 0, so record 1 belongs to channel 2. The first gain and offset pair
    // serves voltage, the second current. Both pairs differ from 1 and 0, so a mix-up changes the
    // code.
    session_->calRecords[1] = CalibrationRecord{1.01, 0.2, 0.99, 0.0001, 0, 0};
    const double volts[] = {5.0};
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 2, 1, volts), VI_SUCCESS);
    EXPECT_EQ(Sample(2, 0), ValueToDacCode(5.0, 1.01, 0.2, CODES_PER_VOLT));
    SelectCurrent(2);
    // 0.01 lies inside both ranges, so the success status alone would not show the mode. The code
    // compared below does.
    const double amps[] = {0.01};
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 2, 1, amps), VI_SUCCESS);
    EXPECT_EQ(Sample(2, 0), ValueToDacCode(0.01, 0.99, 0.0001, CODES_PER_AMPERE));
}

TEST_F(WaveformMemoryTest, TheLongestWaveformFillsTwoMebibytes) {
    // The limit is 0x10'0000 samples of 2 bytes, 0x20'0000 bytes in all and half of the channel's
    // 4 MiB region. The last sample differs from the rest, so its place can be checked.
    std::vector<double> data(VEXLO_WAVEFORM_MAX_SAMPLES, 15.0);
    data.back() = 0.0;
    // The store makes three accesses for each of its 262,144 words, and nothing below looks at the
    // trace.
    Trace().Enable(false);
    ASSERT_EQ(Vexlo_WaveformSetData(session_, 2, VEXLO_WAVEFORM_MAX_SAMPLES, data.data()), VI_SUCCESS);
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 2)), 0xF'FFFFu);
    EXPECT_EQ(Sample(2, 0xF'FFFE), 0x8000u);
    EXPECT_EQ(Sample(2, 0xF'FFFF), ZERO_VOLT_CODE);
    EXPECT_EQ(Memory().Word(RegionBase(2) + 0x20'0000), 0u);  // nothing behind the 2 MiB
}

// Refusals before the transfer: nothing of the module is touched but the entry check's PCI_ID read (and, where the
// check needs it, the channel's CH_CONTROL).
TEST_F(WaveformMemoryTest, RefusedArgumentsWriteNothing) {
    const double data[] = {1.0};
    // Each case spoils one argument of an otherwise valid call, so the refusal can be tied to that
    // argument.
    const struct {
        const char* name;
        ViUInt16 channel;
        ViUInt32 count;
        const double* data;
        ViStatus want;
    } cases[] = {
        {"count 0", 1, 0, data, VI_ERROR_INV_PARAMETER},
        {"count above the limit", 1, VEXLO_WAVEFORM_MAX_SAMPLES + 1, data, VI_ERROR_INV_PARAMETER},
        {"null data", 1, 1, nullptr, VI_ERROR_INV_PARAMETER},
        {"channel 0", 0, 1, data, VI_ERROR_INV_PARAMETER},
        {"channel 17", 17, 1, data, VI_ERROR_INV_PARAMETER},
    };
    for (const auto& c : cases) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_WaveformSetData(session_, c.channel, c.count, c.data), c.want) << c.name;
        EXPECT_TRUE(Trace().Bar0().empty()) << c.name << "\n" << Trace().Dump();
    }
    EXPECT_EQ(Vexlo_WaveformSetData(nullptr, 1, 1, data), VI_ERROR_INV_PARAMETER);
}

// The store looks at the RUN bit of its own channel only, while the delete refuses as long as some
// channel runs. With channel 5 running, channel 3 can therefore be stored but not deleted.
TEST_F(WaveformMemoryTest, OnlyTheChannelsOwnRunBitRefusesTheStore) {
    const double data[] = {1.0};
    SetRunning(5);
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 3, 1, data), VI_SUCCESS);
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 3), VI_ERROR_RSRC_BUSY);  // unlike the store
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 5, 1, data), VI_ERROR_RSRC_BUSY);
    // Only writes are ruled out, because the busy check itself has to read CH_CONTROL.
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(WaveformMemoryTest, AModuleWithoutWaveformMemoryRefusesAfterTheArgumentChecks) {
    const double data[] = {1.0};
    session_->waveformUnsupported = 1;
    // Pins the order of the checks: a count of 0 is reported before the missing memory, but the
    // missing memory is reported before the bad channel 17. Moving the channel check forward would
    // change the status callers get.
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 1, 0, data), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 17, 1, data), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 17), VI_ERROR_NSUP_OPER);
}

// Every sample is checked against the range of the mode read at the start; a refused one leaves the length
// written and no word of its group stored.
struct SampleCase {
    const char* name;
    // Selects the current range; otherwise the case runs in the voltage mode the fixture starts
    // with.
    bool current;
    double value;
    ViStatus want;
};

// The upper limits lie slightly above 30 V and 20 mA, and the cases fall on both sides of them.
// NaN needs its own cases because each ordered comparison with it is false: a test written as
// "below 0 or above max" would accept it.
const SampleCase kSampleCases[] = {
    // voltage range: 0 to 30.00000001, both included
    {"volt zero", false, 0.0, VI_SUCCESS},
    {"volt 30", false, 30.0, VI_SUCCESS},
    {"volt above max", false, 30.0000001, VI_ERROR_INV_PARAMETER},
    {"volt negative", false, -0.001, VI_ERROR_INV_PARAMETER},
    // current range: 0 to 0.020000001
    {"amp zero", true, 0.0, VI_SUCCESS},
    {"amp 20 mA", true, 0.02, VI_SUCCESS},
    {"amp above max", true, 0.0200001, VI_ERROR_INV_PARAMETER},
    {"amp negative", true, -0.001, VI_ERROR_INV_PARAMETER},
    {"amp 15 is a voltage", true, 15.0, VI_ERROR_INV_PARAMETER},
    // not numbers, and beyond every range
    {"volt NaN", false, NaN, VI_ERROR_INV_PARAMETER},
    {"amp NaN", true, -NaN, VI_ERROR_INV_PARAMETER},
    {"volt infinite", false, Inf, VI_ERROR_INV_PARAMETER},
    {"amp minus infinite", true, -Inf, VI_ERROR_INV_PARAMETER},
};

class SampleRangeTest : public WaveformTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleRangeTest, ChecksEverySample) {
    const SampleCase& c = GetParam();
    if (c.current) SelectCurrent(4);
    const double data[] = {c.value};
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 4, 1, data), c.want);
    // The length goes out before the samples are checked, so this one write is expected in the
    // refused cases too.
    EXPECT_EQ(Trace().At(At(reg::CH_WAVE_LENGTH, 4).offset).size(), 1u);
    EXPECT_EQ(StoredWords().size(), c.want == VI_SUCCESS ? 1u : 0u);
    if (c.want == VI_SUCCESS) {
        EXPECT_EQ(Sample(4, 0), c.current ? AmpCode(c.value) : VoltCode(c.value));
    }
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique. The
// case names contain spaces, so they go through CaseName.
INSTANTIATE_TEST_SUITE_P(Bounds, SampleRangeTest, ::testing::ValuesIn(kSampleCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(WaveformMemoryTest, ARefusedSampleLeavesTheGroupsBeforeItAndNothingIsRolledBack) {
    // 31.0 at index 6 is above the voltage range and belongs to the second group, samples 4-7.
    // Samples 4 and 5 are valid but share its word, so they are not stored either.
    const double data[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 31.0, 8.0};
    Memory().SetWord(RegionBase(7) + 8, 0x0123'4567'89AB'CDEFu);  // the old waveform
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformSetData(session_, 7, 8, data), VI_ERROR_INV_PARAMETER);
    // 8 samples give 7. The register already describes the new waveform although only its first
    // four samples are in memory.
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 7)), 7u);
    ASSERT_EQ(StoredWords().size(), 1u);
    EXPECT_EQ(Sample(7, 3), VoltCode(4.0));
    EXPECT_EQ(Memory().Word(RegionBase(7) + 8), 0x0123'4567'89AB'CDEFu);
    EXPECT_TRUE(Trace().At(reg::MEM_DATA_LO.offset).size() == 1);  // samples 4-7 were not written at all
}

// The store converts samples a block at a time ahead of their word writes; what the module sees stays that of a
// group-by-group store: a refused sample anywhere, at a block's edge too, leaves exactly the complete groups before
// its own group stored.
TEST_F(WaveformMemoryTest, ARefusedSampleInAnyBlockLeavesTheGroupsBeforeIt) {
    constexpr ViUInt32 COUNT = 1000;
    // The indices crowd around 256 and 512 and the two ends, and cover first, middle and last
    // places of a group of four.
    for (const ViUInt32 refused : {0u, 1u, 254u, 255u, 256u, 257u, 259u, 260u, 511u, 512u, 998u, 999u}) {
        std::vector<double> data(COUNT, 20.0);
        // Even indices get a negative value and odd ones NaN, so both kinds of refusal occur.
        data[refused] = refused % 2 == 0 ? -0.5 : NaN;
        Trace().Clear();
        EXPECT_EQ(Vexlo_WaveformSetData(session_, 6, COUNT, data.data()), VI_ERROR_INV_PARAMETER) << refused;
        const auto words = StoredWords();
        // Integer division counts the complete groups before the refused sample: 257 / 4 = 64
        // words, the last at offset 8 * 63.
        ASSERT_EQ(words.size(), refused / 4) << refused;
        // For refused samples 0 and 1 there is no word, and the unsigned refused / 4 - 1 would
        // wrap round.
        if (!words.empty()) {
            EXPECT_EQ(words.back().address, RegionBase(6) + 8 * (refused / 4 - 1)) << refused;
        }
        EXPECT_EQ(Trace().At(reg::MEM_DATA_LO.offset).size(), refused / 4) << refused;  // nothing of its group
    }
}

// The block conversion against the one rule, value by value, over coefficients of every kind a calibration holds,
// values across the whole range, at its bounds and on
// nominal code steps, and counts that end inside a pair and inside a word.
TEST_F(WaveformMemoryTest, TheBlockConversionGivesTheCodesOfTheOneRule) {
    // The fixed seed repeats the same values on every run with one standard library. Another
    // library may draw different doubles, because the standard leaves the distribution's algorithm
    // open.
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        const bool current = round % 2 == 1;
        const double max = current ? CURRENT_MAX : VOLTAGE_MAX;
        const double gain = 0.98 + 0.04 * unit(random);  // the ranges a calibration record may hold
        // Up to 0.6 V either way for voltage and 0.0004 A for current.
        const double offset = (unit(random) - 0.5) * (current ? 0.0008 : 1.2);
        const double scale = current ? CODES_PER_AMPERE : CODES_PER_VOLT;
        const ViUInt32 count = 1 + static_cast<ViUInt32>(random() % 700);
        std::vector<double> values(count);
        for (double& v : values) {
            // Case 0 is the upper bound itself. Case 1 steps to the next double towards 0, which
            // cannot become negative. Case 2 is a whole number of nominal codes divided by the
            // scale. The default is anywhere in the range.
            switch (random() % 4) {
                case 0: v = max; break;
                case 1: v = std::nextafter(max * unit(random), 0.0); break;
                case 2: v = static_cast<double>(random() % static_cast<std::uint64_t>(max * scale)) / scale; break;
                default: v = max * unit(random); break;
            }
        }
        const DacCodeRule rule = MakeDacCodeRule(max, gain, offset, scale);
        std::vector<ViUInt32> codes(count, 0xDEAD'BEEFu);
        for (const DacCodeLanes lanes : {DacCodeLanes::One, DacCodeLanes::Two, DacCodeLanes::Four}) {
            // The return value is the number of values converted before the first refused one, so
            // a full run returns count.
            ASSERT_EQ(ValuesToDacCodesIn(lanes, values.data(), count, rule, codes.data()), count);
            for (ViUInt32 i = 0; i < count; ++i) {
                // The codes must be equal, not merely close: each lane width has to round exactly
                // as the single-value function does.
                ASSERT_EQ(codes[i], ValueToDacCode(values[i], gain, offset, scale))
                    << round << " lanes " << static_cast<int>(lanes) << " " << i << " " << values[i];
            }
        }
        // A refused value at any place ends the conversion there on every width.
        const ViUInt32 refused = static_cast<ViUInt32>(random() % count);
        const double saved = values[refused];
        // Takes turns between NaN, a value barely below 0 and the first double above the maximum,
        // so a comparison with any slack fails here.
        values[refused] = round % 3 == 0 ? NaN : (round % 3 == 1 ? -1e-300 : std::nextafter(max, Inf));
        for (const DacCodeLanes lanes : {DacCodeLanes::One, DacCodeLanes::Two, DacCodeLanes::Four}) {
            EXPECT_EQ(ValuesToDacCodesIn(lanes, values.data(), count, rule, codes.data()), refused) << round;
        }
        // The same values go through the store below, which would refuse the whole call if the bad
        // one stayed.
        values[refused] = saved;

        // And through the store, into the module's memory.
        CalibrationRecord& record = session_->calRecords[8];
        // Record 8 belongs to channel 9. The coefficients under test go only into the pair of the
        // round's mode, and the other pair stays at gain 1 and offset 0, so using the wrong pair
        // shows in the codes.
        record = current ? CalibrationRecord{1.0, 0.0, gain, offset, 0, 0} : CalibrationRecord{gain, offset, 1.0, 0.0, 0, 0};
        SetControl(9, current ? reg::ch_control::CURRENT_OUTPUT.mask : 0u);
        ASSERT_EQ(Vexlo_WaveformSetData(session_, 9, count, values.data()), VI_SUCCESS);
        // Rounds the count up to whole words: 5 samples are read back as 8, and slots 5-7 must be
        // 0 even where an earlier, longer round left codes.
        for (ViUInt32 i = 0; i < (count + 3) / 4 * 4; ++i) {
            ASSERT_EQ(Sample(9, i), i < count ? ValueToDacCode(values[i], gain, offset, scale) : 0u) << round << " " << i;
        }
    }
}

TEST_F(WaveformMemoryTest, AFailingRegisterAccessEndsTheStoreWithItsStatus) {
    const double data[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    // Nine samples need three words. The mode read skips one access because the busy check reads
    // CH_CONTROL first. The last case lets the first address write pass and fails the second, so
    // two words show in the trace and the third is never tried.
    const struct {
        const char* name;
        sim::Fault fault;
        std::size_t words;
    } cases[] = {
        {"length write", FailAt(At(reg::CH_WAVE_LENGTH, 1), 0, VI_ERROR_BERR), 0},
        {"mode read", FailAt(At(reg::CH_CONTROL, 1), 1, VI_ERROR_TMO), 0},
        {"second word", FailAt(reg::MEM_WRITE_ADDR, 1, VI_ERROR_IO), 2},
    };
    for (const auto& c : cases) {
        Trace().Clear();
        Chassis().AddFault(c.fault);
        EXPECT_EQ(Vexlo_WaveformSetData(session_, 1, 9, data), c.fault.status) << c.name;
        EXPECT_EQ(StoredWords().size(), c.words) << c.name;  // the failed strobe counts; none after it
        // Removes this case's fault, so the next case meets only its own.
        Chassis().ClearFaults();
    }
}

// ---- Deleting ----

TEST_F(WaveformMemoryTest, DeleteClearsTheFirstMebibyteOfTheRegionOnly) {
    const ViUInt32 base = RegionBase(9);
    Memory().SetWord(base, 1);
    Memory().SetWord(base + 0xF'FFF8, 2);
    // The first word beyond the cleared 1 MiB, where sample 524,288 would lie. Together with the
    // word at 0xF'FFF8 it pins the end of the cleared range from both sides.
    Memory().SetWord(base + 0x10'0000, 3);
    Module().Poke(At(reg::CH_WAVE_LENGTH, 9), 0x1234);
    Trace().Clear();
    ASSERT_EQ(Vexlo_WaveformDelete(session_, 9), VI_SUCCESS);
    EXPECT_EQ(Memory().Word(base), 0u);
    EXPECT_EQ(Memory().Word(base + 0xF'FFF8), 0u);
    EXPECT_EQ(Memory().Word(base + 0x10'0000), 3u);
    // Deleting touches the memory only; the length register keeps its value.
    EXPECT_EQ(Module().Peek(At(reg::CH_WAVE_LENGTH, 9)), 0x1234u);
    const auto words = StoredWords();
    // 0x10'0000 bytes / 8 = 131,072 words, cleared in rising order from the base.
    ASSERT_EQ(words.size(), 131'072u);
    EXPECT_EQ(words.front().address, base);
    EXPECT_EQ(words.back().address, base + 0xF'FFF8);
    EXPECT_EQ(Trace().Bar0().size(), 16u + 3u * words.size());  // the 16 busy reads first
}

TEST_F(WaveformMemoryTest, DeleteChecksEveryChannelBeforeItsOwnNumber) {
    // With no channel running, the bad number is what gets reported. Once channel 16 runs, the
    // same call reports busy instead.
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 17), VI_ERROR_INV_PARAMETER);
    SetRunning(16);
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 17), VI_ERROR_RSRC_BUSY);
    EXPECT_EQ(Trace().Bar0().size(), 16u);
    EXPECT_TRUE(Trace().Bar0Writes().empty());

    // The fault waits for the third address write. The busy call that follows makes none, so the
    // count is still untouched when channel 1 is deleted, and three words appear in the trace.
    Chassis().AddFault(FailAt(reg::MEM_WRITE_ADDR, 2, VI_ERROR_BERR));
    Trace().Clear();
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 17), VI_ERROR_RSRC_BUSY);
    SetControl(16, 0);
    EXPECT_EQ(Vexlo_WaveformDelete(session_, 1), VI_ERROR_BERR);
    EXPECT_EQ(StoredWords().size(), 3u);
}

// ---- The simulated memory ----

TEST_F(WaveformMemoryTest, SimulatedMemoryAllocatesOnlyWhatIsStored) {
    for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT}) {
        EXPECT_EQ(Chassis().ModuleInSlot(slot).Memory().Storage().AllocatedBytes(), 0u) << slot;
    }
    ASSERT_EQ(Vexlo_WaveformDelete(session_, 1), VI_SUCCESS);  // zeros over untouched memory cost nothing
    EXPECT_EQ(Memory().AllocatedBytes(), 0u);
    // The value must not be zero, since zeros over an untouched page allocate nothing. One stored
    // word brings in a whole page of 64 KiB.
    ASSERT_EQ(WriteMemoryWord(session_->vi, 0x3FF'FFF8u, 1, 0), VI_SUCCESS);
    EXPECT_EQ(Memory().AllocatedBytes(), 64u * 1024u);
    // A power cycle loses the content and gives the page back.
    Module().PowerCycle();
    EXPECT_EQ(Memory().Word(0x3FF'FFF8u), 0u);
    EXPECT_EQ(Memory().AllocatedBytes(), 0u);
}

TEST_F(WaveformMemoryTest, TheWordsAtTwoToThe26And27AreTheirOwn) {
    const ViUInt32 addresses[] = {0, 0x400'0000u, 0x800'0000u};
    // All three words are written before any is read. If the upper address bits were dropped, all
    // would land on word 0 and the last write would show in each read. The values differ in both
    // halves.
    for (ViUInt32 i = 0; i < 3; ++i) ASSERT_EQ(WriteMemoryWord(session_->vi, addresses[i], i + 1, ~i), VI_SUCCESS);
    for (ViUInt32 i = 0; i < 3; ++i) {
        ViUInt32 low = 0;
        ViUInt32 high = 0;
        ASSERT_EQ(ReadMemoryWord(session_->vi, addresses[i], &low, &high), VI_SUCCESS);
        EXPECT_EQ(low, i + 1);
        EXPECT_EQ(high, ~i);
    }
    // Anywhere else beyond the memory there is no word: a violation of the port.
    EXPECT_EQ(WriteMemoryWord(session_->vi, 0x400'0008u, 1, 2), VI_SUCCESS);
    ASSERT_EQ(Module().Violations().size(), 1u);
    EXPECT_NE(Module().Violations()[0].find("MEM_WRITE_ADDR"), std::string::npos);
    Module().ClearViolations();

    // A module built without waveform memory has no word anywhere.
    ModuleSession* bare = OpenModule("PXI0::CHASSIS1::SLOT6::INSTR");
    ASSERT_NE(bare, nullptr);
    ViUInt32 low = 0;
    ViUInt32 high = 0;
    // The read returns success here too, and the violation is the only sign that this module has
    // no memory.
    EXPECT_EQ(ReadMemoryWord(bare->vi, 0, &low, &high), VI_SUCCESS);
    sim::Module& m = Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT);
    EXPECT_EQ(m.Violations().size(), 1u);
    m.ClearViolations();
    // This session was opened by the test itself, so the test closes it.
    EXPECT_EQ(Vexlo_Close(bare), VI_SUCCESS);
}

TEST_F(WaveformMemoryTest, FaultsOfTheMemoryShowOnReadBack) {
    ASSERT_EQ(WriteMemoryWord(session_->vi, 0x108, 0xFF, 0), VI_SUCCESS);
    ASSERT_EQ(WriteMemoryWord(session_->vi, 0x110, 0xFF, 0), VI_SUCCESS);
    Memory().FlipBit(0x108, 33);
    Memory().StickDataLine(3, false);
    ViUInt32 low = 0;
    ViUInt32 high = 0;
    ASSERT_EQ(ReadMemoryWord(session_->vi, 0x108, &low, &high), VI_SUCCESS);
    EXPECT_EQ(low, 0xF7u);
    EXPECT_EQ(high, 2u);
    ASSERT_EQ(ReadMemoryWord(session_->vi, 0x110, &low, &high), VI_SUCCESS);
    EXPECT_EQ(low, 0xF7u);
    EXPECT_EQ(high, 0u);
    Memory().StickDataLine(40, true);
    ASSERT_EQ(ReadMemoryWord(session_->vi, 0x118, &low, &high), VI_SUCCESS);
    EXPECT_EQ(high, 0x100u);
    // The original values come back without a new write, so the faults only changed what was read
    // and not what was stored.
    Memory().ClearFaults();
    ASSERT_EQ(ReadMemoryWord(session_->vi, 0x108, &low, &high), VI_SUCCESS);
    EXPECT_EQ(low, 0xFFu);
    EXPECT_EQ(high, 0u);
}

}  // namespace
}  // namespace vexlo::test
