// Bad input at every export: one table of rows {export, arguments, expected status}, covering a null for every
// pointer, integer arguments below and above their range and at its bounds, real arguments at their bounds, one
// ulp outside them, infinities and NaN, and texts empty, unterminated within their size and overlong. Every row
// runs on the same module state; a refused row must have written no register (a few refusals are documented to
// come after a write, and name it). Text and array arguments end where an inaccessible page begins, so a read or
// write beyond them faults.
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "support/source_tree.h"
#include "support/status_table.h"
#include "support/temp_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

constexpr ViStatus OK = VI_SUCCESS;
constexpr ViStatus INV = VI_ERROR_INV_PARAMETER;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr CalibrationRecord NOMINAL{1.0, 0.0, 1.0, 0.0, 0, 0};

double Above(double x) { return std::nextafter(x, INF); }
double Below(double x) { return std::nextafter(x, -INF); }

constexpr int NULL_SESSION = -1;

// The arguments of a row; each export's call reads the ones it has. null names the pointer argument passed as
// null (1 the first after the session, NULL_SESSION the session itself, 0 none).
struct Args {
    std::int64_t i = 0;
    std::int64_t j = 0;
    double d = 0.0;
    int null = 0;
    const char* text = nullptr;
    bool unterminated = false;  // text in a block of its length, without a NUL
};

// Bytes followed by a page that may not be touched.
class GuardedBlock {
public:
    explicit GuardedBlock(std::size_t bytes) {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const auto page = static_cast<std::size_t>(info.dwPageSize);
        pages_ = (bytes + page - 1) / page * page + page;
        void* p = VirtualAlloc(nullptr, pages_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p == nullptr) throw std::bad_alloc();
        base_ = static_cast<char*>(p);
        DWORD old = 0;
        static_cast<void>(VirtualProtect(base_ + pages_ - page, page, PAGE_NOACCESS, &old));
#else
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        pages_ = (bytes + page - 1) / page * page + page;
        void* p = ::mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(p);
        static_cast<void>(::mprotect(base_ + pages_ - page, page, PROT_NONE));
#endif
        data_ = base_ + pages_ - page - bytes;
    }
    ~GuardedBlock() {
#ifdef _WIN32
        static_cast<void>(VirtualFree(base_, 0, MEM_RELEASE));
#else
        static_cast<void>(::munmap(base_, pages_));
#endif
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    [[nodiscard]] char* Data() const { return data_; }

private:
    char* base_ = nullptr;
    char* data_ = nullptr;
    std::size_t pages_ = 0;
};

class BadInputTest;
using Call = ViStatus (*)(BadInputTest&, const Args&);

struct Row {
    const char* exportName;
    const char* name;
    ViStatus want;
    Call call;
    Args args;
    const char* documentedWrite = nullptr;  // the one register a refusal is documented to write first
};

class BadInputTest : public SimTest, public ::testing::WithParamInterface<std::string> {
public:
    using SimTest::Module;

    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        for (ViBusAddress offset = 0; offset < 0x1000; offset += 4) {
            if (Module().RegisterName(offset) != nullptr) registers_.emplace_back(offset, Module().Peek(offset));
        }
    }

    // Every row starts from the registers as the open left them and nominal calibration records.
    void Restore() {
        for (const auto& [offset, value] : registers_) Module().Poke(offset, value);
        session_->calRecords.fill(NOMINAL);
        blocks_.clear();
    }

    [[nodiscard]] ModuleSession* S(const Args& a) const { return a.null == NULL_SESSION ? nullptr : session_; }
    template <class T>
    [[nodiscard]] T* P(const Args& a, int index, T* p) const {
        return a.null == index ? nullptr : p;
    }
    [[nodiscard]] ViSession Rm() const { return rm_; }

