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
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

// The status an accepted row wants. The tests compare with this exact value, so a row that wants a
// VISA warning, though a warning is no error, still goes through the checks made on refusals.
constexpr ViStatus OK = VI_SUCCESS;
// The status most refusals want. A row that expects another error, such as VI_ERROR_FILE_IO for a
// file that opens but does not fit, spells it out, so the table also pins down which kind of
// refusal a caller sees.
constexpr ViStatus INV = VI_ERROR_INV_PARAMETER;
// NaN compares false with every bound, so a check written as "below the low end or above the high
// end" would let it through. The NaN rows hold each real argument to a check that refuses it as
// well.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Serves both as a bad argument and as the direction in which Above and Below step.
constexpr double INF = std::numeric_limits<double>::infinity();
// Gains of 1 and offsets of 0, the same neutral values CalCoefficients passes for the elements a
// row leaves alone. Restore fills the session's calibration records with it.
constexpr CalibrationRecord NOMINAL{1.0, 0.0, 1.0, 0.0, 0, 0};

// The next double up. The step depends on the size of x: from 30.0 it is 2^-48, about 3.6e-15, and
// from 0.0 it is the smallest subnormal, about 4.9e-324. A bound and its Above are adjacent, so a
// pair of rows places the limit exactly.
double Above(double x) { return std::nextafter(x, INF); }
// The next double down. Below(0.0) is about -4.9e-324, a real negative number and not -0.0, which
// is why the "an ulp below 0 V" row wants a refusal while the "-0 V" row wants success.
double Below(double x) { return std::nextafter(x, -INF); }

// Negative, so that it cannot meet an index given to P, which counts pointer arguments from 1, nor
// the 0 that means no argument is null.
constexpr int NULL_SESSION = -1;

// The arguments of a row, by the names of the exports' parameters; each export's call reads the ones it has and
// leaves the others at their defaults. Integers are wide, so that a row can pass a value outside the parameter's
// type and the call narrows it as a C caller's conversion would. Rows name them in this order.
struct Args {
    // Only Open replaces 0 by the fixture's session. CloseRM passes the number as it stands, which
    // is how its "session 0" row reaches the driver with a real 0.
    std::int64_t rm = 0;          // a resource manager session (0: the fixture's)
    // Open passes the one number twice, narrowed to each parameter's own type, so 0xFFFFFFFF puts
    // both at their largest in a single row.
    std::int64_t accessMode = 0;  // Vexlo_Open's access mode and time-out
    // The default 0 is itself out of range. A row of an export that takes a channel has to name a
    // valid one whenever it tests something else, or the refusal could come from the channel.
    std::int64_t channel = 0;
    std::int64_t port = 0;
    std::int64_t line = 0;        // PXI trigger line
    std::int64_t clock = 0;       // sample clock
    // 0 leaves the valid square untouched. With any value but 7 the row's channel is ignored, and
    // with any value but 6 its shape is.
    std::int64_t replaced = 0;    // Vexlo_ConfigWaveform: the argument the row replaces (see Synthesis)
    // The default 0 is a valid function, as the default mode is a valid mode: the "channel 16, DC,
    // voltage" row sets neither and wants success.
    std::int64_t function = 0;
    std::int64_t mode = 0;        // output mode
    std::int64_t state = 0;       // relay or front clock state
    std::int64_t sources = 0;     // trigger source mask
    std::int64_t flag = 0;        // trigger flag
    std::int64_t direction = 0;
    std::int64_t source = 0;      // clock source
    // Kept apart from sources because the two masks have different ranges: 1 to 3 here, 1 to 0x7FF
    // for a channel's trigger sources.
    std::int64_t strobe = 0;      // Vexlo_ForceTrigger's sources
    // Read by SetData and by FromFile, where it is the number of values asked of the file. Being
    // 64 bits wide it holds 0xFFFFFFFF without a sign change before the call narrows it.
    std::int64_t count = 0;       // samples
    // The default 0.0 lies in range, so rows about the count or the channel need not set it.
    double sample = 0.0;          // the first sample
    // DcLevel and SetData then switch the channel to current through SelectCurrent before they
    // call the driver, so the value is judged against the current limits.
    bool current = false;         // the channel drives current
    double level = 0.0;
    std::int64_t playbackMode = 0;
    std::int64_t repeat = 0;      // playback repeat count
    double period = 0.0;          // sample period, microseconds
    // The default 0 matches no array, so the null rows pass neutral values in each array that is
    // not null.
    std::int64_t array = 0;       // Vexlo_WriteCalCoefficients: the array that holds value (1 vGain, 2 vOffset,
    double value = 0.0;           // 3 iGain, 4 iOffset); Vexlo_ConfigWaveform: the replaced real argument
    std::int64_t shape = 0;
    std::int64_t lineLevel = 0;   // digital I/O line 1
    // A null path wins over this choice, and this choice wins over text.
    int imageFile = 0;            // Vexlo_WriteFpgaBits: 1 a short image, 2 an oversize one, 0 the row's text
    bool serialText = false;      // Vexlo_ConfigBoardInformation: the text is the serial number
    // The default 0 means that nothing is null. One number can name one argument only, so a row
    // tests one null at a time.
    int null = 0;  // the pointer argument passed as null: 1 the first after the session, NULL_SESSION the session
    // Not owned. The rows outlive any temporary, so this must point at a literal or at one of the
    // OVERLONG strings defined before the table, and it must end in a NUL even when unterminated
    // is set, since its length is taken with strlen.
    const char* text = nullptr;
    // Affects only the copy made by BadInputTest::Text, which then ends on its last character
    // right at the guard page.
    bool unterminated = false;  // text in a block of its length, without a NUL
};

// A row's arguments as gtest and failure messages show them: the ones it sets.
void PrintTo(const Args& a, std::ostream* os) {
    // A default-made Args is the yardstick for what a row sets, so the defaults are written once,
    // in the struct. A field set to its own default, such as channel 0, is not printed; the row's
    // name has to tell that.
    const Args none;
    const char* sep = "";
    // Both parameters are auto, so one lambda serves the integer, real and bool fields. A NaN is
    // printed, since it is unequal to its default 0.0; -0.0 is not, since it compares equal to it.
    auto put = [&](const char* name, auto value, auto unset) {
        if (value == unset) return;
        *os << sep << name << " " << value;
        // Empty until the first field is printed, so the list has no leading comma and a row that
        // sets nothing prints nothing.
        sep = ", ";
    };
    put("rm", a.rm, none.rm);
    put("access mode", a.accessMode, none.accessMode);
    put("channel", a.channel, none.channel);
    put("port", a.port, none.port);
    put("line", a.line, none.line);
    put("clock", a.clock, none.clock);
    put("replaced argument", a.replaced, none.replaced);
    put("function", a.function, none.function);
    put("mode", a.mode, none.mode);
    put("state", a.state, none.state);
    put("sources", a.sources, none.sources);
    put("flag", a.flag, none.flag);
    put("direction", a.direction, none.direction);
    put("source", a.source, none.source);
    put("strobe", a.strobe, none.strobe);
    put("count", a.count, none.count);
    put("first sample", a.sample, none.sample);
    put("current", a.current, none.current);
    put("level", a.level, none.level);
    put("playback mode", a.playbackMode, none.playbackMode);
    put("repeat", a.repeat, none.repeat);
    put("period", a.period, none.period);
    put("array", a.array, none.array);
    put("value", a.value, none.value);
    put("shape", a.shape, none.shape);
    put("line 1", a.lineLevel, none.lineLevel);
    put("image file", a.imageFile, none.imageFile);
    put("serial number text", a.serialText, none.serialText);
    put("null argument", a.null, none.null);
    // Shows the length and not the characters, so a path of 5005 characters does not flood the
    // failure message. The strlen is sound for an unterminated row too, because it reads the row's
    // own text and not the guarded copy.
    if (a.text != nullptr) {
        *os << sep << "text of " << std::strlen(a.text) << " characters" << (a.unterminated ? ", unterminated" : "");
    }
}

// Bytes followed by a page that may not be touched.
class GuardedBlock {
public:
    // Maps whole pages for the data and one more behind them, then places the data flush against
    // that last page. With 4096-byte pages and 21 bytes the mapping is 8192 bytes, the guard
    // starts at 4096 and the data at 4075, so byte 21 is the first that faults. Only the end is
    // guarded this way: in front of the data lies the unused rest of its page. The contents start
    // as zeros, as both systems hand out fresh pages.
    explicit GuardedBlock(std::size_t bytes) {
#ifdef _WIN32
        // Windows protects memory by whole pages of a size known only at run time, so the size is
        // asked for and not assumed.
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const auto page = static_cast<std::size_t>(info.dwPageSize);
        // Rounds the bytes up to whole pages and adds the guard page. A size that is already a
        // multiple is not rounded further: 4096 bytes need 4096 plus 4096.
        pages_ = (bytes + page - 1) / page * page + page;
        void* p = VirtualAlloc(nullptr, pages_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p == nullptr) throw std::bad_alloc();
        base_ = static_cast<char*>(p);
        DWORD old = 0;
        // Takes all access from the last page. VirtualProtect fails without a place to store the
        // old protection, so old is passed although nothing reads it.
        static_cast<void>(VirtualProtect(base_ + pages_ - page, page, PAGE_NOACCESS, &old));
#else
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // The same sum as on Windows: 32 bytes with 4096-byte pages give 4096 for the data and
        // 4096 for the guard. pages_ counts bytes, not pages, and munmap needs it again.
        pages_ = (bytes + page - 1) / page * page + page;
        // Private and anonymous, so no file stands behind the pages. Failure is reported as
        // MAP_FAILED, which is not a null pointer, hence the different test from the Windows
        // branch.
        void* p = ::mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(p);
        // mprotect works on page boundaries. base_ is aligned to one and pages_ is a multiple of
        // the page size, so the start of the last page qualifies.
        static_cast<void>(::mprotect(base_ + pages_ - page, page, PROT_NONE));
#endif
        // The end of the data is fixed and the start follows from it, so data_ is in general not
        // on a page boundary. With zero bytes it would be the guard page itself.
        data_ = base_ + pages_ - page - bytes;
    }
    // Frees by base_ and not by data_: both systems must be given the mapping as it was made, and
    // data_ points somewhere inside it.
    ~GuardedBlock() {
#ifdef _WIN32
        // MEM_RELEASE demands a size of 0 and the address VirtualAlloc returned; it gives back the
        // whole reservation, guard page included.
        static_cast<void>(VirtualFree(base_, 0, MEM_RELEASE));
#else
        // Covers the guard page too; leaving it out would leak one page for each block made.
        static_cast<void>(::munmap(base_, pages_));
#endif
    }
    // The object owns its mapping, so a copy would release the same pages a second time. This also
    // rules out moving, which the containers that hold blocks must respect.
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    [[nodiscard]] char* Data() const { return data_; }

private:
    // Start of the mapping, kept for the release.
    char* base_ = nullptr;
    // First byte handed to the caller, somewhere in the accessible pages.
    char* data_ = nullptr;
    // Length of the whole mapping in bytes, guard page included.
    std::size_t pages_ = 0;
};

// Declared ahead because Call takes the fixture by reference and the call functions are plain
// functions, not members. A plain function pointer lets ordinary functions and instances of the
// TextQuery template stand in the same column of the table.
class BadInputTest;
using Call = ViStatus (*)(BadInputTest&, const Args&);

// One call and its expected end. The test hands args to call, compares the status with want and,
// unless want is VI_SUCCESS, goes through the trace for register writes. The coverage tests read
// the same rows as data, without calling anything.
struct Row {
    // Selects the row for the test of that name, so it has to match the function that call really
    // uses; nothing ties the two together but the table. It also becomes part of the gtest name
    // and therefore may hold only letters, digits and underscores.
    const char* exportName;
    // Shown in failure messages only, in front of the printed arguments. It should name the bound
    // or the fault, above all where the tested value equals its default and is not printed.
    const char* name;
    // Compared for equality, so a different error code fails the row as surely as a success would.
    ViStatus want;
    Call call;
    Args args;
    // Matched as text against the register name in the trace, with its channel number, such as
    // "CH_WAVE_LENGTH[1]". A row that moves to another channel has to change this too. It permits
    // the write but does not demand it.
    const char* documentedWrite = nullptr;  // the one register a refusal is documented to write first
};

// The parameter is an export's name: gtest makes a fresh fixture, and with it a newly opened
// session, for each export, and the test body then runs that export's rows one after the other on
// it. The public members are what the call functions need to turn a row into arguments: a session
// or null, a pointer or null, and guarded memory.
class BadInputTest : public SimTest, public ::testing::WithParamInterface<std::string> {
public:
    using SimTest::Module;