    // A block of exactly n elements that ends where an inaccessible page begins, alive until the next row: a
    // read or write beyond it faults at once, with the sanitizers or without (a read inside the C library, which
    // the sanitizers do not see, among them).
    template <class T>
    [[nodiscard]] T* Block(std::size_t n) {
        blocks_.emplace_back(n * sizeof(T));
        return reinterpret_cast<T*>(blocks_.back().Data());
    }
    // The row's text: with its NUL, or in a block of its length without one.
    [[nodiscard]] const char* Text(const Args& a) {
        if (a.text == nullptr) return nullptr;
        const std::size_t n = std::strlen(a.text) + (a.unterminated ? 0 : 1);
        char* block = Block<char>(n);
        std::memcpy(block, a.text, n);
        return block;
    }
    // Sixteen values of a per-channel array, with element 5 (channel 6) the row's value.
    template <class T>
    [[nodiscard]] T* Sixteen(T neutral, T value) {
        T* block = Block<T>(VEXLO_CHANNEL_COUNT);
        for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) block[k] = neutral;
        block[5] = value;
        return block;
    }

    // Files the rows name.
    [[nodiscard]] const char* OneValueFile() { return File(one_, "7.5", "one value"); }
    [[nodiscard]] const char* ShortImage() { return File(short_, std::string(716'799, '\x11'), "short image"); }
    [[nodiscard]] const char* OversizeImage() { return File(oversize_, std::string(0x100000, '\x22'), "big image"); }

    void SelectCurrent(unsigned channel) {
        const ViBusAddress control = reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (channel - 1)).offset;
        Module().Poke(control, reg::ch_control::CURRENT_OUTPUT.Set(Module().Peek(control)));
    }

private:
    const char* File(std::optional<TempFile>& f, const std::string& contents, const char* tag) {
        if (!f) f.emplace(contents, tag);
        return f->Path();
    }

    std::vector<std::pair<ViBusAddress, ViUInt32>> registers_;
    std::deque<GuardedBlock> blocks_;
    std::optional<TempFile> one_;
    std::optional<TempFile> short_;
    std::optional<TempFile> oversize_;
};

const std::string OVERLONG_PATH = "/tmp/" + std::string(5000, 'p');
const std::string OVERLONG_SERIAL(64, 'S');
const std::string OVERLONG_NAME = "PXI0::CHASSIS1::SLOT2::INSTR" + std::string(5000, ':');

// ---- calls, one per export, reading their row's arguments ----

ViStatus OpenRM(BadInputTest& t, const Args& a) {
    ViSession rm = 0;
    const ViStatus st = Vexlo_OpenDefaultRM(t.P(a, 1, &rm));
    if (st >= VI_SUCCESS && rm != 0) static_cast<void>(Vexlo_CloseDefaultRM(rm));
    return st;
}
ViStatus CloseRM(BadInputTest&, const Args& a) { return Vexlo_CloseDefaultRM(static_cast<ViSession>(a.i)); }
ViStatus Open(BadInputTest& t, const Args& a) {
    ModuleSession* s = nullptr;
    const ViRsrc name = const_cast<ViRsrc>(a.null == 1 ? nullptr : a.text != nullptr ? t.Text(a) : sim::DEFAULT_RESOURCE);
    const ViStatus st = Vexlo_Open(static_cast<ViSession>(a.j != 0 ? a.j : t.Rm()), name,
                                   static_cast<ViAccessMode>(a.i), static_cast<ViUInt32>(a.i), t.P(a, 2, &s));
    if (s != nullptr) static_cast<void>(Vexlo_Close(s));
    return st;
}
ViStatus Close(BadInputTest& t, const Args& a) { return Vexlo_Close(t.S(a)); }
ViStatus InstrHandler(BadInputTest& t, const Args& a) {
    ViSession vi = 0;
    return Vexlo_QueryVisaInstrHandler(t.S(a), t.P(a, 1, &vi));
}
ViStatus Slot(BadInputTest& t, const Args& a) {
    ViInt16 slot = 0;
    return Vexlo_QuerySlotNumber(t.S(a), t.P(a, 1, &slot));
}
template <ViStatus (*QUERY)(ModuleSession*, ViChar*), std::size_t SIZE>
ViStatus TextQuery(BadInputTest& t, const Args& a) {
    return QUERY(t.S(a), t.P(a, 1, t.Block<ViChar>(SIZE)));
}
ViStatus ModuleStatus(BadInputTest& t, const Args& a) {
    ViUInt32 word = 0;
    return Vexlo_QueryModuleStatus(t.S(a), t.P(a, 1, &word));
}
ViStatus ChannelStatus(BadInputTest& t, const Args& a) {
    ViInt32 status = 0;
    return Vexlo_QueryChannelStatus(t.S(a), static_cast<ViInt16>(a.i), t.P(a, 1, &status));
}
// text: the board revision (or the serial number when j is 1); the other one valid.
ViStatus BoardInformation(BadInputTest& t, const Args& a) {
    const char* serial = "SN-0001";
    const char* revision = "20240301";
    if (a.text != nullptr) (a.j == 1 ? serial : revision) = t.Text(a);
    if (a.null == 1) serial = nullptr;
    if (a.null == 2) revision = nullptr;
    return Vexlo_ConfigBoardInformation(t.S(a), serial, revision);
}
ViStatus CalibrationDate(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigCalibrationDate(t.S(a), a.null == 1 ? nullptr : t.Text(a));
}
ViStatus FpgaBits(BadInputTest& t, const Args& a) {
    const char* path = a.null == 1 ? nullptr : a.i == 1 ? t.ShortImage() : a.i == 2 ? t.OversizeImage() : t.Text(a);
    return Vexlo_WriteFpgaBits(t.S(a), path);
}
// i: which array holds the row's value d (1 vGain, 2 vOffset, 3 iGain, 4 iOffset).
ViStatus CalCoefficients(BadInputTest& t, const Args& a) {
    ViReal64* v[4];
    for (int k = 0; k < 4; ++k) {
        const double neutral = k % 2 == 0 ? 1.0 : 0.0;
        v[k] = t.P(a, k + 1, t.Sixteen<ViReal64>(neutral, a.i == k + 1 ? a.d : neutral));
    }
    return Vexlo_WriteCalCoefficients(t.S(a), v[0], v[1], v[2], v[3]);
}
ViStatus OutputFunction(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigOutputFunction(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j),
                                      static_cast<ViUInt16>(a.d));
}
ViStatus QueryOutputFunction(BadInputTest& t, const Args& a) {
    ViUInt16 function = 0;
    ViUInt16 mode = 0;
    return Vexlo_QueryOutputFunction(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &function), t.P(a, 2, &mode));
}
ViStatus Connect(BadInputTest& t, const Args& a) {
    return Vexlo_SingleChOutputConnect(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j));
}
ViStatus QueryConnect(BadInputTest& t, const Args& a) {
    ViUInt16 state = 0;
    return Vexlo_QuerySingleChOutputConnect(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &state));
}
// Element 6 is i, the others 0.
ViStatus MultiConnect(BadInputTest& t, const Args& a) {
    return Vexlo_MultiChOutputConnect(t.S(a), t.P(a, 1, t.Sixteen<ViUInt16>(0, static_cast<ViUInt16>(a.i))));
}
ViStatus QueryMultiConnect(BadInputTest& t, const Args& a) {
    return Vexlo_QueryMultiChOutputConnect(t.S(a), t.P(a, 1, t.Block<ViUInt16>(VEXLO_CHANNEL_COUNT)));
}
// j 1: the channel drives current.
ViStatus DcLevel(BadInputTest& t, const Args& a) {
    if (a.j == 1) t.SelectCurrent(static_cast<unsigned>(a.i));
    return Vexlo_ConfigureDcAmplitude(t.S(a), static_cast<ViUInt16>(a.i), a.d);
}
ViStatus QueryDcLevel(BadInputTest& t, const Args& a) {
    ViReal64 level = 0.0;
    return Vexlo_QueryDcAmplitude(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &level));
}
// j samples, the first of them d and the rest 1.0 (in current mode, when the text is "current", 0.01).
ViStatus SetData(BadInputTest& t, const Args& a) {
    const bool current = a.text != nullptr;
    if (current) t.SelectCurrent(static_cast<unsigned>(a.i));
    const auto count = static_cast<ViUInt32>(a.j);
    // A refused count is never read up to: the block holds at most one value more than the largest count.
    const ViUInt32 held = std::clamp<ViUInt32>(count, 1, VEXLO_WAVEFORM_MAX_SAMPLES + 1);
    ViReal64* data = t.Block<ViReal64>(held);
    for (ViUInt32 k = 0; k < held; ++k) data[k] = current ? 0.01 : 1.0;
    data[0] = a.d;
    return Vexlo_WaveformSetData(t.S(a), static_cast<ViUInt16>(a.i), count, t.P(a, 1, data));
}
ViStatus Delete(BadInputTest& t, const Args& a) { return Vexlo_WaveformDelete(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus FromFile(BadInputTest& t, const Args& a) {
    const char* path = a.null == 1 ? nullptr : a.text != nullptr ? t.Text(a) : t.OneValueFile();
    return Vexlo_WaveformCreateFromFile(t.S(a), static_cast<ViUInt16>(a.i), path, static_cast<ViUInt32>(a.j));
}
// i: channel; j: mode in bits 0-15, repeat count above; d: period.
ViStatus Playback(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigWaveformPlayback(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j & 0xFFFF),
                                        static_cast<ViUInt32>(a.j >> 16), a.d);
}
ViStatus QueryPlayback(BadInputTest& t, const Args& a) {
    ViUInt16 mode = 0;
    ViUInt32 count = 0;
    ViReal64 period = 0.0;
    return Vexlo_QueryWaveformPlayback(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &mode), t.P(a, 2, &count),
                                       t.P(a, 3, &period));
}
// A square of 10 V peak to peak about 15 V at 1 kHz, phase 0, duty 50 %, with one argument replaced: i names it
// (1 frequency, 2 amplitude, 3 offset, 4 phase, 5 duty cycle, 6 shape, 7 channel) and d (or j) is its value.
ViStatus Synthesis(BadInputTest& t, const Args& a) {
    double v[6] = {0, 1000.0, 10.0, 15.0, 0.0, 50.0};
    if (a.i >= 1 && a.i <= 5) v[a.i] = a.d;
    const auto shape = static_cast<ViUInt16>(a.i == 6 ? a.j : VEXLO_SHAPE_SQUARE);
    const auto channel = static_cast<ViUInt16>(a.i == 7 ? a.j : 3);
    return Vexlo_ConfigWaveform(t.S(a), channel, shape, v[1], v[2], v[3], v[4], v[5]);
}
ViStatus TrigSource(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigTrigSource(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j),
                                  static_cast<ViUInt16>(a.d));
}
ViStatus QueryTrigSource(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    ViUInt16 flag = 0;
    return Vexlo_QueryTrigSource(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &source), t.P(a, 2, &flag));
}
ViStatus PxiTriggers(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigPxiTriggers(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j));
}
ViStatus QueryPxiTriggers(BadInputTest& t, const Args& a) {
    ViUInt16 direction = 0;
    return Vexlo_QueryPxiTriggers(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &direction));
}
ViStatus SampleClock(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigSampleClockSource(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j));
}
ViStatus QuerySampleClock(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    return Vexlo_QuerySampleClockSource(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &source));
}
ViStatus Initiate(BadInputTest& t, const Args& a) { return Vexlo_InitiateTrigger(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus Abort(BadInputTest& t, const Args& a) { return Vexlo_AbortTrigger(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus Force(BadInputTest& t, const Args& a) { return Vexlo_ForceTrigger(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus ClkSource(BadInputTest& t, const Args& a) { return Vexlo_ConfigClkSource(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus QueryClkSource(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    return Vexlo_QuerySystemClockSource(t.S(a), t.P(a, 1, &source));
}
ViStatus FrontClk(BadInputTest& t, const Args& a) { return Vexlo_ConfigFrontClkIO(t.S(a), static_cast<ViUInt16>(a.i)); }
ViStatus QueryFrontClk(BadInputTest& t, const Args& a) {
    ViUInt16 state = 0;
    return Vexlo_QueryFrontClkIO(t.S(a), t.P(a, 1, &state));
}
ViStatus DioDirection(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigDigitalIODirection(t.S(a), static_cast<ViUInt16>(a.i), static_cast<ViUInt16>(a.j));
}
ViStatus QueryDioDirection(BadInputTest& t, const Args& a) {
    ViUInt16 direction = 0;
    return Vexlo_QueryDigitalIODirection(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, &direction));
}
// Line 1 is j, the others 0.
ViStatus DioLines(BadInputTest& t, const Args& a) {
    ViUInt16* lines = t.Block<ViUInt16>(VEXLO_DIO_LINES_PER_PORT);
    lines[0] = static_cast<ViUInt16>(a.j);
    lines[1] = lines[2] = lines[3] = 0;
    return Vexlo_ConfigDigitalIOLines(t.S(a), static_cast<ViUInt16>(a.i), t.P(a, 1, lines));
}
ViStatus QueryDioLines(BadInputTest& t, const Args& a) {
    return Vexlo_QueryDigitalIOLines(t.S(a), static_cast<ViUInt16>(a.i),
                                     t.P(a, 1, t.Block<ViUInt16>(VEXLO_DIO_LINES_PER_PORT)));
}
ViStatus Reset(BadInputTest& t, const Args& a) { return Vexlo_Reset(t.S(a)); }
ViStatus SelfTest(BadInputTest& t, const Args& a) {
    ViInt16 result = 0;
    return Vexlo_PerformSelfTest(t.S(a), t.P(a, 1, &result));
}
ViStatus ExtendedSelfTest(BadInputTest& t, const Args& a) {
    ViInt16 result = 0;
    return Vexlo_PerformExtendedSelfTest(t.S(a), t.P(a, 1, &result));
}

// The largest offset whose peak, 5 V above it, is still at most the largest voltage, in binary64.
double PeakAtTheTop() {
    double offset = VEXLO_VOLTAGE_MAX - 5.0;
    while (offset + 5.0 > VEXLO_VOLTAGE_MAX) offset = Below(offset);
    while (Above(offset) + 5.0 <= VEXLO_VOLTAGE_MAX) offset = Above(offset);
    return offset;
}
const double TOP_OFFSET = PeakAtTheTop();

// Period and count of a playback row, packed as Playback reads them.
constexpr std::int64_t Mode(std::int64_t mode, std::int64_t count) { return mode | count << 16; }

const Row kRows[] = {
    // ---- sessions ----
    {"Vexlo_OpenDefaultRM", "null out-pointer", INV, OpenRM, {.null = 1}},
    {"Vexlo_OpenDefaultRM", "valid", OK, OpenRM, {}},
    {"Vexlo_CloseDefaultRM", "session 0: viClose's own status", 0x3FFF0082, CloseRM, {.i = 0}},
    {"Vexlo_CloseDefaultRM", "no such session", VI_ERROR_INV_OBJECT, CloseRM, {.i = 0xFFFF'FFFF}},
    {"Vexlo_Open", "null out-pointer", INV, Open, {.null = 2}},
    {"Vexlo_Open", "null resource name", INV, Open, {.null = 1}},
    {"Vexlo_Open", "empty resource name", VI_ERROR_INV_RSRC_NAME, Open, {.text = ""}},
    {"Vexlo_Open", "overlong resource name", VI_ERROR_INV_RSRC_NAME, Open, {.text = OVERLONG_NAME.c_str()}},
    {"Vexlo_Open", "no resource manager", VI_ERROR_INV_OBJECT, Open, {.j = 0xFFFF'FFFF}},
    {"Vexlo_Open", "access mode and time-out at their largest", OK, Open, {.i = 0xFFFF'FFFF}},
    {"Vexlo_Close", "null session", INV, Close, {.null = NULL_SESSION}},
    {"Vexlo_QueryVisaInstrHandler", "null session", INV, InstrHandler, {.null = NULL_SESSION}},
    {"Vexlo_QueryVisaInstrHandler", "null out-pointer", INV, InstrHandler, {.null = 1}},

    // ---- identity and status ----
    {"Vexlo_QuerySlotNumber", "null session", INV, Slot, {.null = NULL_SESSION}},
    {"Vexlo_QuerySlotNumber", "null out-pointer", INV, Slot, {.null = 1}},
    {"Vexlo_QuerySerialNumber", "null session", INV, TextQuery<Vexlo_QuerySerialNumber, 21>, {.null = NULL_SESSION}},
    {"Vexlo_QuerySerialNumber", "null buffer", INV, TextQuery<Vexlo_QuerySerialNumber, 21>, {.null = 1}},
    {"Vexlo_QuerySerialNumber", "buffer of exactly 21 bytes", OK, TextQuery<Vexlo_QuerySerialNumber, 21>, {}},
    {"Vexlo_QueryBoardRevision", "null session", INV, TextQuery<Vexlo_QueryBoardRevision, 9>, {.null = NULL_SESSION}},
    {"Vexlo_QueryBoardRevision", "null buffer", INV, TextQuery<Vexlo_QueryBoardRevision, 9>, {.null = 1}},
    {"Vexlo_QueryBoardRevision", "buffer of exactly 9 bytes", OK, TextQuery<Vexlo_QueryBoardRevision, 9>, {}},
    {"Vexlo_QueryCalibrationDate", "null session", INV, TextQuery<Vexlo_QueryCalibrationDate, 9>, {.null = NULL_SESSION}},
    {"Vexlo_QueryCalibrationDate", "null buffer", INV, TextQuery<Vexlo_QueryCalibrationDate, 9>, {.null = 1}},
    {"Vexlo_QueryCalibrationDate", "buffer of exactly 9 bytes", OK, TextQuery<Vexlo_QueryCalibrationDate, 9>, {}},
    {"Vexlo_QueryFPGARevision", "null session", INV, TextQuery<Vexlo_QueryFPGARevision, 9>, {.null = NULL_SESSION}},
    {"Vexlo_QueryFPGARevision", "null buffer", INV, TextQuery<Vexlo_QueryFPGARevision, 9>, {.null = 1}},
    {"Vexlo_QueryFPGARevision", "buffer of exactly 9 bytes", OK, TextQuery<Vexlo_QueryFPGARevision, 9>, {}},
    {"Vexlo_QueryDriverRevision", "null session", INV, TextQuery<Vexlo_QueryDriverRevision, 9>, {.null = NULL_SESSION}},
    {"Vexlo_QueryDriverRevision", "null buffer", INV, TextQuery<Vexlo_QueryDriverRevision, 9>, {.null = 1}},
    {"Vexlo_QueryDriverRevision", "buffer of exactly 9 bytes", OK, TextQuery<Vexlo_QueryDriverRevision, 9>, {}},
    {"Vexlo_QueryModuleStatus", "null session", INV, ModuleStatus, {.null = NULL_SESSION}},
    {"Vexlo_QueryModuleStatus", "null out-pointer", INV, ModuleStatus, {.null = 1}},
    {"Vexlo_QueryChannelStatus", "null session", INV, ChannelStatus, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryChannelStatus", "null out-pointer", INV, ChannelStatus, {.i = 1, .null = 1}},
    {"Vexlo_QueryChannelStatus", "channel 0", INV, ChannelStatus, {.i = 0}},
    {"Vexlo_QueryChannelStatus", "channel 1", OK, ChannelStatus, {.i = 1}},
    {"Vexlo_QueryChannelStatus", "channel 16", OK, ChannelStatus, {.i = 16}},
    {"Vexlo_QueryChannelStatus", "channel 17", INV, ChannelStatus, {.i = 17}},
    {"Vexlo_QueryChannelStatus", "channel -1", INV, ChannelStatus, {.i = -1}},
    {"Vexlo_QueryChannelStatus", "channel -32768", INV, ChannelStatus, {.i = -32768}},
    {"Vexlo_QueryChannelStatus", "channel 32767", INV, ChannelStatus, {.i = 32767}},
    // board revision (j 0) and serial number (j 1)
    {"Vexlo_ConfigBoardInformation", "null session", INV, BoardInformation, {.null = NULL_SESSION, .text = "20240301"}},
    {"Vexlo_ConfigBoardInformation", "null serial number", INV, BoardInformation, {.null = 1}},
    {"Vexlo_ConfigBoardInformation", "null board revision", INV, BoardInformation, {.null = 2}},
    {"Vexlo_ConfigBoardInformation", "empty board revision", INV, BoardInformation, {.text = ""}},
    {"Vexlo_ConfigBoardInformation", "board revision of 7 digits", OK, BoardInformation, {.text = "2024031"}},
    {"Vexlo_ConfigBoardInformation", "board revision unterminated in 8 bytes", OK, BoardInformation,
     {.text = "20240301", .unterminated = true}},
    {"Vexlo_ConfigBoardInformation", "board revision overlong", OK, BoardInformation,
     {.text = "20240301 and a good deal more text than the field holds"}},
    {"Vexlo_ConfigBoardInformation", "board revision year 1999", INV, BoardInformation, {.text = "19991231"}},
    {"Vexlo_ConfigBoardInformation", "board revision year 2000", OK, BoardInformation, {.text = "20000101"}},
    {"Vexlo_ConfigBoardInformation", "board revision year 2100", OK, BoardInformation, {.text = "21001231"}},
    {"Vexlo_ConfigBoardInformation", "board revision year 2101", INV, BoardInformation, {.text = "21010101"}},
    {"Vexlo_ConfigBoardInformation", "board revision month 0", INV, BoardInformation, {.text = "20240001"}},
    {"Vexlo_ConfigBoardInformation", "board revision month 1", OK, BoardInformation, {.text = "20240101"}},
    {"Vexlo_ConfigBoardInformation", "board revision month 12", OK, BoardInformation, {.text = "20241201"}},
    {"Vexlo_ConfigBoardInformation", "board revision month 13", INV, BoardInformation, {.text = "20241301"}},
    {"Vexlo_ConfigBoardInformation", "board revision day 0", INV, BoardInformation, {.text = "20240200"}},
    {"Vexlo_ConfigBoardInformation", "board revision day 1", OK, BoardInformation, {.text = "20240201"}},
    {"Vexlo_ConfigBoardInformation", "board revision day 31", OK, BoardInformation, {.text = "20240231"}},
    {"Vexlo_ConfigBoardInformation", "board revision day 32", INV, BoardInformation, {.text = "20240232"}},
    {"Vexlo_ConfigBoardInformation", "board revision of letters", INV, BoardInformation, {.text = "YYYYMMDD"}},
    {"Vexlo_ConfigBoardInformation", "serial number empty", OK, BoardInformation, {.j = 1, .text = ""}},
    {"Vexlo_ConfigBoardInformation", "serial number unterminated in 20 bytes", OK, BoardInformation,
     {.j = 1, .text = "ABCDEFGHIJKLMNOPQRST", .unterminated = true}},
    {"Vexlo_ConfigBoardInformation", "serial number overlong", OK, BoardInformation,
     {.j = 1, .text = OVERLONG_SERIAL.c_str()}},
    {"Vexlo_ConfigCalibrationDate", "null session", INV, CalibrationDate, {.null = NULL_SESSION, .text = "20240301"}},
    {"Vexlo_ConfigCalibrationDate", "null date", INV, CalibrationDate, {.null = 1}},
    {"Vexlo_ConfigCalibrationDate", "empty date", INV, CalibrationDate, {.text = ""}},
    {"Vexlo_ConfigCalibrationDate", "unterminated in 8 bytes", OK, CalibrationDate,
     {.text = "20240301", .unterminated = true}},
    {"Vexlo_ConfigCalibrationDate", "overlong", OK, CalibrationDate, {.text = "20240301-and-then-some-more"}},
    {"Vexlo_ConfigCalibrationDate", "year 1999", INV, CalibrationDate, {.text = "19990101"}},
    {"Vexlo_ConfigCalibrationDate", "year 2101", INV, CalibrationDate, {.text = "21010101"}},
    {"Vexlo_ConfigCalibrationDate", "month 13", INV, CalibrationDate, {.text = "20241301"}},
    {"Vexlo_ConfigCalibrationDate", "day 32", INV, CalibrationDate, {.text = "20240132"}},
    {"Vexlo_ConfigCalibrationDate", "white space before each number", OK, CalibrationDate, {.text = " 2024 3 1"}},
    {"Vexlo_WriteFpgaBits", "null session", INV, FpgaBits, {.null = NULL_SESSION, .text = "/nonexistent"}},
    {"Vexlo_WriteFpgaBits", "null path", INV, FpgaBits, {.null = 1}},
    {"Vexlo_WriteFpgaBits", "empty path", INV, FpgaBits, {.text = ""}},
    {"Vexlo_WriteFpgaBits", "missing file", INV, FpgaBits, {.text = "/nonexistent/vexlo/image.bin"}},
    {"Vexlo_WriteFpgaBits", "overlong path", INV, FpgaBits, {.text = OVERLONG_PATH.c_str()}},
    {"Vexlo_WriteFpgaBits", "one byte below the smallest image", VI_ERROR_FILE_IO, FpgaBits, {.i = 1}},
    {"Vexlo_WriteFpgaBits", "an image of the region's whole size", VI_ERROR_FILE_IO, FpgaBits, {.i = 2}},

    // ---- analog output ----
    {"Vexlo_WriteCalCoefficients", "null session", INV, CalCoefficients, {.null = NULL_SESSION}},
    {"Vexlo_WriteCalCoefficients", "null voltage gains", INV, CalCoefficients, {.null = 1}},
    {"Vexlo_WriteCalCoefficients", "null voltage offsets", INV, CalCoefficients, {.null = 2}},
    {"Vexlo_WriteCalCoefficients", "null current gains", INV, CalCoefficients, {.null = 3}},
    {"Vexlo_WriteCalCoefficients", "null current offsets", INV, CalCoefficients, {.null = 4}},
    {"Vexlo_WriteCalCoefficients", "voltage gain 0.98", OK, CalCoefficients, {.i = 1, .d = 0.98}},
    {"Vexlo_WriteCalCoefficients", "voltage gain 1.02", OK, CalCoefficients, {.i = 1, .d = 1.02}},
    {"Vexlo_WriteCalCoefficients", "voltage gain an ulp below 0.98", INV, CalCoefficients, {.i = 1, .d = Below(0.98)}},
    {"Vexlo_WriteCalCoefficients", "voltage gain an ulp above 1.02", INV, CalCoefficients, {.i = 1, .d = Above(1.02)}},
    {"Vexlo_WriteCalCoefficients", "voltage gain NaN", INV, CalCoefficients, {.i = 1, .d = NaN}},
    {"Vexlo_WriteCalCoefficients", "voltage gain +inf", INV, CalCoefficients, {.i = 1, .d = INF}},
    {"Vexlo_WriteCalCoefficients", "voltage gain -inf", INV, CalCoefficients, {.i = 1, .d = -INF}},
    {"Vexlo_WriteCalCoefficients", "voltage offset -0.6", OK, CalCoefficients, {.i = 2, .d = -0.6}},
    {"Vexlo_WriteCalCoefficients", "voltage offset 0.6", OK, CalCoefficients, {.i = 2, .d = 0.6}},
    {"Vexlo_WriteCalCoefficients", "voltage offset an ulp below -0.6", INV, CalCoefficients, {.i = 2, .d = Below(-0.6)}},
    {"Vexlo_WriteCalCoefficients", "voltage offset an ulp above 0.6", INV, CalCoefficients, {.i = 2, .d = Above(0.6)}},
    {"Vexlo_WriteCalCoefficients", "voltage offset NaN", INV, CalCoefficients, {.i = 2, .d = NaN}},
    {"Vexlo_WriteCalCoefficients", "voltage offset +inf", INV, CalCoefficients, {.i = 2, .d = INF}},
    {"Vexlo_WriteCalCoefficients", "voltage offset -inf", INV, CalCoefficients, {.i = 2, .d = -INF}},
    {"Vexlo_WriteCalCoefficients", "current gain 0.98", OK, CalCoefficients, {.i = 3, .d = 0.98}},
    {"Vexlo_WriteCalCoefficients", "current gain 1.02", OK, CalCoefficients, {.i = 3, .d = 1.02}},
    {"Vexlo_WriteCalCoefficients", "current gain an ulp below 0.98", INV, CalCoefficients, {.i = 3, .d = Below(0.98)}},
    {"Vexlo_WriteCalCoefficients", "current gain an ulp above 1.02", INV, CalCoefficients, {.i = 3, .d = Above(1.02)}},
    {"Vexlo_WriteCalCoefficients", "current gain NaN", INV, CalCoefficients, {.i = 3, .d = NaN}},
    {"Vexlo_WriteCalCoefficients", "current gain +inf", INV, CalCoefficients, {.i = 3, .d = INF}},
    {"Vexlo_WriteCalCoefficients", "current gain -inf", INV, CalCoefficients, {.i = 3, .d = -INF}},
    {"Vexlo_WriteCalCoefficients", "current offset -0.0004", OK, CalCoefficients, {.i = 4, .d = -0.0004}},
    {"Vexlo_WriteCalCoefficients", "current offset 0.0004", OK, CalCoefficients, {.i = 4, .d = 0.0004}},
    {"Vexlo_WriteCalCoefficients", "current offset an ulp below -0.0004", INV, CalCoefficients,
     {.i = 4, .d = Below(-0.0004)}},
    {"Vexlo_WriteCalCoefficients", "current offset an ulp above 0.0004", INV, CalCoefficients,
     {.i = 4, .d = Above(0.0004)}},
    {"Vexlo_WriteCalCoefficients", "current offset NaN", INV, CalCoefficients, {.i = 4, .d = NaN}},
    {"Vexlo_WriteCalCoefficients", "current offset +inf", INV, CalCoefficients, {.i = 4, .d = INF}},
    {"Vexlo_WriteCalCoefficients", "current offset -inf", INV, CalCoefficients, {.i = 4, .d = -INF}},
    // channel i, function j, mode d
    {"Vexlo_ConfigOutputFunction", "null session", INV, OutputFunction, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigOutputFunction", "function 2", INV, OutputFunction, {.i = 1, .j = 2}},
    {"Vexlo_ConfigOutputFunction", "function 65535", INV, OutputFunction, {.i = 1, .j = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "mode 2", INV, OutputFunction, {.i = 1, .d = 2}},
    {"Vexlo_ConfigOutputFunction", "mode 65535", INV, OutputFunction, {.i = 1, .d = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "channel 0", INV, OutputFunction, {.i = 0}},
    {"Vexlo_ConfigOutputFunction", "channel 17", INV, OutputFunction, {.i = 17}},
    {"Vexlo_ConfigOutputFunction", "channel 65535", INV, OutputFunction, {.i = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "channel 1, waveform, current", OK, OutputFunction, {.i = 1, .j = 1, .d = 1}},
    {"Vexlo_ConfigOutputFunction", "channel 16, DC, voltage", OK, OutputFunction, {.i = 16}},
    {"Vexlo_QueryOutputFunction", "null session", INV, QueryOutputFunction, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryOutputFunction", "null function", INV, QueryOutputFunction, {.i = 1, .null = 1}},
    {"Vexlo_QueryOutputFunction", "null mode", INV, QueryOutputFunction, {.i = 1, .null = 2}},
    {"Vexlo_QueryOutputFunction", "channel 0", INV, QueryOutputFunction, {.i = 0}},
    {"Vexlo_QueryOutputFunction", "channel 17", INV, QueryOutputFunction, {.i = 17}},
    {"Vexlo_QueryOutputFunction", "channel 16", OK, QueryOutputFunction, {.i = 16}},
    {"Vexlo_SingleChOutputConnect", "null session", INV, Connect, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_SingleChOutputConnect", "state 2", INV, Connect, {.i = 1, .j = 2}},
    {"Vexlo_SingleChOutputConnect", "state 65535", INV, Connect, {.i = 1, .j = 0xFFFF}},
    {"Vexlo_SingleChOutputConnect", "channel 0", INV, Connect, {.i = 0, .j = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 17", INV, Connect, {.i = 17, .j = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 1 state 1", OK, Connect, {.i = 1, .j = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 16 state 0", OK, Connect, {.i = 16, .j = 0}},
    {"Vexlo_QuerySingleChOutputConnect", "null session", INV, QueryConnect, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QuerySingleChOutputConnect", "null out-pointer", INV, QueryConnect, {.i = 1, .null = 1}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 0", INV, QueryConnect, {.i = 0}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 17", INV, QueryConnect, {.i = 17}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 16", OK, QueryConnect, {.i = 16}},
    {"Vexlo_MultiChOutputConnect", "null session", INV, MultiConnect, {.null = NULL_SESSION}},
    {"Vexlo_MultiChOutputConnect", "null states", INV, MultiConnect, {.null = 1}},
    {"Vexlo_MultiChOutputConnect", "an element 2", INV, MultiConnect, {.i = 2}},
    {"Vexlo_MultiChOutputConnect", "an element 65535", INV, MultiConnect, {.i = 0xFFFF}},
    {"Vexlo_MultiChOutputConnect", "an element 1", OK, MultiConnect, {.i = 1}},
    {"Vexlo_QueryMultiChOutputConnect", "null session", INV, QueryMultiConnect, {.null = NULL_SESSION}},
    {"Vexlo_QueryMultiChOutputConnect", "null states", INV, QueryMultiConnect, {.null = 1}},
    {"Vexlo_QueryMultiChOutputConnect", "sixteen elements exactly", OK, QueryMultiConnect, {}},
    // channel i, current mode when j is 1, level d
    {"Vexlo_ConfigureDcAmplitude", "null session", INV, DcLevel, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigureDcAmplitude", "channel 0", INV, DcLevel, {.i = 0}},
    {"Vexlo_ConfigureDcAmplitude", "channel 17", INV, DcLevel, {.i = 17}},
    {"Vexlo_ConfigureDcAmplitude", "0 V", OK, DcLevel, {.i = 1, .d = 0.0}},
    {"Vexlo_ConfigureDcAmplitude", "-0 V", OK, DcLevel, {.i = 1, .d = -0.0}},
    {"Vexlo_ConfigureDcAmplitude", "the largest voltage", OK, DcLevel, {.i = 16, .d = VEXLO_VOLTAGE_MAX}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp above the largest voltage", INV, DcLevel,
     {.i = 1, .d = Above(VEXLO_VOLTAGE_MAX)}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp below 0 V", INV, DcLevel, {.i = 1, .d = Below(0.0)}},
    {"Vexlo_ConfigureDcAmplitude", "+inf V", INV, DcLevel, {.i = 1, .d = INF}},
    {"Vexlo_ConfigureDcAmplitude", "-inf V", INV, DcLevel, {.i = 1, .d = -INF}},
    {"Vexlo_ConfigureDcAmplitude", "NaN V", INV, DcLevel, {.i = 1, .d = NaN}},
    {"Vexlo_ConfigureDcAmplitude", "the largest current", OK, DcLevel, {.i = 2, .j = 1, .d = VEXLO_CURRENT_MAX}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp above the largest current", INV, DcLevel,
     {.i = 2, .j = 1, .d = Above(VEXLO_CURRENT_MAX)}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp below 0 A", INV, DcLevel, {.i = 2, .j = 1, .d = Below(0.0)}},
    {"Vexlo_ConfigureDcAmplitude", "+inf A", INV, DcLevel, {.i = 2, .j = 1, .d = INF}},
    {"Vexlo_ConfigureDcAmplitude", "NaN A", INV, DcLevel, {.i = 2, .j = 1, .d = NaN}},
    {"Vexlo_QueryDcAmplitude", "null session", INV, QueryDcLevel, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDcAmplitude", "null out-pointer", INV, QueryDcLevel, {.i = 1, .null = 1}},
    {"Vexlo_QueryDcAmplitude", "channel 0", INV, QueryDcLevel, {.i = 0}},
    {"Vexlo_QueryDcAmplitude", "channel 17", INV, QueryDcLevel, {.i = 17}},
    {"Vexlo_QueryDcAmplitude", "channel 16", OK, QueryDcLevel, {.i = 16}},

    // ---- waveforms ----
    // channel i, count j, first sample d ("current": the channel drives current)
    {"Vexlo_WaveformSetData", "null session", INV, SetData, {.i = 1, .j = 4, .null = NULL_SESSION}},
    {"Vexlo_WaveformSetData", "null data", INV, SetData, {.i = 1, .j = 4, .null = 1}},
    {"Vexlo_WaveformSetData", "count 0", INV, SetData, {.i = 1, .j = 0}},
    {"Vexlo_WaveformSetData", "count 1", OK, SetData, {.i = 1, .j = 1}},
    {"Vexlo_WaveformSetData", "the largest count", OK, SetData, {.i = 16, .j = VEXLO_WAVEFORM_MAX_SAMPLES}},
    {"Vexlo_WaveformSetData", "one above the largest count", INV, SetData, {.i = 1, .j = VEXLO_WAVEFORM_MAX_SAMPLES + 1}},
    {"Vexlo_WaveformSetData", "the largest count of 32 bits", INV, SetData, {.i = 1, .j = 0xFFFF'FFFF}},
    {"Vexlo_WaveformSetData", "channel 0", INV, SetData, {.i = 0, .j = 4}},
    {"Vexlo_WaveformSetData", "channel 17", INV, SetData, {.i = 17, .j = 4}},
    {"Vexlo_WaveformSetData", "the largest voltage", OK, SetData, {.i = 1, .j = 4, .d = VEXLO_VOLTAGE_MAX}},
    {"Vexlo_WaveformSetData", "an ulp above the largest voltage", INV, SetData,
     {.i = 1, .j = 4, .d = Above(VEXLO_VOLTAGE_MAX)}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "an ulp below 0 V", INV, SetData, {.i = 1, .j = 4, .d = Below(0.0)}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "NaN", INV, SetData, {.i = 1, .j = 4, .d = NaN}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "+inf", INV, SetData, {.i = 1, .j = 4, .d = INF}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "-inf", INV, SetData, {.i = 1, .j = 4, .d = -INF}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "the largest current", OK, SetData,
     {.i = 2, .j = 4, .d = VEXLO_CURRENT_MAX, .text = "current"}},
    {"Vexlo_WaveformSetData", "an ulp above the largest current", INV, SetData,
     {.i = 2, .j = 4, .d = Above(VEXLO_CURRENT_MAX), .text = "current"}, "CH_WAVE_LENGTH[2]"},
    {"Vexlo_WaveformDelete", "null session", INV, Delete, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_WaveformDelete", "channel 0", INV, Delete, {.i = 0}},
    {"Vexlo_WaveformDelete", "channel 17", INV, Delete, {.i = 17}},
    {"Vexlo_WaveformDelete", "channel 16", OK, Delete, {.i = 16}},
    // channel i, count j; the file of one value unless a path is given
    {"Vexlo_WaveformCreateFromFile", "null session", INV, FromFile, {.i = 1, .j = 1, .null = NULL_SESSION}},
    {"Vexlo_WaveformCreateFromFile", "null file name", INV, FromFile, {.i = 1, .j = 1, .null = 1}},
    {"Vexlo_WaveformCreateFromFile", "count 0", INV, FromFile, {.i = 1, .j = 0}},
    {"Vexlo_WaveformCreateFromFile", "count 1", OK, FromFile, {.i = 1, .j = 1}},
    {"Vexlo_WaveformCreateFromFile", "count 2 from a file of one value", VI_ERROR_FILE_IO, FromFile, {.i = 1, .j = 2}},
    {"Vexlo_WaveformCreateFromFile", "one above the largest count", INV, FromFile,
     {.i = 1, .j = VEXLO_WAVEFORM_MAX_SAMPLES + 1}},
    {"Vexlo_WaveformCreateFromFile", "channel 0", INV, FromFile, {.i = 0, .j = 1}},
    {"Vexlo_WaveformCreateFromFile", "channel 17", INV, FromFile, {.i = 17, .j = 1}},
    {"Vexlo_WaveformCreateFromFile", "empty file name", INV, FromFile, {.i = 1, .j = 1, .text = ""}},
    {"Vexlo_WaveformCreateFromFile", "missing file", INV, FromFile, {.i = 1, .j = 1, .text = "/nonexistent/w.txt"}},
    {"Vexlo_WaveformCreateFromFile", "overlong file name", INV, FromFile,
     {.i = 1, .j = 1, .text = OVERLONG_PATH.c_str()}},
    // channel i, mode and count j, period d
    {"Vexlo_ConfigWaveformPlayback", "null session", INV, Playback, {.i = 1, .j = Mode(1, 1), .d = 2.0, .null = NULL_SESSION}},
    {"Vexlo_ConfigWaveformPlayback", "mode 2", INV, Playback, {.i = 1, .j = Mode(2, 1), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "mode 65535", INV, Playback, {.i = 1, .j = Mode(0xFFFF, 1), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 0", INV, Playback, {.i = 1, .j = Mode(1, 0), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 0 in continuous mode", INV, Playback, {.i = 1, .j = Mode(0, 0), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 1", OK, Playback, {.i = 1, .j = Mode(1, 1), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 10000", OK, Playback, {.i = 1, .j = Mode(1, 10000), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 10001", INV, Playback, {.i = 1, .j = Mode(1, 10001), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count of 32 bits", INV, Playback, {.i = 1, .j = Mode(1, 0xFFFF'FFFF), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "period 2", OK, Playback, {.i = 1, .j = Mode(0, 1), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "period 512", OK, Playback, {.i = 16, .j = Mode(0, 1), .d = 512.0}},
    {"Vexlo_ConfigWaveformPlayback", "period an ulp below 2", INV, Playback, {.i = 1, .j = Mode(0, 1), .d = Below(2.0)}},
    {"Vexlo_ConfigWaveformPlayback", "period an ulp above 512", INV, Playback,
     {.i = 1, .j = Mode(0, 1), .d = Above(512.0)}},
    {"Vexlo_ConfigWaveformPlayback", "period NaN", INV, Playback, {.i = 1, .j = Mode(0, 1), .d = NaN}},
    {"Vexlo_ConfigWaveformPlayback", "period +inf", INV, Playback, {.i = 1, .j = Mode(0, 1), .d = INF}},
    {"Vexlo_ConfigWaveformPlayback", "period -inf", INV, Playback, {.i = 1, .j = Mode(0, 1), .d = -INF}},
    {"Vexlo_ConfigWaveformPlayback", "channel 0", INV, Playback, {.i = 0, .j = Mode(0, 1), .d = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "channel 17", INV, Playback, {.i = 17, .j = Mode(0, 1), .d = 2.0}},
    {"Vexlo_QueryWaveformPlayback", "null session", INV, QueryPlayback, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryWaveformPlayback", "null mode", INV, QueryPlayback, {.i = 1, .null = 1}},
    {"Vexlo_QueryWaveformPlayback", "null count", INV, QueryPlayback, {.i = 1, .null = 2}},
    {"Vexlo_QueryWaveformPlayback", "null period", INV, QueryPlayback, {.i = 1, .null = 3}},
    {"Vexlo_QueryWaveformPlayback", "channel 0", INV, QueryPlayback, {.i = 0}},
    {"Vexlo_QueryWaveformPlayback", "channel 17", INV, QueryPlayback, {.i = 17}},
    {"Vexlo_QueryWaveformPlayback", "channel 16", OK, QueryPlayback, {.i = 16}},
    // i names the argument replaced by d (1 frequency, 2 amplitude, 3 offset, 4 phase, 5 duty cycle) or by j
    // (6 shape, 7 channel)
    {"Vexlo_ConfigWaveform", "null session", INV, Synthesis, {.null = NULL_SESSION}},
    {"Vexlo_ConfigWaveform", "valid square", OK, Synthesis, {}},
    {"Vexlo_ConfigWaveform", "channel 0", INV, Synthesis, {.i = 7, .j = 0}},
    {"Vexlo_ConfigWaveform", "channel 17", INV, Synthesis, {.i = 7, .j = 17}},
    {"Vexlo_ConfigWaveform", "shape 3", INV, Synthesis, {.i = 6, .j = 3}},
    {"Vexlo_ConfigWaveform", "shape 65535", INV, Synthesis, {.i = 6, .j = 0xFFFF}},
    {"Vexlo_ConfigWaveform", "the lowest frequency", OK, Synthesis, {.i = 1, .d = 0.99999999}},
    {"Vexlo_ConfigWaveform", "the highest frequency", OK, Synthesis, {.i = 1, .d = 50000.00001}},
    {"Vexlo_ConfigWaveform", "an ulp below the lowest frequency", INV, Synthesis, {.i = 1, .d = Below(0.99999999)}},
    {"Vexlo_ConfigWaveform", "an ulp above the highest frequency", INV, Synthesis, {.i = 1, .d = Above(50000.00001)}},
    {"Vexlo_ConfigWaveform", "frequency NaN", INV, Synthesis, {.i = 1, .d = NaN}},
    {"Vexlo_ConfigWaveform", "frequency +inf", INV, Synthesis, {.i = 1, .d = INF}},
    {"Vexlo_ConfigWaveform", "frequency -inf", INV, Synthesis, {.i = 1, .d = -INF}},
    {"Vexlo_ConfigWaveform", "amplitude 0", OK, Synthesis, {.i = 2, .d = 0.0}},
    {"Vexlo_ConfigWaveform", "amplitude filling the range", OK, Synthesis, {.i = 2, .d = 30.0}},
    // Half of the negative number nearest 0 rounds to -0, which is not below 0.
    {"Vexlo_ConfigWaveform", "amplitude an ulp below 0", OK, Synthesis, {.i = 2, .d = Below(0.0)}},
    {"Vexlo_ConfigWaveform", "amplitude two ulps below 0", INV, Synthesis, {.i = 2, .d = Below(Below(0.0))}},
    {"Vexlo_ConfigWaveform", "amplitude an ulp above it", INV, Synthesis, {.i = 2, .d = Above(30.0)}},
    {"Vexlo_ConfigWaveform", "amplitude NaN", INV, Synthesis, {.i = 2, .d = NaN}},
    {"Vexlo_ConfigWaveform", "amplitude +inf", INV, Synthesis, {.i = 2, .d = INF}},
    {"Vexlo_ConfigWaveform", "amplitude -inf", INV, Synthesis, {.i = 2, .d = -INF}},
    {"Vexlo_ConfigWaveform", "offset an ulp below the valley at 0", INV, Synthesis, {.i = 3, .d = Below(5.0)}},
    {"Vexlo_ConfigWaveform", "offset with the valley at 0", OK, Synthesis, {.i = 3, .d = 5.0}},
    {"Vexlo_ConfigWaveform", "offset with the peak at the largest voltage", OK, Synthesis, {.i = 3, .d = TOP_OFFSET}},
    {"Vexlo_ConfigWaveform", "offset an ulp above it", INV, Synthesis, {.i = 3, .d = Above(TOP_OFFSET)}},
    {"Vexlo_ConfigWaveform", "offset NaN", INV, Synthesis, {.i = 3, .d = NaN}},
    {"Vexlo_ConfigWaveform", "offset +inf", INV, Synthesis, {.i = 3, .d = INF}},
    {"Vexlo_ConfigWaveform", "offset -inf", INV, Synthesis, {.i = 3, .d = -INF}},
    {"Vexlo_ConfigWaveform", "phase at its lowest", OK, Synthesis, {.i = 4, .d = -360.00000001}},
    {"Vexlo_ConfigWaveform", "phase at its highest", OK, Synthesis, {.i = 4, .d = 360.00000001}},
    {"Vexlo_ConfigWaveform", "phase an ulp below", INV, Synthesis, {.i = 4, .d = Below(-360.00000001)}},
    {"Vexlo_ConfigWaveform", "phase an ulp above", INV, Synthesis, {.i = 4, .d = Above(360.00000001)}},
    {"Vexlo_ConfigWaveform", "phase NaN", INV, Synthesis, {.i = 4, .d = NaN}},
    {"Vexlo_ConfigWaveform", "phase +inf", INV, Synthesis, {.i = 4, .d = INF}},
    {"Vexlo_ConfigWaveform", "phase -inf", INV, Synthesis, {.i = 4, .d = -INF}},
    {"Vexlo_ConfigWaveform", "duty cycle at its lowest", OK, Synthesis, {.i = 5, .d = 19.99999999}},
    {"Vexlo_ConfigWaveform", "duty cycle at its highest", OK, Synthesis, {.i = 5, .d = 80.00000001}},
    {"Vexlo_ConfigWaveform", "duty cycle an ulp below", INV, Synthesis, {.i = 5, .d = Below(19.99999999)}},
    {"Vexlo_ConfigWaveform", "duty cycle an ulp above", INV, Synthesis, {.i = 5, .d = Above(80.00000001)}},
    {"Vexlo_ConfigWaveform", "duty cycle NaN", INV, Synthesis, {.i = 5, .d = NaN}},
    {"Vexlo_ConfigWaveform", "duty cycle +inf", INV, Synthesis, {.i = 5, .d = INF}},
    {"Vexlo_ConfigWaveform", "duty cycle -inf", INV, Synthesis, {.i = 5, .d = -INF}},

    // ---- triggers, clocks and digital I/O ----
    // channel i, source mask j, flag d
    {"Vexlo_ConfigTrigSource", "null session", INV, TrigSource, {.i = 1, .j = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigTrigSource", "mask 0", INV, TrigSource, {.i = 1, .j = 0}},
    {"Vexlo_ConfigTrigSource", "mask 1", OK, TrigSource, {.i = 1, .j = 1}},
    {"Vexlo_ConfigTrigSource", "mask 0x7FF", OK, TrigSource, {.i = 16, .j = 0x7FF, .d = 1}},
    {"Vexlo_ConfigTrigSource", "mask 0x800", INV, TrigSource, {.i = 1, .j = 0x800}},
    {"Vexlo_ConfigTrigSource", "mask 0xFFFF", INV, TrigSource, {.i = 1, .j = 0xFFFF}},
    {"Vexlo_ConfigTrigSource", "flag 2", INV, TrigSource, {.i = 1, .j = 1, .d = 2}},
    {"Vexlo_ConfigTrigSource", "channel 0", INV, TrigSource, {.i = 0, .j = 1}},
    {"Vexlo_ConfigTrigSource", "channel 17", INV, TrigSource, {.i = 17, .j = 1}},
    {"Vexlo_QueryTrigSource", "null session", INV, QueryTrigSource, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryTrigSource", "null mask", INV, QueryTrigSource, {.i = 1, .null = 1}},
    {"Vexlo_QueryTrigSource", "null flag", INV, QueryTrigSource, {.i = 1, .null = 2}},
    {"Vexlo_QueryTrigSource", "channel 0", INV, QueryTrigSource, {.i = 0}},
    {"Vexlo_QueryTrigSource", "channel 17", INV, QueryTrigSource, {.i = 17}},
    {"Vexlo_QueryTrigSource", "channel 16", OK, QueryTrigSource, {.i = 16}},
    // line i, direction j
    {"Vexlo_ConfigPxiTriggers", "null session", INV, PxiTriggers, {.i = 0, .null = NULL_SESSION}},
    {"Vexlo_ConfigPxiTriggers", "line 0 input", OK, PxiTriggers, {.i = 0, .j = 0}},
    {"Vexlo_ConfigPxiTriggers", "line 8 second driven mode", OK, PxiTriggers, {.i = 8, .j = 2}},
    {"Vexlo_ConfigPxiTriggers", "line 9", INV, PxiTriggers, {.i = 9, .j = 0}},
    {"Vexlo_ConfigPxiTriggers", "line 9 driven", INV, PxiTriggers, {.i = 9, .j = 1}},
    {"Vexlo_ConfigPxiTriggers", "line 65535", INV, PxiTriggers, {.i = 0xFFFF, .j = 0}},
    {"Vexlo_ConfigPxiTriggers", "direction 3", INV, PxiTriggers, {.i = 2, .j = 3}},
    {"Vexlo_ConfigPxiTriggers", "direction 65535", INV, PxiTriggers, {.i = 2, .j = 0xFFFF}},
    {"Vexlo_QueryPxiTriggers", "null session", INV, QueryPxiTriggers, {.i = 0, .null = NULL_SESSION}},
    {"Vexlo_QueryPxiTriggers", "null out-pointer", INV, QueryPxiTriggers, {.i = 0, .null = 1}},
    {"Vexlo_QueryPxiTriggers", "line 8", OK, QueryPxiTriggers, {.i = 8}},
    {"Vexlo_QueryPxiTriggers", "line 9", INV, QueryPxiTriggers, {.i = 9}},
    // sample clock i, source j
    {"Vexlo_ConfigSampleClockSource", "null session", INV, SampleClock, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigSampleClockSource", "clock 0", INV, SampleClock, {.i = 0, .j = 0}},
    {"Vexlo_ConfigSampleClockSource", "clock 1", OK, SampleClock, {.i = 1, .j = 0}},
    {"Vexlo_ConfigSampleClockSource", "clock 4", OK, SampleClock, {.i = 4, .j = 29}},
    {"Vexlo_ConfigSampleClockSource", "clock 5", INV, SampleClock, {.i = 5, .j = 0}},
    {"Vexlo_ConfigSampleClockSource", "source 10", OK, SampleClock, {.i = 2, .j = 10}},
    {"Vexlo_ConfigSampleClockSource", "source 20", OK, SampleClock, {.i = 2, .j = 20}},
    {"Vexlo_ConfigSampleClockSource", "source 27", OK, SampleClock, {.i = 2, .j = 27}},
    {"Vexlo_ConfigSampleClockSource", "source 1", INV, SampleClock, {.i = 2, .j = 1}},
    {"Vexlo_ConfigSampleClockSource", "source 9", INV, SampleClock, {.i = 2, .j = 9}},
    {"Vexlo_ConfigSampleClockSource", "source 11", INV, SampleClock, {.i = 2, .j = 11}},
    {"Vexlo_ConfigSampleClockSource", "source 19", INV, SampleClock, {.i = 2, .j = 19}},
    {"Vexlo_ConfigSampleClockSource", "source 28", INV, SampleClock, {.i = 2, .j = 28}},
    {"Vexlo_ConfigSampleClockSource", "source 30", INV, SampleClock, {.i = 2, .j = 30}},
    {"Vexlo_ConfigSampleClockSource", "source 65535", INV, SampleClock, {.i = 2, .j = 0xFFFF}},
    {"Vexlo_QuerySampleClockSource", "null session", INV, QuerySampleClock, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QuerySampleClockSource", "null out-pointer", INV, QuerySampleClock, {.i = 1, .null = 1}},
    {"Vexlo_QuerySampleClockSource", "clock 0", INV, QuerySampleClock, {.i = 0}},
    {"Vexlo_QuerySampleClockSource", "clock 4", OK, QuerySampleClock, {.i = 4}},
    {"Vexlo_QuerySampleClockSource", "clock 5", INV, QuerySampleClock, {.i = 5}},
    {"Vexlo_InitiateTrigger", "null session", INV, Initiate, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_InitiateTrigger", "channel 0", INV, Initiate, {.i = 0}},
    {"Vexlo_InitiateTrigger", "channel 1", OK, Initiate, {.i = 1}},
    {"Vexlo_InitiateTrigger", "channel 16", OK, Initiate, {.i = 16}},
    {"Vexlo_InitiateTrigger", "channel 17", INV, Initiate, {.i = 17}},
    {"Vexlo_AbortTrigger", "null session", INV, Abort, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_AbortTrigger", "channel 0", INV, Abort, {.i = 0}},
    {"Vexlo_AbortTrigger", "channel 16", OK, Abort, {.i = 16}},
    {"Vexlo_AbortTrigger", "channel 17", INV, Abort, {.i = 17}},
    {"Vexlo_ForceTrigger", "null session", INV, Force, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ForceTrigger", "mask 0", INV, Force, {.i = 0}},
    {"Vexlo_ForceTrigger", "mask 1", OK, Force, {.i = 1}},
    {"Vexlo_ForceTrigger", "mask 3", OK, Force, {.i = 3}},
    {"Vexlo_ForceTrigger", "mask 4", INV, Force, {.i = 4}},
    {"Vexlo_ForceTrigger", "mask 65535", INV, Force, {.i = 0xFFFF}},
    {"Vexlo_ConfigClkSource", "null session", INV, ClkSource, {.i = 0, .null = NULL_SESSION}},
    {"Vexlo_ConfigClkSource", "source 3 with a null session: checked first", INV, ClkSource,
     {.i = 3, .null = NULL_SESSION}},
    {"Vexlo_ConfigClkSource", "source 0", OK, ClkSource, {.i = 0}},
    {"Vexlo_ConfigClkSource", "source 2", OK, ClkSource, {.i = 2}},
    {"Vexlo_ConfigClkSource", "source 3", INV, ClkSource, {.i = 3}},
    {"Vexlo_ConfigClkSource", "source 65535", INV, ClkSource, {.i = 0xFFFF}},
    {"Vexlo_QuerySystemClockSource", "null session", INV, QueryClkSource, {.null = NULL_SESSION}},
    {"Vexlo_QuerySystemClockSource", "null out-pointer", INV, QueryClkSource, {.null = 1}},
    {"Vexlo_ConfigFrontClkIO", "null session", INV, FrontClk, {.null = NULL_SESSION}},
    {"Vexlo_ConfigFrontClkIO", "state 1", OK, FrontClk, {.i = 1}},
    {"Vexlo_ConfigFrontClkIO", "state 2", INV, FrontClk, {.i = 2}},
    {"Vexlo_ConfigFrontClkIO", "state 65535", INV, FrontClk, {.i = 0xFFFF}},
    {"Vexlo_QueryFrontClkIO", "null session", INV, QueryFrontClk, {.null = NULL_SESSION}},
    {"Vexlo_QueryFrontClkIO", "null out-pointer", INV, QueryFrontClk, {.null = 1}},
    // port i, direction j
    {"Vexlo_ConfigDigitalIODirection", "null session", INV, DioDirection, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigDigitalIODirection", "port 0", INV, DioDirection, {.i = 0}},
    {"Vexlo_ConfigDigitalIODirection", "port 1 output", OK, DioDirection, {.i = 1, .j = 1}},
    {"Vexlo_ConfigDigitalIODirection", "port 2 input", OK, DioDirection, {.i = 2, .j = 0}},
    {"Vexlo_ConfigDigitalIODirection", "port 3", INV, DioDirection, {.i = 3}},
    {"Vexlo_ConfigDigitalIODirection", "direction 2", INV, DioDirection, {.i = 1, .j = 2}},
    {"Vexlo_ConfigDigitalIODirection", "direction 65535", INV, DioDirection, {.i = 1, .j = 0xFFFF}},
    {"Vexlo_QueryDigitalIODirection", "null session", INV, QueryDioDirection, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDigitalIODirection", "null out-pointer", INV, QueryDioDirection, {.i = 1, .null = 1}},
    {"Vexlo_QueryDigitalIODirection", "port 0", INV, QueryDioDirection, {.i = 0}},
    {"Vexlo_QueryDigitalIODirection", "port 2", OK, QueryDioDirection, {.i = 2}},
    {"Vexlo_QueryDigitalIODirection", "port 3", INV, QueryDioDirection, {.i = 3}},
    // port i, line 1 j
    {"Vexlo_ConfigDigitalIOLines", "null session", INV, DioLines, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigDigitalIOLines", "null lines", INV, DioLines, {.i = 1, .null = 1}},
    {"Vexlo_ConfigDigitalIOLines", "port 0", INV, DioLines, {.i = 0}},
    {"Vexlo_ConfigDigitalIOLines", "port 1, a line 65535", OK, DioLines, {.i = 1, .j = 0xFFFF}},
    {"Vexlo_ConfigDigitalIOLines", "port 2", OK, DioLines, {.i = 2, .j = 1}},
    {"Vexlo_ConfigDigitalIOLines", "port 3", INV, DioLines, {.i = 3}},
    {"Vexlo_QueryDigitalIOLines", "null session", INV, QueryDioLines, {.i = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDigitalIOLines", "null lines", INV, QueryDioLines, {.i = 1, .null = 1}},
    {"Vexlo_QueryDigitalIOLines", "port 0", INV, QueryDioLines, {.i = 0}},
    {"Vexlo_QueryDigitalIOLines", "port 2, four elements exactly", OK, QueryDioLines, {.i = 2}},
    {"Vexlo_QueryDigitalIOLines", "port 3", INV, QueryDioLines, {.i = 3}},

    // ---- maintenance ----
    {"Vexlo_Reset", "null session", INV, Reset, {.null = NULL_SESSION}},
    {"Vexlo_PerformSelfTest", "null session", INV, SelfTest, {.null = NULL_SESSION}},
    {"Vexlo_PerformSelfTest", "null result", INV, SelfTest, {.null = 1}},
    {"Vexlo_PerformExtendedSelfTest", "null session", INV, ExtendedSelfTest, {.null = NULL_SESSION}},
    {"Vexlo_PerformExtendedSelfTest", "null result", INV, ExtendedSelfTest, {.null = 1}},
};

std::vector<std::string> ExportsWithRows() {
    std::vector<std::string> names;
    for (const Row& r : kRows) {
        if (names.empty() || names.back() != r.exportName) names.emplace_back(r.exportName);
    }
    return names;
}

// The writes of the row's call that took effect in the trace: none for a refusal, except the one documented.
TEST_P(BadInputTest, EveryRowEndsAsItsTableSays) {
    unsigned rows = 0;
    for (const Row& r : kRows) {
        if (GetParam() != r.exportName) continue;
        ++rows;
        SCOPED_TRACE(r.name);
        Restore();
        Trace().Clear();
        EXPECT_EQ(r.call(*this, r.args), r.want);
        if (r.want == VI_SUCCESS) continue;
        for (const sim::Access& a : Trace().Calls(Op::Out32)) {
            const bool documented = r.documentedWrite != nullptr && a.name != nullptr && r.documentedWrite == std::string(a.name);
            EXPECT_TRUE(documented) << "a refused call wrote " << sim::Describe(a);
        }
    }
    EXPECT_GT(rows, 0u);
    std::printf("bad input %s: %u rows\n", GetParam().c_str(), rows);
}

INSTANTIATE_TEST_SUITE_P(Exports, BadInputTest, ::testing::ValuesIn(ExportsWithRows()),
                         [](const auto& p) { return p.param; });

TEST(BadInputCoverage, EveryExportHasRowsAndEverySessionExportANullSession) {
    std::set<std::string> exports;
    std::set<std::string> nullSession;
    for (const Row& r : kRows) {
        exports.insert(r.exportName);
        if (r.args.null == NULL_SESSION) nullSession.insert(r.exportName);
    }
    for (const std::string& name : ExportNames()) {
        EXPECT_EQ(exports.count(name), 1u) << name << " has no rows";
        const bool takesSession = name != "Vexlo_OpenDefaultRM" && name != "Vexlo_CloseDefaultRM" && name != "Vexlo_Open";
        if (takesSession) {
            EXPECT_EQ(nullSession.count(name), 1u) << name << " has no null-session row";
        }
    }
    std::printf("bad input: %zu rows over %zu exports\n", std::size(kRows), exports.size());
}

// The public header's contract of each export names every status its refusals give (a null session is refused
// by the entry checks, which the contracts name).
TEST(BadInputCoverage, EveryRefusalStatusIsInTheExportsContract) {
    for (const Row& r : kRows) {
        if (r.want == VI_SUCCESS) continue;
        const std::string contract = ExportContract(r.exportName);
        if (r.args.null == NULL_SESSION) {
            EXPECT_NE(contract.find("entry checks"), std::string::npos) << r.exportName << ": no entry checks";
            continue;
        }
        // A status of VISA's own that the driver passes on and the table lacks is named by its value.
        const char* name = vexlo_status_name(r.want);
        char hex[16];
        static_cast<void>(std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r.want)));
        const std::string status = name != nullptr ? name : hex;
        EXPECT_NE(contract.find(status), std::string::npos)
            << r.exportName << " (" << r.name << "): its contract does not name " << status;
    }
}

}  // namespace
}  // namespace vexlo::test