    // Records the registers after the open, so the snapshot includes whatever the open itself
    // wrote. Taken earlier, it would put the rows back to a state the session was never in.
    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        // A fatal failure in SetUp makes gtest skip the test body, so no row runs with a null
        // session where it expects a real one.
        ASSERT_NE(session_, nullptr);
        // Walks the 0x1000 bytes of BAR0 in steps of one 32-bit register, 1024 offsets in all.
        for (ViBusAddress offset = 0; offset < 0x1000; offset += 4) {
            // Offsets without a register have no name and are left out, so Restore does not poke
            // them. With the registers listed in register_table_test.cpp that leaves 235 pairs.
            if (Module().RegisterName(offset) != nullptr) registers_.emplace_back(offset, Module().Peek(offset));
        }
    }

    // Every row starts from the registers as the open left them and nominal calibration records.
    void Restore() {
        // Pokes the module directly and not through the driver, so putting the state back does not
        // depend on the exports under test.
        for (const auto& [offset, value] : registers_) Module().Poke(offset, value);
        // An accepted row may leave other coefficients in the session. They are reset here so that
        // the next row's levels are not converted with them.
        session_->calRecords.fill(NOMINAL);
        // Unmaps the previous row's blocks. Any pointer from Block, Text or Sixteen is dead from
        // here on, so a call function must get its blocks anew for each row. The temporary files
        // stay, as they do not change.
        blocks_.clear();
    }

    // The session argument of each call function that has one. Any other value of null, 0
    // included, yields the real session.
    [[nodiscard]] ModuleSession* S(const Args& a) const { return a.null == NULL_SESSION ? nullptr : session_; }
    template <class T>
    [[nodiscard]] T* P(const Args& a, int index, T* p) const {
        // Swaps the pointer for null when the row names this argument. The index is the argument's
        // place among the pointers after the session, not among all parameters: in QueryPlayback
        // the period is 3 although the channel comes before it.
        return a.null == index ? nullptr : p;
    }
    // Hands out the fixture's resource manager session, which Open uses when its row names none.
    [[nodiscard]] ViSession Rm() const { return rm_; }

    // A block of exactly n elements that ends where an inaccessible page begins, alive until the next row: a
    // read or write beyond it faults at once, with the sanitizers or without (a read inside the C library, which
    // the sanitizers do not see, among them).
    template <class T>
    [[nodiscard]] T* Block(std::size_t n) {
        // The size is a multiple of sizeof(T) and the end lies on a page boundary, so the start is
        // aligned for T as well. The elements are raw zeroed memory, which suits the number types
        // used here and no type that needs a constructor.
        blocks_.emplace_back(n * sizeof(T));
        // The pointer stays good while further blocks are added, as CalCoefficients needs when it
        // takes four in a row: each block keeps its own mapping.
        return reinterpret_cast<T*>(blocks_.back().Data());
    }
    // The row's text: with its NUL, or in a block of its length without one.
    [[nodiscard]] const char* Text(const Args& a) {
        // A row without text yields null. A call function that has a valid default must therefore
        // test a.text first, as Open and FromFile do.
        if (a.text == nullptr) return nullptr;
        // For "2024031" the block has 8 bytes, the last of them the NUL. For "20240301" with
        // unterminated set it also has 8, all digits, and a ninth read faults.
        const std::size_t n = std::strlen(a.text) + (a.unterminated ? 0 : 1);
        char* block = Block<char>(n);
        // Copies exactly the block's size, so with unterminated set the NUL is what is left
        // behind.
        std::memcpy(block, a.text, n);
        return block;
    }
    // Sixteen values of a per-channel array, with element 5 (channel 6) the row's value.
    template <class T>
    [[nodiscard]] T* Sixteen(T neutral, T value) {
        // The block holds the channels' elements and nothing more, so an export that reads a
        // seventeenth faults.
        T* block = Block<T>(VEXLO_CHANNEL_COUNT);
        for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) block[k] = neutral;
        // An element in the middle: a check that looked only at the first or the last value would
        // miss it, and the row would fail.
        block[5] = value;
        return block;
    }

    // Files the rows name.
    [[nodiscard]] const char* OneValueFile() { return File(one_, "7.5", "one value"); }
    // 716,799 bytes, one below 700 KiB (716,800). The file opens and can be read, so the row wants
    // VI_ERROR_FILE_IO, while a path that cannot be opened gives VI_ERROR_INV_PARAMETER.
    [[nodiscard]] const char* ShortImage() { return File(short_, std::string(716'799, '\x11'), "short image"); }
    // 0x100000 bytes is 1 MiB, the other end of the accepted sizes: the row wants a refusal for
    // this size too.
    [[nodiscard]] const char* OversizeImage() { return File(oversize_, std::string(0x100000, '\x22'), "big image"); }

    // Puts a channel into current mode without calling the driver, so that the level and waveform
    // rows do not depend on Vexlo_ConfigOutputFunction. Refused rows that use it name no write to
    // this register as documented, so the poke must not appear as an Out32 in the trace. The
    // channel must be at least 1, since 1 is subtracted from an unsigned number.
    void SelectCurrent(unsigned channel) {
        // Channels count from 1 and their register blocks from 0. With the documented base 0x100
        // and stride 0x40, channel 2 has its control register at 0x100 + 0x40 * 1 = 0x140.
        const ViBusAddress control = reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE + reg::CHANNEL_BLOCK_STRIDE * (channel - 1)).offset;
        // Starts from the register's present value, so the channel's other settings stay as
        // Restore left them. The next Restore takes the mode back.
        Module().Poke(control, reg::ch_control::CURRENT_OUTPUT.Set(Module().Peek(control)));
    }

private:
    // Writes the file on first use and returns the same path afterwards, so an export that never
    // asks for the big images does not pay for them. The path belongs to the TempFile in the
    // optional, which lives as long as the fixture. The contents count only on the first call for
    // a given member.
    const char* File(std::optional<TempFile>& f, const std::string& contents, const char* tag) {
        if (!f) f.emplace(contents, tag);
        return f->Path();
    }

    // Offset and value of each named BAR0 register as SetUp found them, in rising order of offset;
    // not changed afterwards.
    std::vector<std::pair<ViBusAddress, ViUInt32>> registers_;
    // A deque builds its elements in place and does not move them when it grows, which a
    // GuardedBlock, neither copyable nor movable, requires.
    std::deque<GuardedBlock> blocks_;
    // Empty until a row asks for the file; the same holds for the two images below.
    std::optional<TempFile> one_;
    std::optional<TempFile> short_;
    std::optional<TempFile> oversize_;
};

// 5005 characters, which is beyond the 4096 that Linux allows for a path. This string and the two
// below must be defined before kRows: the table stores their c_str() pointers while it is
// initialized, and objects of one file are initialized in the order they are written.
const std::string OVERLONG_PATH = "/tmp/" + std::string(5000, 'p');
// 64 characters against the 20 that the unterminated row fills. The row wants success, so a longer
// serial number is accepted and not refused.
const std::string OVERLONG_SERIAL(64, 'S');
// Begins like a real resource name and then runs on for 5000 colons, 5028 characters in all, so
// the parser gets well into the text before the length matters.
const std::string OVERLONG_NAME = "PXI0::CHASSIS1::SLOT2::INSTR" + std::string(5000, ':');

// ---- calls, one per export, reading their row's arguments ----

ViStatus OpenRM(BadInputTest& t, const Args& a) {
    // Stays 0 when the row passes null or the call fails, which is what the clean-up below tests.
    ViSession rm = 0;
    const ViStatus st = Vexlo_OpenDefaultRM(t.P(a, 1, &rm));
    // Closes the session of the accepted row, which nothing else would do. The row's status was
    // taken before, so the close cannot change it.
    if (st >= VI_SUCCESS && rm != 0) static_cast<void>(Vexlo_CloseDefaultRM(rm));
    return st;
}
// Passes the row's number unchanged, 0 included, and gives back whatever status the export
// returns. The fixture's own session is not involved, so these rows cannot close it.
ViStatus CloseRM(BadInputTest&, const Args& a) { return Vexlo_CloseDefaultRM(static_cast<ViSession>(a.rm)); }
// Opens a second session beside the fixture's, with one argument spoiled at a time. The rows that
// spoil nothing else fall back on the fixture's resource manager and the default resource name.
ViStatus Open(BadInputTest& t, const Args& a) {
    ModuleSession* s = nullptr;
    // Null comes first, then the row's text in a guarded block, then the valid name. An empty text
    // is not a null pointer, so the empty-name row does reach the driver with "". The cast is
    // there because VISA's ViRsrc is a pointer to non-const characters.
    const ViRsrc name = const_cast<ViRsrc>(a.null == 1 ? nullptr : a.text != nullptr ? t.Text(a) : sim::DEFAULT_RESOURCE);
    // The narrowing casts stand for the caller's conversion: 0xFFFFFFFF becomes the largest value
    // of each unsigned type.
    const ViStatus st = Vexlo_Open(static_cast<ViSession>(a.rm != 0 ? a.rm : t.Rm()), name,
                                   static_cast<ViAccessMode>(a.accessMode), static_cast<ViUInt32>(a.accessMode),
                                   t.P(a, 2, &s));
    // Only the accepted row gets here with a session; closing it keeps a second session from
    // staying open behind the fixture's.
    if (s != nullptr) static_cast<void>(Vexlo_Close(s));
    return st;
}
// Its row passes a null session. An accepted row would close the session that SetUp opened and
// that Restore still uses.
ViStatus Close(BadInputTest& t, const Args& a) { return Vexlo_Close(t.S(a)); }
// The handle goes to a local that is not looked at; the rows of this export test nulls only.
ViStatus InstrHandler(BadInputTest& t, const Args& a) {
    ViSession vi = 0;
    return Vexlo_QueryVisaInstrHandler(t.S(a), t.P(a, 1, &vi));
}
// Works like InstrHandler, with a 16-bit result.
ViStatus Slot(BadInputTest& t, const Args& a) {
    ViInt16 slot = 0;
    return Vexlo_QuerySlotNumber(t.S(a), t.P(a, 1, &slot));
}
// The export and its documented buffer size are template arguments, so five text queries share one
// body and each instance is still a plain Call. SIZE counts the NUL: 21 is 20 characters and the
// NUL, 9 is 8 and the NUL.
template <ViStatus (*QUERY)(ModuleSession*, ViChar*), std::size_t SIZE>
ViStatus TextQuery(BadInputTest& t, const Args& a) {
    // The buffer has exactly SIZE bytes before the guard page, so a query that writes one byte
    // more faults instead of going unnoticed. The block is made even when the row then passes null
    // in its place.
    return QUERY(t.S(a), t.P(a, 1, t.Block<ViChar>(SIZE)));
}
ViStatus ModuleStatus(BadInputTest& t, const Args& a) {
    ViUInt32 word = 0;
    return Vexlo_QueryModuleStatus(t.S(a), t.P(a, 1, &word));
}
// This export takes a signed 16-bit channel, unlike the other channel calls, so its rows include
// -1 and -32768 as well as 32767.
ViStatus ChannelStatus(BadInputTest& t, const Args& a) {
    ViInt32 status = 0;
    return Vexlo_QueryChannelStatus(t.S(a), static_cast<ViInt16>(a.channel), t.P(a, 1, &status));
}
// text: the board revision (or the serial number with serialText); the other one valid.
ViStatus BoardInformation(BadInputTest& t, const Args& a) {
    // Both texts start valid and at most one is spoiled, so a refusal can be put down to the
    // argument the row names.
    const char* serial = "SN-0001";
    const char* revision = "20240301";
    // The conditional picks which pointer to overwrite, not which value to use. Without a text
    // both defaults stay.
    if (a.text != nullptr) (a.serialText ? serial : revision) = t.Text(a);
    // The nulls are applied last, so they win over a text given in the same row.
    if (a.null == 1) serial = nullptr;
    if (a.null == 2) revision = nullptr;
    return Vexlo_ConfigBoardInformation(t.S(a), serial, revision);
}
// The null-session row still carries a valid date; without a text this call would pass a null date
// as well, and the refusal would prove nothing about the session.
ViStatus CalibrationDate(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigCalibrationDate(t.S(a), a.null == 1 ? nullptr : t.Text(a));
}
// The rows of this export all want a refusal, so the test never gets as far as programming an
// image. An accepted row would need a valid image and would change state that Restore does not put
// back.
ViStatus FpgaBits(BadInputTest& t, const Args& a) {
    // Tried in order: null, the short image, the oversize image, the row's text.
    const char* path = a.null == 1 ? nullptr : a.imageFile == 1 ? t.ShortImage() : a.imageFile == 2 ? t.OversizeImage() : t.Text(a);
    return Vexlo_WriteFpgaBits(t.S(a), path);
}
// array: which array holds the row's value (1 vGain, 2 vOffset, 3 iGain, 4 iOffset); channel 6 in each.
ViStatus CalCoefficients(BadInputTest& t, const Args& a) {
    // The pointers in the order of the export's parameters, so index k goes with null argument k +
    // 1 and with array number k + 1.
    ViReal64* v[4];
    for (int k = 0; k < 4; ++k) {
        // Gains sit at the even places and offsets at the odd ones, so the neutral value
        // alternates 1.0, 0.0, 1.0, 0.0.
        const double neutral = k % 2 == 0 ? 1.0 : 0.0;
        // With array 2 and value 0.6, k = 1 gives an array of zeros with 0.6 at element 5, and the
        // other three arrays hold neutral values throughout. The arrays are separate guarded
        // blocks, so running over the end of one cannot land in the next.
        v[k] = t.P(a, k + 1, t.Sixteen<ViReal64>(neutral, a.array == k + 1 ? a.value : neutral));
    }
    return Vexlo_WriteCalCoefficients(t.S(a), v[0], v[1], v[2], v[3]);
}
// A 0 for function and mode is valid, so each row sets only what it tests. Both are narrowed to 16
// bits, which the largest value used, 65535, just fits.
ViStatus OutputFunction(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigOutputFunction(t.S(a), static_cast<ViUInt16>(a.channel), static_cast<ViUInt16>(a.function),
                                      static_cast<ViUInt16>(a.mode));
}
// Two out-pointers, so there is a null row for each: an export that checked only the first would
// fail the row for the second.
ViStatus QueryOutputFunction(BadInputTest& t, const Args& a) {
    ViUInt16 function = 0;
    ViUInt16 mode = 0;
    return Vexlo_QueryOutputFunction(t.S(a), static_cast<ViUInt16>(a.channel), t.P(a, 1, &function), t.P(a, 2, &mode));
}
// The channel rows pass state 1 and the state rows channel 1, so only one of the two arguments is
// ever bad.
ViStatus Connect(BadInputTest& t, const Args& a) {
    return Vexlo_SingleChOutputConnect(t.S(a), static_cast<ViUInt16>(a.channel), static_cast<ViUInt16>(a.state));
}
// The state read back is not checked here; the status is the row's whole result.
ViStatus QueryConnect(BadInputTest& t, const Args& a) {
    ViUInt16 state = 0;
    return Vexlo_QuerySingleChOutputConnect(t.S(a), static_cast<ViUInt16>(a.channel), t.P(a, 1, &state));
}
// Element 6 (channel 6) is state, the others 0.
ViStatus MultiConnect(BadInputTest& t, const Args& a) {
    // A bad state sits behind five valid ones, and a refused call may not write any register. The
    // export can therefore pass only if it checks the states before it starts to switch.
    return Vexlo_MultiChOutputConnect(t.S(a), t.P(a, 1, t.Sixteen<ViUInt16>(0, static_cast<ViUInt16>(a.state))));
}
// The block holds exactly sixteen 16-bit elements, 32 bytes, so the accepted row proves that the
// query writes no more than that.
ViStatus QueryMultiConnect(BadInputTest& t, const Args& a) {
    return Vexlo_QueryMultiChOutputConnect(t.S(a), t.P(a, 1, t.Block<ViUInt16>(VEXLO_CHANNEL_COUNT)));
}
// The same argument is a voltage or a current depending on the channel's mode, so the mode is set
// first. Each current row uses channel 2, which SelectCurrent can address; it must not be called
// for a channel of 0.
ViStatus DcLevel(BadInputTest& t, const Args& a) {
    if (a.current) t.SelectCurrent(static_cast<unsigned>(a.channel));
    return Vexlo_ConfigureDcAmplitude(t.S(a), static_cast<ViUInt16>(a.channel), a.level);
}
// The query takes the channel as it is, in the mode Restore left it.
ViStatus QueryDcLevel(BadInputTest& t, const Args& a) {
    ViReal64 level = 0.0;
    return Vexlo_QueryDcAmplitude(t.S(a), static_cast<ViUInt16>(a.channel), t.P(a, 1, &level));
}
// count samples, the first of them sample and the rest 1.0 (0.01 when the channel drives current).
ViStatus SetData(BadInputTest& t, const Args& a) {
    // The flag decides two things: the channel's mode, set before the call, and the filler value
    // of the remaining samples.
    const bool current = a.current;
    if (current) t.SelectCurrent(static_cast<unsigned>(a.channel));
    // Narrowed before it is clamped, so the export and the block size below both follow from the
    // number a caller would really pass.
    const auto count = static_cast<ViUInt32>(a.count);
    // A refused count is never read up to: the block holds at most one value more than the largest count.
    const ViUInt32 held = std::clamp<ViUInt32>(count, 1, VEXLO_WAVEFORM_MAX_SAMPLES + 1);
    // At least one element, so that data[0] exists for count 0. For 0xFFFFFFFF the block is one
    // longer than the largest count, not 32 GiB, and an export that read on regardless would fault
    // at its end.
    ViReal64* data = t.Block<ViReal64>(held);
    // The filler has to be valid in the channel's mode, or the first sample would not be what
    // decides the row.
    for (ViUInt32 k = 0; k < held; ++k) data[k] = current ? 0.01 : 1.0;
    // Set after the fill. With a count of 1 it is the only sample.
    data[0] = a.sample;
    // The export gets the full count, not the clamped size of the block.
    return Vexlo_WaveformSetData(t.S(a), static_cast<ViUInt16>(a.channel), count, t.P(a, 1, data));
}
// Takes nothing but the channel, so the rows are its bounds and the null session.
ViStatus Delete(BadInputTest& t, const Args& a) { return Vexlo_WaveformDelete(t.S(a), static_cast<ViUInt16>(a.channel)); }
// The file of one value is the valid default. The "count 2" row uses it to ask for more values
// than the file has, which wants VI_ERROR_FILE_IO and not the status of a bad argument.
ViStatus FromFile(BadInputTest& t, const Args& a) {
    const char* path = a.null == 1 ? nullptr : a.text != nullptr ? t.Text(a) : t.OneValueFile();
    return Vexlo_WaveformCreateFromFile(t.S(a), static_cast<ViUInt16>(a.channel), path, static_cast<ViUInt32>(a.count));
}
// The repeat count must be valid even where continuous mode seems not to need it: a row with
// playbackMode 0 and repeat 0 wants a refusal, so the continuous rows pass 1.
ViStatus Playback(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigWaveformPlayback(t.S(a), static_cast<ViUInt16>(a.channel), static_cast<ViUInt16>(a.playbackMode),
                                        static_cast<ViUInt32>(a.repeat), a.period);
}
// Three out-pointers and three null rows; the period is real, so its local is a double.
ViStatus QueryPlayback(BadInputTest& t, const Args& a) {
    ViUInt16 mode = 0;
    ViUInt32 count = 0;
    ViReal64 period = 0.0;
    return Vexlo_QueryWaveformPlayback(t.S(a), static_cast<ViUInt16>(a.channel), t.P(a, 1, &mode), t.P(a, 2, &count),
                                       t.P(a, 3, &period));
}
// A square of 10 V peak to peak about 15 V at 1 kHz, phase 0, duty 50 % on channel 3, with one argument replaced:
// replaced names it (1 frequency, 2 amplitude, 3 offset, 4 phase, 5 duty cycle: value; 6 shape: shape; 7 channel:
// channel).
ViStatus Synthesis(BadInputTest& t, const Args& a) {
    // Element 0 is a filler, so that the numbers 1 to 5 of replaced index the array directly. The
    // offset of 15 with an amplitude of 10 spans 10 V to 20 V, well inside the range, so the valid
    // square stands clear of both limits.
    double v[6] = {0, 1000.0, 10.0, 15.0, 0.0, 50.0};
    // With replaced 3 and value 5.0 the square spans 0 V to 10 V and is accepted; one ulp less
    // puts the valley below 0 and is refused. Values 6 and 7 are excluded here because they are
    // not real arguments.
    if (a.replaced >= 1 && a.replaced <= 5) v[a.replaced] = a.value;
    // Shape has its own field because it is an integer.
    const auto shape = static_cast<ViUInt16>(a.replaced == 6 ? a.shape : VEXLO_SHAPE_SQUARE);
    // Channel 3 unless the row replaces it. A row that sets channel but not replaced 7 would
    // silently test channel 3.
    const auto channel = static_cast<ViUInt16>(a.replaced == 7 ? a.channel : 3);
    // Goes out in the order frequency, amplitude, offset, phase, duty cycle, the order in which
    // replaced numbers them.
    return Vexlo_ConfigWaveform(t.S(a), channel, shape, v[1], v[2], v[3], v[4], v[5]);
}
// The mask and the flag are separate arguments; the rows for one keep the other valid. The
// accepted 0x7FF has eleven bits set, and 0x800 is the first bit beyond them.
ViStatus TrigSource(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigTrigSource(t.S(a), static_cast<ViUInt16>(a.channel), static_cast<ViUInt16>(a.sources),
                                  static_cast<ViUInt16>(a.flag));
}
// Null argument 1 is the mask and 2 the flag, as the row names have them.
ViStatus QueryTrigSource(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    ViUInt16 flag = 0;
    return Vexlo_QueryTrigSource(t.S(a), static_cast<ViUInt16>(a.channel), t.P(a, 1, &source), t.P(a, 2, &flag));
}
// Lines count from 0 and run to 8, unlike channels, ports and sample clocks, which start at 1. The
// default 0 is therefore valid here for both arguments.
ViStatus PxiTriggers(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigPxiTriggers(t.S(a), static_cast<ViUInt16>(a.line), static_cast<ViUInt16>(a.direction));
}
ViStatus QueryPxiTriggers(BadInputTest& t, const Args& a) {
    ViUInt16 direction = 0;
    return Vexlo_QueryPxiTriggers(t.S(a), static_cast<ViUInt16>(a.line), t.P(a, 1, &direction));
}
// The accepted sources are not one range. The rows take 0, 10, 20, 27 and 29 and refuse 1, 9, 11,
// 19, 28 and 30, so a check for "at most 29" alone would fail.
ViStatus SampleClock(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigSampleClockSource(t.S(a), static_cast<ViUInt16>(a.clock), static_cast<ViUInt16>(a.source));
}
// Clocks 1 to 4, read back one at a time.
ViStatus QuerySampleClock(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    return Vexlo_QuerySampleClockSource(t.S(a), static_cast<ViUInt16>(a.clock), t.P(a, 1, &source));
}
// Restore puts the channel's registers back before the next row, so an armed channel does not
// carry over from one row to the next through them.
ViStatus Initiate(BadInputTest& t, const Args& a) { return Vexlo_InitiateTrigger(t.S(a), static_cast<ViUInt16>(a.channel)); }
// Its accepted row aborts a channel that no row has started, so an abort without a run is expected
// to succeed.
ViStatus Abort(BadInputTest& t, const Args& a) { return Vexlo_AbortTrigger(t.S(a), static_cast<ViUInt16>(a.channel)); }
// Two bits are valid, alone or together: 1 and 3 are accepted, 0 and 4 are refused.
ViStatus Force(BadInputTest& t, const Args& a) { return Vexlo_ForceTrigger(t.S(a), static_cast<ViUInt16>(a.strobe)); }
// One row has a bad source and a null session at once. Both faults carry the same status, so it
// shows that the call is refused without touching the null session, not which check spoke.
ViStatus ClkSource(BadInputTest& t, const Args& a) { return Vexlo_ConfigClkSource(t.S(a), static_cast<ViUInt16>(a.source)); }
// No channel or index, so its rows are the two nulls.
ViStatus QueryClkSource(BadInputTest& t, const Args& a) {
    ViUInt16 source = 0;
    return Vexlo_QuerySystemClockSource(t.S(a), t.P(a, 1, &source));
}
// State 0 is the default and appears only with the null session; the accepted row passes 1.
ViStatus FrontClk(BadInputTest& t, const Args& a) { return Vexlo_ConfigFrontClkIO(t.S(a), static_cast<ViUInt16>(a.state)); }
ViStatus QueryFrontClk(BadInputTest& t, const Args& a) {
    ViUInt16 state = 0;
    return Vexlo_QueryFrontClkIO(t.S(a), t.P(a, 1, &state));
}
// Ports 1 and 2. The default direction 0 is valid, so the port rows need not set it.
ViStatus DioDirection(BadInputTest& t, const Args& a) {
    return Vexlo_ConfigDigitalIODirection(t.S(a), static_cast<ViUInt16>(a.port), static_cast<ViUInt16>(a.direction));
}
// Same port bounds as the call that sets the direction.
ViStatus QueryDioDirection(BadInputTest& t, const Args& a) {
    ViUInt16 direction = 0;
    return Vexlo_QueryDigitalIODirection(t.S(a), static_cast<ViUInt16>(a.port), t.P(a, 1, &direction));
}
// Line 1 is lineLevel, the others 0.
ViStatus DioLines(BadInputTest& t, const Args& a) {
    // Four elements, 8 bytes, right before the guard page, so reading a fifth line faults.
    ViUInt16* lines = t.Block<ViUInt16>(VEXLO_DIO_LINES_PER_PORT);
    // The row that passes 65535 here wants success: a line's level, unlike a direction or a relay
    // state, is not refused for being above 1.
    lines[0] = static_cast<ViUInt16>(a.lineLevel);
    // Written out although a fresh block is zeroed, so the call does not rest on how the memory
    // was obtained.
    lines[1] = lines[2] = lines[3] = 0;
    return Vexlo_ConfigDigitalIOLines(t.S(a), static_cast<ViUInt16>(a.port), t.P(a, 1, lines));
}
// The other side of DioLines: the export writes into the block, and the accepted row shows that it
// stops after four elements.
ViStatus QueryDioLines(BadInputTest& t, const Args& a) {
    return Vexlo_QueryDigitalIOLines(t.S(a), static_cast<ViUInt16>(a.port),
                                     t.P(a, 1, t.Block<ViUInt16>(VEXLO_DIO_LINES_PER_PORT)));
}
// Tested with a null session only, as are the session checks of the two self-tests below; no row
// here runs a reset or a self-test to its end.
ViStatus Reset(BadInputTest& t, const Args& a) { return Vexlo_Reset(t.S(a)); }
// The result goes to a local. Both of its rows are refusals, which by the test's rule may not
// write a register, so the arguments must be checked before the self-test starts.
ViStatus SelfTest(BadInputTest& t, const Args& a) {
    ViInt16 result = 0;
    return Vexlo_PerformSelfTest(t.S(a), t.P(a, 1, &result));
}
// Has the same two rows as the short self-test, each refused before any register write.
ViStatus ExtendedSelfTest(BadInputTest& t, const Args& a) {
    ViInt16 result = 0;
    return Vexlo_PerformExtendedSelfTest(t.S(a), t.P(a, 1, &result));
}

// The largest offset whose peak, 5 V above it, is still at most the largest voltage, in binary64.
double PeakAtTheTop() {
    // The 5.0 is half of the 10 V amplitude that Synthesis uses; if that default changes, this has
    // to follow. The subtraction gives only a starting point: the sum offset + 5.0 is rounded, so
    // neighbouring offsets can give the same peak, and the two loops step one double at a time to
    // the last one that still fits.
    double offset = VEXLO_VOLTAGE_MAX - 5.0;
    while (offset + 5.0 > VEXLO_VOLTAGE_MAX) offset = Below(offset);
    while (Above(offset) + 5.0 <= VEXLO_VOLTAGE_MAX) offset = Above(offset);
    // On return the next double up gives a peak above the limit. The table relies on this for its
    // pair of rows, TOP_OFFSET accepted and Above(TOP_OFFSET) refused.
    return offset;
}
// Computed once while the program starts, and placed before kRows because the table copies its
// value.
const double TOP_OFFSET = PeakAtTheTop();

// The rows of one export must stand together, since ExportsWithRows compares each name only with
// the one before. Within an export the order does not matter, as each row starts from Restore.
// Designated initializers must follow the order of the fields in Args, or the row does not
// compile. A bound gets a row on it that wants OK and a row just past it that wants a refusal; the
// remaining arguments stay valid, so that the refusal has one cause. A new export needs at least
// one row and, if it takes a session, one with a null session.
const Row kRows[] = {
    // ---- sessions ----
    {"Vexlo_OpenDefaultRM", "null out-pointer", INV, OpenRM, {.null = 1}},
    {"Vexlo_OpenDefaultRM", "valid", OK, OpenRM, {}},
    {"Vexlo_CloseDefaultRM", "session 0: viClose's own status", 0x3FFF0082, CloseRM, {.rm = 0}},
    {"Vexlo_CloseDefaultRM", "no such session", VI_ERROR_INV_OBJECT, CloseRM, {.rm = 0xFFFF'FFFF}},
    {"Vexlo_Open", "null out-pointer", INV, Open, {.null = 2}},
    {"Vexlo_Open", "null resource name", INV, Open, {.null = 1}},
    {"Vexlo_Open", "empty resource name", VI_ERROR_INV_RSRC_NAME, Open, {.text = ""}},
    {"Vexlo_Open", "overlong resource name", VI_ERROR_INV_RSRC_NAME, Open, {.text = OVERLONG_NAME.c_str()}},
    {"Vexlo_Open", "no resource manager", VI_ERROR_INV_OBJECT, Open, {.rm = 0xFFFF'FFFF}},
    {"Vexlo_Open", "access mode and time-out at their largest", OK, Open, {.accessMode = 0xFFFF'FFFF}},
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
    {"Vexlo_QueryChannelStatus", "null session", INV, ChannelStatus, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryChannelStatus", "null out-pointer", INV, ChannelStatus, {.channel = 1, .null = 1}},
    {"Vexlo_QueryChannelStatus", "channel 0", INV, ChannelStatus, {.channel = 0}},
    {"Vexlo_QueryChannelStatus", "channel 1", OK, ChannelStatus, {.channel = 1}},
    {"Vexlo_QueryChannelStatus", "channel 16", OK, ChannelStatus, {.channel = 16}},
    {"Vexlo_QueryChannelStatus", "channel 17", INV, ChannelStatus, {.channel = 17}},
    {"Vexlo_QueryChannelStatus", "channel -1", INV, ChannelStatus, {.channel = -1}},
    {"Vexlo_QueryChannelStatus", "channel -32768", INV, ChannelStatus, {.channel = -32768}},
    {"Vexlo_QueryChannelStatus", "channel 32767", INV, ChannelStatus, {.channel = 32767}},
    // board revision, and serial number (serialText)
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
    {"Vexlo_ConfigBoardInformation", "serial number empty", OK, BoardInformation, {.serialText = true, .text = ""}},
    {"Vexlo_ConfigBoardInformation", "serial number unterminated in 20 bytes", OK, BoardInformation,
     {.serialText = true, .text = "ABCDEFGHIJKLMNOPQRST", .unterminated = true}},
    {"Vexlo_ConfigBoardInformation", "serial number overlong", OK, BoardInformation,
     {.serialText = true, .text = OVERLONG_SERIAL.c_str()}},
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
    {"Vexlo_WriteFpgaBits", "one byte below the smallest image", VI_ERROR_FILE_IO, FpgaBits, {.imageFile = 1}},
    {"Vexlo_WriteFpgaBits", "an image of the region's whole size", VI_ERROR_FILE_IO, FpgaBits, {.imageFile = 2}},

    // ---- analog output ----
    {"Vexlo_WriteCalCoefficients", "null session", INV, CalCoefficients, {.null = NULL_SESSION}},
    {"Vexlo_WriteCalCoefficients", "null voltage gains", INV, CalCoefficients, {.null = 1}},
    {"Vexlo_WriteCalCoefficients", "null voltage offsets", INV, CalCoefficients, {.null = 2}},
    {"Vexlo_WriteCalCoefficients", "null current gains", INV, CalCoefficients, {.null = 3}},
    {"Vexlo_WriteCalCoefficients", "null current offsets", INV, CalCoefficients, {.null = 4}},
    {"Vexlo_WriteCalCoefficients", "voltage gain 0.98", OK, CalCoefficients, {.array = 1, .value = 0.98}},
    {"Vexlo_WriteCalCoefficients", "voltage gain 1.02", OK, CalCoefficients, {.array = 1, .value = 1.02}},
    {"Vexlo_WriteCalCoefficients", "voltage gain an ulp below 0.98", INV, CalCoefficients,
     {.array = 1, .value = Below(0.98)}},
    {"Vexlo_WriteCalCoefficients", "voltage gain an ulp above 1.02", INV, CalCoefficients,
     {.array = 1, .value = Above(1.02)}},
    {"Vexlo_WriteCalCoefficients", "voltage gain NaN", INV, CalCoefficients, {.array = 1, .value = NaN}},
    {"Vexlo_WriteCalCoefficients", "voltage gain +inf", INV, CalCoefficients, {.array = 1, .value = INF}},
    {"Vexlo_WriteCalCoefficients", "voltage gain -inf", INV, CalCoefficients, {.array = 1, .value = -INF}},
    {"Vexlo_WriteCalCoefficients", "voltage offset -0.6", OK, CalCoefficients, {.array = 2, .value = -0.6}},
    {"Vexlo_WriteCalCoefficients", "voltage offset 0.6", OK, CalCoefficients, {.array = 2, .value = 0.6}},
    {"Vexlo_WriteCalCoefficients", "voltage offset an ulp below -0.6", INV, CalCoefficients,
     {.array = 2, .value = Below(-0.6)}},
    {"Vexlo_WriteCalCoefficients", "voltage offset an ulp above 0.6", INV, CalCoefficients,
     {.array = 2, .value = Above(0.6)}},
    {"Vexlo_WriteCalCoefficients", "voltage offset NaN", INV, CalCoefficients, {.array = 2, .value = NaN}},
    {"Vexlo_WriteCalCoefficients", "voltage offset +inf", INV, CalCoefficients, {.array = 2, .value = INF}},
    {"Vexlo_WriteCalCoefficients", "voltage offset -inf", INV, CalCoefficients, {.array = 2, .value = -INF}},
    {"Vexlo_WriteCalCoefficients", "current gain 0.98", OK, CalCoefficients, {.array = 3, .value = 0.98}},
    {"Vexlo_WriteCalCoefficients", "current gain 1.02", OK, CalCoefficients, {.array = 3, .value = 1.02}},
    {"Vexlo_WriteCalCoefficients", "current gain an ulp below 0.98", INV, CalCoefficients,
     {.array = 3, .value = Below(0.98)}},
    {"Vexlo_WriteCalCoefficients", "current gain an ulp above 1.02", INV, CalCoefficients,
     {.array = 3, .value = Above(1.02)}},
    {"Vexlo_WriteCalCoefficients", "current gain NaN", INV, CalCoefficients, {.array = 3, .value = NaN}},
    {"Vexlo_WriteCalCoefficients", "current gain +inf", INV, CalCoefficients, {.array = 3, .value = INF}},
    {"Vexlo_WriteCalCoefficients", "current gain -inf", INV, CalCoefficients, {.array = 3, .value = -INF}},
    {"Vexlo_WriteCalCoefficients", "current offset -0.0004", OK, CalCoefficients, {.array = 4, .value = -0.0004}},
    {"Vexlo_WriteCalCoefficients", "current offset 0.0004", OK, CalCoefficients, {.array = 4, .value = 0.0004}},
    {"Vexlo_WriteCalCoefficients", "current offset an ulp below -0.0004", INV, CalCoefficients,
     {.array = 4, .value = Below(-0.0004)}},
    {"Vexlo_WriteCalCoefficients", "current offset an ulp above 0.0004", INV, CalCoefficients,
     {.array = 4, .value = Above(0.0004)}},
    {"Vexlo_WriteCalCoefficients", "current offset NaN", INV, CalCoefficients, {.array = 4, .value = NaN}},
    {"Vexlo_WriteCalCoefficients", "current offset +inf", INV, CalCoefficients, {.array = 4, .value = INF}},
    {"Vexlo_WriteCalCoefficients", "current offset -inf", INV, CalCoefficients, {.array = 4, .value = -INF}},
    {"Vexlo_ConfigOutputFunction", "null session", INV, OutputFunction, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigOutputFunction", "function 2", INV, OutputFunction, {.channel = 1, .function = 2}},
    {"Vexlo_ConfigOutputFunction", "function 65535", INV, OutputFunction, {.channel = 1, .function = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "mode 2", INV, OutputFunction, {.channel = 1, .mode = 2}},
    {"Vexlo_ConfigOutputFunction", "mode 65535", INV, OutputFunction, {.channel = 1, .mode = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "channel 0", INV, OutputFunction, {.channel = 0}},
    {"Vexlo_ConfigOutputFunction", "channel 17", INV, OutputFunction, {.channel = 17}},
    {"Vexlo_ConfigOutputFunction", "channel 65535", INV, OutputFunction, {.channel = 0xFFFF}},
    {"Vexlo_ConfigOutputFunction", "channel 1, waveform, current", OK, OutputFunction,
     {.channel = 1, .function = 1, .mode = 1}},
    {"Vexlo_ConfigOutputFunction", "channel 16, DC, voltage", OK, OutputFunction, {.channel = 16}},
    {"Vexlo_QueryOutputFunction", "null session", INV, QueryOutputFunction, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryOutputFunction", "null function", INV, QueryOutputFunction, {.channel = 1, .null = 1}},
    {"Vexlo_QueryOutputFunction", "null mode", INV, QueryOutputFunction, {.channel = 1, .null = 2}},
    {"Vexlo_QueryOutputFunction", "channel 0", INV, QueryOutputFunction, {.channel = 0}},
    {"Vexlo_QueryOutputFunction", "channel 17", INV, QueryOutputFunction, {.channel = 17}},
    {"Vexlo_QueryOutputFunction", "channel 16", OK, QueryOutputFunction, {.channel = 16}},
    {"Vexlo_SingleChOutputConnect", "null session", INV, Connect, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_SingleChOutputConnect", "state 2", INV, Connect, {.channel = 1, .state = 2}},
    {"Vexlo_SingleChOutputConnect", "state 65535", INV, Connect, {.channel = 1, .state = 0xFFFF}},
    {"Vexlo_SingleChOutputConnect", "channel 0", INV, Connect, {.channel = 0, .state = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 17", INV, Connect, {.channel = 17, .state = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 1 state 1", OK, Connect, {.channel = 1, .state = 1}},
    {"Vexlo_SingleChOutputConnect", "channel 16 state 0", OK, Connect, {.channel = 16, .state = 0}},
    {"Vexlo_QuerySingleChOutputConnect", "null session", INV, QueryConnect, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QuerySingleChOutputConnect", "null out-pointer", INV, QueryConnect, {.channel = 1, .null = 1}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 0", INV, QueryConnect, {.channel = 0}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 17", INV, QueryConnect, {.channel = 17}},
    {"Vexlo_QuerySingleChOutputConnect", "channel 16", OK, QueryConnect, {.channel = 16}},
    {"Vexlo_MultiChOutputConnect", "null session", INV, MultiConnect, {.null = NULL_SESSION}},
    {"Vexlo_MultiChOutputConnect", "null states", INV, MultiConnect, {.null = 1}},
    {"Vexlo_MultiChOutputConnect", "an element 2", INV, MultiConnect, {.state = 2}},
    {"Vexlo_MultiChOutputConnect", "an element 65535", INV, MultiConnect, {.state = 0xFFFF}},
    {"Vexlo_MultiChOutputConnect", "an element 1", OK, MultiConnect, {.state = 1}},
    {"Vexlo_QueryMultiChOutputConnect", "null session", INV, QueryMultiConnect, {.null = NULL_SESSION}},
    {"Vexlo_QueryMultiChOutputConnect", "null states", INV, QueryMultiConnect, {.null = 1}},
    {"Vexlo_QueryMultiChOutputConnect", "sixteen elements exactly", OK, QueryMultiConnect, {}},
    {"Vexlo_ConfigureDcAmplitude", "null session", INV, DcLevel, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigureDcAmplitude", "channel 0", INV, DcLevel, {.channel = 0}},
    {"Vexlo_ConfigureDcAmplitude", "channel 17", INV, DcLevel, {.channel = 17}},
    {"Vexlo_ConfigureDcAmplitude", "0 V", OK, DcLevel, {.channel = 1, .level = 0.0}},
    {"Vexlo_ConfigureDcAmplitude", "-0 V", OK, DcLevel, {.channel = 1, .level = -0.0}},
    {"Vexlo_ConfigureDcAmplitude", "the largest voltage", OK, DcLevel, {.channel = 16, .level = VEXLO_VOLTAGE_MAX}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp above the largest voltage", INV, DcLevel,
     {.channel = 1, .level = Above(VEXLO_VOLTAGE_MAX)}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp below 0 V", INV, DcLevel, {.channel = 1, .level = Below(0.0)}},
    {"Vexlo_ConfigureDcAmplitude", "+inf V", INV, DcLevel, {.channel = 1, .level = INF}},
    {"Vexlo_ConfigureDcAmplitude", "-inf V", INV, DcLevel, {.channel = 1, .level = -INF}},
    {"Vexlo_ConfigureDcAmplitude", "NaN V", INV, DcLevel, {.channel = 1, .level = NaN}},
    {"Vexlo_ConfigureDcAmplitude", "the largest current", OK, DcLevel,
     {.channel = 2, .current = true, .level = VEXLO_CURRENT_MAX}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp above the largest current", INV, DcLevel,
     {.channel = 2, .current = true, .level = Above(VEXLO_CURRENT_MAX)}},
    {"Vexlo_ConfigureDcAmplitude", "an ulp below 0 A", INV, DcLevel,
     {.channel = 2, .current = true, .level = Below(0.0)}},
    {"Vexlo_ConfigureDcAmplitude", "+inf A", INV, DcLevel, {.channel = 2, .current = true, .level = INF}},
    {"Vexlo_ConfigureDcAmplitude", "NaN A", INV, DcLevel, {.channel = 2, .current = true, .level = NaN}},
    {"Vexlo_QueryDcAmplitude", "null session", INV, QueryDcLevel, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDcAmplitude", "null out-pointer", INV, QueryDcLevel, {.channel = 1, .null = 1}},
    {"Vexlo_QueryDcAmplitude", "channel 0", INV, QueryDcLevel, {.channel = 0}},
    {"Vexlo_QueryDcAmplitude", "channel 17", INV, QueryDcLevel, {.channel = 17}},
    {"Vexlo_QueryDcAmplitude", "channel 16", OK, QueryDcLevel, {.channel = 16}},

    // ---- waveforms ----
    {"Vexlo_WaveformSetData", "null session", INV, SetData, {.channel = 1, .count = 4, .null = NULL_SESSION}},
    {"Vexlo_WaveformSetData", "null data", INV, SetData, {.channel = 1, .count = 4, .null = 1}},
    {"Vexlo_WaveformSetData", "count 0", INV, SetData, {.channel = 1, .count = 0}},
    {"Vexlo_WaveformSetData", "count 1", OK, SetData, {.channel = 1, .count = 1}},
    {"Vexlo_WaveformSetData", "the largest count", OK, SetData, {.channel = 16, .count = VEXLO_WAVEFORM_MAX_SAMPLES}},
    {"Vexlo_WaveformSetData", "one above the largest count", INV, SetData,
     {.channel = 1, .count = VEXLO_WAVEFORM_MAX_SAMPLES + 1}},
    {"Vexlo_WaveformSetData", "the largest count of 32 bits", INV, SetData, {.channel = 1, .count = 0xFFFF'FFFF}},
    {"Vexlo_WaveformSetData", "channel 0", INV, SetData, {.channel = 0, .count = 4}},
    {"Vexlo_WaveformSetData", "channel 17", INV, SetData, {.channel = 17, .count = 4}},
    {"Vexlo_WaveformSetData", "the largest voltage", OK, SetData,
     {.channel = 1, .count = 4, .sample = VEXLO_VOLTAGE_MAX}},
    {"Vexlo_WaveformSetData", "an ulp above the largest voltage", INV, SetData,
     {.channel = 1, .count = 4, .sample = Above(VEXLO_VOLTAGE_MAX)}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "an ulp below 0 V", INV, SetData,
     {.channel = 1, .count = 4, .sample = Below(0.0)}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "NaN", INV, SetData, {.channel = 1, .count = 4, .sample = NaN}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "+inf", INV, SetData, {.channel = 1, .count = 4, .sample = INF}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "-inf", INV, SetData, {.channel = 1, .count = 4, .sample = -INF}, "CH_WAVE_LENGTH[1]"},
    {"Vexlo_WaveformSetData", "the largest current", OK, SetData,
     {.channel = 2, .count = 4, .sample = VEXLO_CURRENT_MAX, .current = true}},
    {"Vexlo_WaveformSetData", "an ulp above the largest current", INV, SetData,
     {.channel = 2, .count = 4, .sample = Above(VEXLO_CURRENT_MAX), .current = true}, "CH_WAVE_LENGTH[2]"},
    {"Vexlo_WaveformDelete", "null session", INV, Delete, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_WaveformDelete", "channel 0", INV, Delete, {.channel = 0}},
    {"Vexlo_WaveformDelete", "channel 17", INV, Delete, {.channel = 17}},
    {"Vexlo_WaveformDelete", "channel 16", OK, Delete, {.channel = 16}},
    // the file of one value unless a path is given
    {"Vexlo_WaveformCreateFromFile", "null session", INV, FromFile, {.channel = 1, .count = 1, .null = NULL_SESSION}},
    {"Vexlo_WaveformCreateFromFile", "null file name", INV, FromFile, {.channel = 1, .count = 1, .null = 1}},
    {"Vexlo_WaveformCreateFromFile", "count 0", INV, FromFile, {.channel = 1, .count = 0}},
    {"Vexlo_WaveformCreateFromFile", "count 1", OK, FromFile, {.channel = 1, .count = 1}},
    {"Vexlo_WaveformCreateFromFile", "count 2 from a file of one value", VI_ERROR_FILE_IO, FromFile,
     {.channel = 1, .count = 2}},
    {"Vexlo_WaveformCreateFromFile", "one above the largest count", INV, FromFile,
     {.channel = 1, .count = VEXLO_WAVEFORM_MAX_SAMPLES + 1}},
    {"Vexlo_WaveformCreateFromFile", "channel 0", INV, FromFile, {.channel = 0, .count = 1}},
    {"Vexlo_WaveformCreateFromFile", "channel 17", INV, FromFile, {.channel = 17, .count = 1}},
    {"Vexlo_WaveformCreateFromFile", "empty file name", INV, FromFile, {.channel = 1, .count = 1, .text = ""}},
    {"Vexlo_WaveformCreateFromFile", "missing file", INV, FromFile,
     {.channel = 1, .count = 1, .text = "/nonexistent/w.txt"}},
    {"Vexlo_WaveformCreateFromFile", "overlong file name", INV, FromFile,
     {.channel = 1, .count = 1, .text = OVERLONG_PATH.c_str()}},
    {"Vexlo_ConfigWaveformPlayback", "null session", INV, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 1, .period = 2.0, .null = NULL_SESSION}},
    {"Vexlo_ConfigWaveformPlayback", "mode 2", INV, Playback,
     {.channel = 1, .playbackMode = 2, .repeat = 1, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "mode 65535", INV, Playback,
     {.channel = 1, .playbackMode = 0xFFFF, .repeat = 1, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 0", INV, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 0, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 0 in continuous mode", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 0, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 1", OK, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 1, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 10000", OK, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 10000, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count 10001", INV, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 10001, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "count of 32 bits", INV, Playback,
     {.channel = 1, .playbackMode = 1, .repeat = 0xFFFF'FFFF, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "period 2", OK, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "period 512", OK, Playback,
     {.channel = 16, .playbackMode = 0, .repeat = 1, .period = 512.0}},
    {"Vexlo_ConfigWaveformPlayback", "period an ulp below 2", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = Below(2.0)}},
    {"Vexlo_ConfigWaveformPlayback", "period an ulp above 512", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = Above(512.0)}},
    {"Vexlo_ConfigWaveformPlayback", "period NaN", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = NaN}},
    {"Vexlo_ConfigWaveformPlayback", "period +inf", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = INF}},
    {"Vexlo_ConfigWaveformPlayback", "period -inf", INV, Playback,
     {.channel = 1, .playbackMode = 0, .repeat = 1, .period = -INF}},
    {"Vexlo_ConfigWaveformPlayback", "channel 0", INV, Playback,
     {.channel = 0, .playbackMode = 0, .repeat = 1, .period = 2.0}},
    {"Vexlo_ConfigWaveformPlayback", "channel 17", INV, Playback,
     {.channel = 17, .playbackMode = 0, .repeat = 1, .period = 2.0}},
    {"Vexlo_QueryWaveformPlayback", "null session", INV, QueryPlayback, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryWaveformPlayback", "null mode", INV, QueryPlayback, {.channel = 1, .null = 1}},
    {"Vexlo_QueryWaveformPlayback", "null count", INV, QueryPlayback, {.channel = 1, .null = 2}},
    {"Vexlo_QueryWaveformPlayback", "null period", INV, QueryPlayback, {.channel = 1, .null = 3}},
    {"Vexlo_QueryWaveformPlayback", "channel 0", INV, QueryPlayback, {.channel = 0}},
    {"Vexlo_QueryWaveformPlayback", "channel 17", INV, QueryPlayback, {.channel = 17}},
    {"Vexlo_QueryWaveformPlayback", "channel 16", OK, QueryPlayback, {.channel = 16}},
    {"Vexlo_ConfigWaveform", "null session", INV, Synthesis, {.null = NULL_SESSION}},
    {"Vexlo_ConfigWaveform", "valid square", OK, Synthesis, {}},
    {"Vexlo_ConfigWaveform", "channel 0", INV, Synthesis, {.channel = 0, .replaced = 7}},
    {"Vexlo_ConfigWaveform", "channel 17", INV, Synthesis, {.channel = 17, .replaced = 7}},
    {"Vexlo_ConfigWaveform", "shape 3", INV, Synthesis, {.replaced = 6, .shape = 3}},
    {"Vexlo_ConfigWaveform", "shape 65535", INV, Synthesis, {.replaced = 6, .shape = 0xFFFF}},
    {"Vexlo_ConfigWaveform", "the lowest frequency", OK, Synthesis, {.replaced = 1, .value = 0.99999999}},
    {"Vexlo_ConfigWaveform", "the highest frequency", OK, Synthesis, {.replaced = 1, .value = 50000.00001}},
    {"Vexlo_ConfigWaveform", "an ulp below the lowest frequency", INV, Synthesis,
     {.replaced = 1, .value = Below(0.99999999)}},
    {"Vexlo_ConfigWaveform", "an ulp above the highest frequency", INV, Synthesis,
     {.replaced = 1, .value = Above(50000.00001)}},
    {"Vexlo_ConfigWaveform", "frequency NaN", INV, Synthesis, {.replaced = 1, .value = NaN}},
    {"Vexlo_ConfigWaveform", "frequency +inf", INV, Synthesis, {.replaced = 1, .value = INF}},
    {"Vexlo_ConfigWaveform", "frequency -inf", INV, Synthesis, {.replaced = 1, .value = -INF}},
    {"Vexlo_ConfigWaveform", "amplitude 0", OK, Synthesis, {.replaced = 2, .value = 0.0}},
    {"Vexlo_ConfigWaveform", "amplitude filling the range", OK, Synthesis, {.replaced = 2, .value = 30.0}},
    // Half of the negative number nearest 0 rounds to -0, which is not below 0.
    {"Vexlo_ConfigWaveform", "amplitude an ulp below 0", OK, Synthesis, {.replaced = 2, .value = Below(0.0)}},
    {"Vexlo_ConfigWaveform", "amplitude two ulps below 0", INV, Synthesis, {.replaced = 2, .value = Below(Below(0.0))}},
    {"Vexlo_ConfigWaveform", "amplitude an ulp above it", INV, Synthesis, {.replaced = 2, .value = Above(30.0)}},
    {"Vexlo_ConfigWaveform", "amplitude NaN", INV, Synthesis, {.replaced = 2, .value = NaN}},
    {"Vexlo_ConfigWaveform", "amplitude +inf", INV, Synthesis, {.replaced = 2, .value = INF}},
    {"Vexlo_ConfigWaveform", "amplitude -inf", INV, Synthesis, {.replaced = 2, .value = -INF}},
    {"Vexlo_ConfigWaveform", "offset an ulp below the valley at 0", INV, Synthesis,
     {.replaced = 3, .value = Below(5.0)}},
    {"Vexlo_ConfigWaveform", "offset with the valley at 0", OK, Synthesis, {.replaced = 3, .value = 5.0}},
    {"Vexlo_ConfigWaveform", "offset with the peak at the largest voltage", OK, Synthesis,
     {.replaced = 3, .value = TOP_OFFSET}},
    {"Vexlo_ConfigWaveform", "offset an ulp above it", INV, Synthesis, {.replaced = 3, .value = Above(TOP_OFFSET)}},
    {"Vexlo_ConfigWaveform", "offset NaN", INV, Synthesis, {.replaced = 3, .value = NaN}},
    {"Vexlo_ConfigWaveform", "offset +inf", INV, Synthesis, {.replaced = 3, .value = INF}},
    {"Vexlo_ConfigWaveform", "offset -inf", INV, Synthesis, {.replaced = 3, .value = -INF}},
    {"Vexlo_ConfigWaveform", "phase at its lowest", OK, Synthesis, {.replaced = 4, .value = -360.00000001}},
    {"Vexlo_ConfigWaveform", "phase at its highest", OK, Synthesis, {.replaced = 4, .value = 360.00000001}},
    {"Vexlo_ConfigWaveform", "phase an ulp below", INV, Synthesis, {.replaced = 4, .value = Below(-360.00000001)}},
    {"Vexlo_ConfigWaveform", "phase an ulp above", INV, Synthesis, {.replaced = 4, .value = Above(360.00000001)}},
    {"Vexlo_ConfigWaveform", "phase NaN", INV, Synthesis, {.replaced = 4, .value = NaN}},
    {"Vexlo_ConfigWaveform", "phase +inf", INV, Synthesis, {.replaced = 4, .value = INF}},
    {"Vexlo_ConfigWaveform", "phase -inf", INV, Synthesis, {.replaced = 4, .value = -INF}},
    {"Vexlo_ConfigWaveform", "duty cycle at its lowest", OK, Synthesis, {.replaced = 5, .value = 19.99999999}},
    {"Vexlo_ConfigWaveform", "duty cycle at its highest", OK, Synthesis, {.replaced = 5, .value = 80.00000001}},
    {"Vexlo_ConfigWaveform", "duty cycle an ulp below", INV, Synthesis, {.replaced = 5, .value = Below(19.99999999)}},
    {"Vexlo_ConfigWaveform", "duty cycle an ulp above", INV, Synthesis, {.replaced = 5, .value = Above(80.00000001)}},
    {"Vexlo_ConfigWaveform", "duty cycle NaN", INV, Synthesis, {.replaced = 5, .value = NaN}},
    {"Vexlo_ConfigWaveform", "duty cycle +inf", INV, Synthesis, {.replaced = 5, .value = INF}},
    {"Vexlo_ConfigWaveform", "duty cycle -inf", INV, Synthesis, {.replaced = 5, .value = -INF}},

    // ---- triggers, clocks and digital I/O ----
    {"Vexlo_ConfigTrigSource", "null session", INV, TrigSource, {.channel = 1, .sources = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigTrigSource", "mask 0", INV, TrigSource, {.channel = 1, .sources = 0}},
    {"Vexlo_ConfigTrigSource", "mask 1", OK, TrigSource, {.channel = 1, .sources = 1}},
    {"Vexlo_ConfigTrigSource", "mask 0x7FF", OK, TrigSource, {.channel = 16, .sources = 0x7FF, .flag = 1}},
    {"Vexlo_ConfigTrigSource", "mask 0x800", INV, TrigSource, {.channel = 1, .sources = 0x800}},
    {"Vexlo_ConfigTrigSource", "mask 0xFFFF", INV, TrigSource, {.channel = 1, .sources = 0xFFFF}},
    {"Vexlo_ConfigTrigSource", "flag 2", INV, TrigSource, {.channel = 1, .sources = 1, .flag = 2}},
    {"Vexlo_ConfigTrigSource", "channel 0", INV, TrigSource, {.channel = 0, .sources = 1}},
    {"Vexlo_ConfigTrigSource", "channel 17", INV, TrigSource, {.channel = 17, .sources = 1}},
    {"Vexlo_QueryTrigSource", "null session", INV, QueryTrigSource, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryTrigSource", "null mask", INV, QueryTrigSource, {.channel = 1, .null = 1}},
    {"Vexlo_QueryTrigSource", "null flag", INV, QueryTrigSource, {.channel = 1, .null = 2}},
    {"Vexlo_QueryTrigSource", "channel 0", INV, QueryTrigSource, {.channel = 0}},
    {"Vexlo_QueryTrigSource", "channel 17", INV, QueryTrigSource, {.channel = 17}},
    {"Vexlo_QueryTrigSource", "channel 16", OK, QueryTrigSource, {.channel = 16}},
    {"Vexlo_ConfigPxiTriggers", "null session", INV, PxiTriggers, {.line = 0, .null = NULL_SESSION}},
    {"Vexlo_ConfigPxiTriggers", "line 0 input", OK, PxiTriggers, {.line = 0, .direction = 0}},
    {"Vexlo_ConfigPxiTriggers", "line 8 second driven mode", OK, PxiTriggers, {.line = 8, .direction = 2}},
    {"Vexlo_ConfigPxiTriggers", "line 9", INV, PxiTriggers, {.line = 9, .direction = 0}},
    {"Vexlo_ConfigPxiTriggers", "line 9 driven", INV, PxiTriggers, {.line = 9, .direction = 1}},
    {"Vexlo_ConfigPxiTriggers", "line 65535", INV, PxiTriggers, {.line = 0xFFFF, .direction = 0}},
    {"Vexlo_ConfigPxiTriggers", "direction 3", INV, PxiTriggers, {.line = 2, .direction = 3}},
    {"Vexlo_ConfigPxiTriggers", "direction 65535", INV, PxiTriggers, {.line = 2, .direction = 0xFFFF}},
    {"Vexlo_QueryPxiTriggers", "null session", INV, QueryPxiTriggers, {.line = 0, .null = NULL_SESSION}},
    {"Vexlo_QueryPxiTriggers", "null out-pointer", INV, QueryPxiTriggers, {.line = 0, .null = 1}},
    {"Vexlo_QueryPxiTriggers", "line 8", OK, QueryPxiTriggers, {.line = 8}},
    {"Vexlo_QueryPxiTriggers", "line 9", INV, QueryPxiTriggers, {.line = 9}},
    {"Vexlo_ConfigSampleClockSource", "null session", INV, SampleClock, {.clock = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigSampleClockSource", "clock 0", INV, SampleClock, {.clock = 0, .source = 0}},
    {"Vexlo_ConfigSampleClockSource", "clock 1", OK, SampleClock, {.clock = 1, .source = 0}},
    {"Vexlo_ConfigSampleClockSource", "clock 4", OK, SampleClock, {.clock = 4, .source = 29}},
    {"Vexlo_ConfigSampleClockSource", "clock 5", INV, SampleClock, {.clock = 5, .source = 0}},
    {"Vexlo_ConfigSampleClockSource", "source 10", OK, SampleClock, {.clock = 2, .source = 10}},
    {"Vexlo_ConfigSampleClockSource", "source 20", OK, SampleClock, {.clock = 2, .source = 20}},
    {"Vexlo_ConfigSampleClockSource", "source 27", OK, SampleClock, {.clock = 2, .source = 27}},
    {"Vexlo_ConfigSampleClockSource", "source 1", INV, SampleClock, {.clock = 2, .source = 1}},
    {"Vexlo_ConfigSampleClockSource", "source 9", INV, SampleClock, {.clock = 2, .source = 9}},
    {"Vexlo_ConfigSampleClockSource", "source 11", INV, SampleClock, {.clock = 2, .source = 11}},
    {"Vexlo_ConfigSampleClockSource", "source 19", INV, SampleClock, {.clock = 2, .source = 19}},
    {"Vexlo_ConfigSampleClockSource", "source 28", INV, SampleClock, {.clock = 2, .source = 28}},
    {"Vexlo_ConfigSampleClockSource", "source 30", INV, SampleClock, {.clock = 2, .source = 30}},
    {"Vexlo_ConfigSampleClockSource", "source 65535", INV, SampleClock, {.clock = 2, .source = 0xFFFF}},
    {"Vexlo_QuerySampleClockSource", "null session", INV, QuerySampleClock, {.clock = 1, .null = NULL_SESSION}},
    {"Vexlo_QuerySampleClockSource", "null out-pointer", INV, QuerySampleClock, {.clock = 1, .null = 1}},
    {"Vexlo_QuerySampleClockSource", "clock 0", INV, QuerySampleClock, {.clock = 0}},
    {"Vexlo_QuerySampleClockSource", "clock 4", OK, QuerySampleClock, {.clock = 4}},
    {"Vexlo_QuerySampleClockSource", "clock 5", INV, QuerySampleClock, {.clock = 5}},
    {"Vexlo_InitiateTrigger", "null session", INV, Initiate, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_InitiateTrigger", "channel 0", INV, Initiate, {.channel = 0}},
    {"Vexlo_InitiateTrigger", "channel 1", OK, Initiate, {.channel = 1}},
    {"Vexlo_InitiateTrigger", "channel 16", OK, Initiate, {.channel = 16}},
    {"Vexlo_InitiateTrigger", "channel 17", INV, Initiate, {.channel = 17}},
    {"Vexlo_AbortTrigger", "null session", INV, Abort, {.channel = 1, .null = NULL_SESSION}},
    {"Vexlo_AbortTrigger", "channel 0", INV, Abort, {.channel = 0}},
    {"Vexlo_AbortTrigger", "channel 16", OK, Abort, {.channel = 16}},
    {"Vexlo_AbortTrigger", "channel 17", INV, Abort, {.channel = 17}},
    {"Vexlo_ForceTrigger", "null session", INV, Force, {.strobe = 1, .null = NULL_SESSION}},
    {"Vexlo_ForceTrigger", "mask 0", INV, Force, {.strobe = 0}},
    {"Vexlo_ForceTrigger", "mask 1", OK, Force, {.strobe = 1}},
    {"Vexlo_ForceTrigger", "mask 3", OK, Force, {.strobe = 3}},
    {"Vexlo_ForceTrigger", "mask 4", INV, Force, {.strobe = 4}},
    {"Vexlo_ForceTrigger", "mask 65535", INV, Force, {.strobe = 0xFFFF}},
    {"Vexlo_ConfigClkSource", "null session", INV, ClkSource, {.source = 0, .null = NULL_SESSION}},
    {"Vexlo_ConfigClkSource", "source 3 with a null session: checked first", INV, ClkSource,
     {.source = 3, .null = NULL_SESSION}},
    {"Vexlo_ConfigClkSource", "source 0", OK, ClkSource, {.source = 0}},
    {"Vexlo_ConfigClkSource", "source 2", OK, ClkSource, {.source = 2}},
    {"Vexlo_ConfigClkSource", "source 3", INV, ClkSource, {.source = 3}},
    {"Vexlo_ConfigClkSource", "source 65535", INV, ClkSource, {.source = 0xFFFF}},
    {"Vexlo_QuerySystemClockSource", "null session", INV, QueryClkSource, {.null = NULL_SESSION}},
    {"Vexlo_QuerySystemClockSource", "null out-pointer", INV, QueryClkSource, {.null = 1}},
    {"Vexlo_ConfigFrontClkIO", "null session", INV, FrontClk, {.null = NULL_SESSION}},
    {"Vexlo_ConfigFrontClkIO", "state 1", OK, FrontClk, {.state = 1}},
    {"Vexlo_ConfigFrontClkIO", "state 2", INV, FrontClk, {.state = 2}},
    {"Vexlo_ConfigFrontClkIO", "state 65535", INV, FrontClk, {.state = 0xFFFF}},
    {"Vexlo_QueryFrontClkIO", "null session", INV, QueryFrontClk, {.null = NULL_SESSION}},
    {"Vexlo_QueryFrontClkIO", "null out-pointer", INV, QueryFrontClk, {.null = 1}},
    {"Vexlo_ConfigDigitalIODirection", "null session", INV, DioDirection, {.port = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigDigitalIODirection", "port 0", INV, DioDirection, {.port = 0}},
    {"Vexlo_ConfigDigitalIODirection", "port 1 output", OK, DioDirection, {.port = 1, .direction = 1}},
    {"Vexlo_ConfigDigitalIODirection", "port 2 input", OK, DioDirection, {.port = 2, .direction = 0}},
    {"Vexlo_ConfigDigitalIODirection", "port 3", INV, DioDirection, {.port = 3}},
    {"Vexlo_ConfigDigitalIODirection", "direction 2", INV, DioDirection, {.port = 1, .direction = 2}},
    {"Vexlo_ConfigDigitalIODirection", "direction 65535", INV, DioDirection, {.port = 1, .direction = 0xFFFF}},
    {"Vexlo_QueryDigitalIODirection", "null session", INV, QueryDioDirection, {.port = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDigitalIODirection", "null out-pointer", INV, QueryDioDirection, {.port = 1, .null = 1}},
    {"Vexlo_QueryDigitalIODirection", "port 0", INV, QueryDioDirection, {.port = 0}},
    {"Vexlo_QueryDigitalIODirection", "port 2", OK, QueryDioDirection, {.port = 2}},
    {"Vexlo_QueryDigitalIODirection", "port 3", INV, QueryDioDirection, {.port = 3}},
    {"Vexlo_ConfigDigitalIOLines", "null session", INV, DioLines, {.port = 1, .null = NULL_SESSION}},
    {"Vexlo_ConfigDigitalIOLines", "null lines", INV, DioLines, {.port = 1, .null = 1}},
    {"Vexlo_ConfigDigitalIOLines", "port 0", INV, DioLines, {.port = 0}},
    {"Vexlo_ConfigDigitalIOLines", "port 1, a line 65535", OK, DioLines, {.port = 1, .lineLevel = 0xFFFF}},
    {"Vexlo_ConfigDigitalIOLines", "port 2", OK, DioLines, {.port = 2, .lineLevel = 1}},
    {"Vexlo_ConfigDigitalIOLines", "port 3", INV, DioLines, {.port = 3}},
    {"Vexlo_QueryDigitalIOLines", "null session", INV, QueryDioLines, {.port = 1, .null = NULL_SESSION}},
    {"Vexlo_QueryDigitalIOLines", "null lines", INV, QueryDioLines, {.port = 1, .null = 1}},
    {"Vexlo_QueryDigitalIOLines", "port 0", INV, QueryDioLines, {.port = 0}},
    {"Vexlo_QueryDigitalIOLines", "port 2, four elements exactly", OK, QueryDioLines, {.port = 2}},
    {"Vexlo_QueryDigitalIOLines", "port 3", INV, QueryDioLines, {.port = 3}},

    // ---- maintenance ----
    {"Vexlo_Reset", "null session", INV, Reset, {.null = NULL_SESSION}},
    {"Vexlo_PerformSelfTest", "null session", INV, SelfTest, {.null = NULL_SESSION}},
    {"Vexlo_PerformSelfTest", "null result", INV, SelfTest, {.null = 1}},
    {"Vexlo_PerformExtendedSelfTest", "null session", INV, ExtendedSelfTest, {.null = NULL_SESSION}},
    {"Vexlo_PerformExtendedSelfTest", "null result", INV, ExtendedSelfTest, {.null = 1}},
};

// Lists the exports in the order of the table, once each, as the parameters of the test below.
std::vector<std::string> ExportsWithRows() {
    std::vector<std::string> names;
    for (const Row& r : kRows) {
        // Looks at the last name only. Rows A, A, B give A, B; rows A, B, A would give A twice,
        // and gtest rejects two tests of the same name, so a misplaced row is noticed at start-up.
        if (names.empty() || names.back() != r.exportName) names.emplace_back(r.exportName);
    }
    return names;
}

// The writes of the row's call that took effect in the trace: none for a refusal, except the one documented.
TEST_P(BadInputTest, EveryRowEndsAsItsTableSays) {
    // Counted so that the test can tell at its end that it has really run something.
    unsigned rows = 0;
    for (const Row& r : kRows) {
        // Compares the texts, as the parameter is a std::string, and leaves the other exports'
        // rows to their own tests.
        if (GetParam() != r.exportName) continue;
        ++rows;
        // Puts the row's name and the arguments it sets, printed through PrintTo, on each failure
        // inside this iteration. Without it the many rows would fail at the same source line and
        // could not be told apart.
        SCOPED_TRACE(std::string(r.name) + " (" + ::testing::PrintToString(r.args) + ")");
        // Restores before the trace is cleared, so that neither the previous row's accesses nor
        // any made while restoring are held against this row.
        Restore();
        Trace().Clear();
        // Not a fatal check: after a wrong status the writes are still examined and the remaining
        // rows still run. Any set-up a call function does, such as SelectCurrent, happens inside
        // this call.
        EXPECT_EQ(r.call(*this, r.args), r.want);
        // An accepted call is expected to write, and what it writes is not judged here. The
        // warning wanted for closing session 0 is not VI_SUCCESS, so that row does go on to the
        // check for writes.
        if (r.want == VI_SUCCESS) continue;
        // Goes through the 32-bit register writes recorded since the clear. An empty list, the
        // usual case for a refusal, passes.
        for (const sim::Access& a : Trace().Calls(Op::Out32)) {
            // The name is tested for null before a std::string is made from it, because
            // constructing one from a null pointer is undefined. The comparison is by text, not by
            // pointer. A row without a documented write accepts none at all.
            const bool documented = r.documentedWrite != nullptr && a.name != nullptr && r.documentedWrite == std::string(a.name);
            // Names the offending access, so the failure shows which register was reached before
            // the refusal.
            EXPECT_TRUE(documented) << "a refused call wrote " << sim::Describe(a);
        }
    }
    // Catches a parameter that matches no row, for which the loop would otherwise pass without
    // having called anything.
    EXPECT_GT(rows, 0u);
    // Leaves a count per export in the log, where rows lost from the table can be noticed.
    std::printf("bad input %s: %u rows\n", GetParam().c_str(), rows);
}

// One test per export, named after it, such as
// Exports/BadInputTest.EveryRowEndsAsItsTableSays/Vexlo_Open, so a single export can be run with a
// gtest filter. An export's name is a C identifier, which gtest accepts as a test name as it
// stands.
INSTANTIATE_TEST_SUITE_P(Exports, BadInputTest, ::testing::ValuesIn(ExportsWithRows()),
                         [](const auto& p) { return p.param; });

// Compares the table with the list from ExportNames, so that an export added without rows fails
// here instead of going untested. It needs no module and calls no export.
TEST(BadInputCoverage, EveryExportHasRowsAndEverySessionExportANullSession) {
    // Sets, because an export has many rows and only its presence matters; count then gives 0 or
    // 1.
    std::set<std::string> exports;
    std::set<std::string> nullSession;
    for (const Row& r : kRows) {
        exports.insert(r.exportName);
        // Collects the exports that have at least one null-session row, whatever their other rows
        // are.
        if (r.args.null == NULL_SESSION) nullSession.insert(r.exportName);
    }
    // Runs from the exports to the rows and not the other way round: a row whose name is not an
    // export is not reported by this loop.
    for (const std::string& name : ExportNames()) {
        EXPECT_EQ(exports.count(name), 1u) << name << " has no rows";
        // These three take a resource manager session or none, not a ModuleSession, so they have
        // no session pointer that could be null. Any other new export is assumed to take one.
        const bool takesSession = name != "Vexlo_OpenDefaultRM" && name != "Vexlo_CloseDefaultRM" && name != "Vexlo_Open";
        if (takesSession) {
            // Checked even when the export has no rows at all, so such an export fails twice, once
            // for each demand.
            EXPECT_EQ(nullSession.count(name), 1u) << name << " has no null-session row";
        }
    }
    // Uses the size of the table itself, so the total includes the rows of each export.
    std::printf("bad input: %zu rows over %zu exports\n", std::size(kRows), exports.size());
}

// The public header's contract of each export names every status its refusals give (a null session is refused
// by the entry checks, which the contracts name).
TEST(BadInputCoverage, EveryRefusalStatusIsInTheExportsContract) {
    // Reads the rows as data and calls nothing; each refusal is looked up in the text of its
    // export's contract.
    for (const Row& r : kRows) {
        if (r.want == VI_SUCCESS) continue;
        // The contract is fetched for each row, so an export whose contract lacks a status is
        // reported once for each row that expects it.
        const std::string contract = ExportContract(r.exportName);
        // Handled apart because the contracts describe this case in words: the phrase is looked
        // for, not the status. The continue below then skips the search for the status name.
        if (r.args.null == NULL_SESSION) {
            EXPECT_NE(contract.find("entry checks"), std::string::npos) << r.exportName << ": no entry checks";
            continue;
        }
        // A status of VISA's own that the driver passes on and the table lacks is named by its value.
        const char* name = vexlo_status_name(r.want);
        // "0x", eight digits and the NUL take 11 bytes, so 16 leave room.
        char hex[16];
        // The cast to unsigned prints a negative error code as its eight hexadecimal digits: the
        // value 0x3FFF0082 becomes "0x3FFF0082". The digits are capitals, so a contract that gives
        // a status by value has to write it in the same way.
        static_cast<void>(std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r.want)));
        // A known name wins; the number is used only when vexlo_status_name returns null.
        const std::string status = name != nullptr ? name : hex;
        // A plain search for the text, so the status may stand anywhere in the contract. The
        // message names the row as well, because one export can have refusals with different
        // statuses.
        EXPECT_NE(contract.find(status), std::string::npos)
            << r.exportName << " (" << r.name << "): its contract does not name " << status;
    }
}

}  // namespace
}  // namespace vexlo::test
