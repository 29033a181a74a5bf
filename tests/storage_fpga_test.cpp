// The FPGA image update: the file sizes it takes and refuses, the erase of the whole image region, the blocks
// programmed and read back, the padding, a wrong byte on read-back, failures on the way, and bad paths. A full
// update is minutes of mandated pauses; it runs on the virtual clock.
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using namespace reg::flash_ctrl;
using sim::Op;

constexpr ViUInt32 REGION = sim::FPGA_IMAGE_REGION_ADDRESS;
constexpr ViUInt32 REGION_SIZE = sim::FPGA_IMAGE_REGION_SIZE;
constexpr ViBusAddress CTRL = reg::FPGA_FLASH_CTRL.offset;
constexpr ViBusAddress ADDR = reg::FPGA_FLASH_ADDR.offset;

// The open file descriptors of this process. On Windows (where /proc/self/fd under Wine would list Wine's own
// descriptors) the C runtime hands out the lowest free descriptor, so the first free one stands for the count:
// a file left open moves it up.
std::size_t OpenFileDescriptors() {
#ifdef _WIN32
    const int fd = _open("NUL", _O_RDONLY);
    _close(fd);
    return static_cast<std::size_t>(fd);
#else
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        static_cast<void>(entry);
        ++n;
    }
    return n;
#endif
}

// The addresses of the requests of one kind that the FPGA flash accepted, in order.
std::vector<ViUInt32> Addresses(const sim::FlashController& flash, ViUInt32 command) {
    std::vector<ViUInt32> out;
    for (const sim::FlashController::Request& r : flash.requests) {
        if (r.command == command) out.push_back(r.address);
    }
    return out;
}

class FpgaImageTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Pauses of 1 ms and more pass in two readings of the virtual clock.
        clock_.value()->SetStep(0.001);
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        // A table row's name is "Case/row": flattened, so that the folder removed at the end is the one made.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::path(::testing::TempDir()) / ("vexlo_fpga_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        SimTest::TearDown();
    }

    // A file of that many bytes of a pattern unlike the factory image.
    std::string ImageFile(std::size_t size, std::vector<std::uint8_t>* bytes = nullptr) {
        std::vector<std::uint8_t> b(size);
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + 7) ^ (i >> 9));
        const std::string path = (dir_ / ("image_" + std::to_string(size) + ".bin")).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
            std::fclose(f);
        }
        if (bytes != nullptr) *bytes = std::move(b);
        return path;
    }

    std::vector<std::uint8_t> Region() { return Module().FpgaFlash().Bytes(REGION, REGION_SIZE); }

    std::filesystem::path dir_;
};

// ---- File sizes ----

struct SizeCase {
    const char* name;
    std::size_t size;
    ViStatus want;
    ViUInt32 blocks;  // programmed and read back when accepted
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kSizeCases[] = {
    {"716799 bytes too short", 716'799, VI_ERROR_FILE_IO, 0},
    {"716800 bytes, last block all padding", 716'800, VI_SUCCESS, 2801},
    {"716801 bytes, last block one file byte", 716'801, VI_SUCCESS, 2801},
    {"1048575 bytes fill the region", 1'048'575, VI_SUCCESS, 4096},
    {"1048576 bytes do not fit", 1'048'576, VI_ERROR_FILE_IO, 0},
};

class FpgaSizeTest : public FpgaImageTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FpgaSizeTest, ProgramsThePaddedImageOrRefusesBeforeErasing) {
    const SizeCase& c = GetParam();
    std::vector<std::uint8_t> file;
    const std::string path = ImageFile(c.size, &file);
    const std::vector<std::uint8_t> before = Region();
    const std::size_t fds = OpenFileDescriptors();
    // A refusal is checked on the trace; an update's million accesses on the requests the flash accepted.
    Trace().Clear();
    Trace().Enable(c.want != VI_SUCCESS);
    EXPECT_EQ(Vexlo_WriteFpgaBits(session_, path.c_str()), c.want);
    EXPECT_EQ(OpenFileDescriptors(), fds);
    if (c.want != VI_SUCCESS) {
        EXPECT_TRUE(Trace().Bar0Writes().empty());
        EXPECT_EQ(Region(), before);
        return;
    }
    const sim::FlashController& flash = Module().FpgaFlash();
    // All 256 sectors of the region erased, in order, whatever the size.
    std::vector<ViUInt32> erased;
    for (ViUInt32 i = 0; i < 256; ++i) erased.push_back(REGION + 0x1000 * i);
    EXPECT_EQ(Addresses(flash, FLASH_ERASE.mask), erased);
    // Every block programmed, then read back, in ascending order.
    std::vector<ViUInt32> blocks;
    for (ViUInt32 i = 0; i < c.blocks; ++i) blocks.push_back(REGION + 256 * i);
    EXPECT_EQ(Addresses(flash, FLASH_WRITE.mask), blocks);
    EXPECT_EQ(Addresses(flash, FLASH_READ.mask), blocks);
    // No program before the last erase, no read before the last program.
    ViUInt32 phase = FLASH_ERASE.mask;
    for (const sim::FlashController::Request& r : flash.requests) {
        if (r.command != phase) {
            EXPECT_EQ(r.command, phase == FLASH_ERASE.mask ? FLASH_WRITE.mask : FLASH_READ.mask);
            phase = r.command;
        }
    }
    // The region: the file, its 0xFF padding, and the rest of the old image erased.
    const std::vector<std::uint8_t> region = Region();
    std::vector<std::uint8_t> want(REGION_SIZE, 0xFF);
    std::copy(file.begin(), file.end(), want.begin());
    EXPECT_TRUE(region == want);
    // Where the padded image ends short of the old one, the old bytes were there to erase.
    const std::size_t padded = c.blocks * 256u;
    EXPECT_EQ(std::any_of(before.begin() + static_cast<std::ptrdiff_t>(padded), before.end(),
                          [](std::uint8_t b) { return b != 0xFF; }),
              padded < sim::FACTORY_FPGA_IMAGE_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FpgaSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// ---- Verify and failures on the way ----

TEST_F(FpgaImageTest, AByteThatReadsBackWrongIsAnIoError) {
    const std::string path = ImageFile(716'800);
    Module().FpgaFlash().faults.corruptAddress = REGION + 123'457;
    Trace().Enable(false);  // the counts are enough here
    EXPECT_EQ(Vexlo_WriteFpgaBits(session_, path.c_str()), VI_ERROR_IO);
    EXPECT_EQ(Module().FpgaFlash().programs, 2801u);
    EXPECT_EQ(Module().FpgaFlash().reads, 2801u);  // the whole image read back before the comparison
}

TEST_F(FpgaImageTest, TheFirstFailingFlashStepEndsTheUpdate) {
    const std::string path = ImageFile(716'800);
    struct Case {
        const char* name;
        std::uint64_t skip;  // address writes that pass: 256 erases, then the programs
        std::size_t erases, programs;  // requests the flash accepted
    };
    const Case cases[] = {{"erase of sector 1034", 10, 10, 0}, {"program of block 100", 256 + 99, 256, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chassis().AddFault(sim::Fault::OnOp(Op::Out32, VI_ERROR_BERR, ADDR, c.skip));
        Module().FpgaFlash().requests.clear();
        Trace().Clear();
        EXPECT_EQ(Vexlo_WriteFpgaBits(session_, path.c_str()), VI_ERROR_BERR);
        const sim::FlashController& flash = Module().FpgaFlash();
        EXPECT_EQ(Addresses(flash, FLASH_ERASE.mask).size(), c.erases);
        EXPECT_EQ(Addresses(flash, FLASH_WRITE.mask).size(), c.programs);
        EXPECT_TRUE(Addresses(flash, FLASH_READ.mask).empty());
        // The failed request's clean-up is the last access: FLASH_START and its command cleared.
        const sim::Access last = Trace().Bar0().back();
        EXPECT_EQ(last.offset, CTRL);
        EXPECT_EQ(last.value & (FLASH_START.mask | FLASH_ERASE.mask | FLASH_WRITE.mask), 0u);
    }
}

// ---- Paths ----

TEST_F(FpgaImageTest, BadPathsAreRefusedWithNothingWritten) {
    const std::string empty = ImageFile(0);
    struct Case {
        const char* name;
        const char* path;
        ViStatus want;
    };
    const std::string missing = (dir_ / "missing.bin").string();
    const std::string directory = dir_.string();
    const Case cases[] = {
        {"null path", nullptr, VI_ERROR_INV_PARAMETER},
        {"no such file", missing.c_str(), VI_ERROR_INV_PARAMETER},
        {"a directory", directory.c_str(), VI_ERROR_INV_PARAMETER},
        {"empty file", empty.c_str(), VI_ERROR_FILE_IO},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A file without read permission, where the permission counts (not for a privileged user).
    const std::string locked = ImageFile(716'800);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    if (std::FILE* f = std::fopen(locked.c_str(), "rb"); f != nullptr) {
        std::fclose(f);
    } else {
        all.push_back({"no read permission", locked.c_str(), VI_ERROR_INV_PARAMETER});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const std::size_t fds = OpenFileDescriptors();
        Trace().Clear();
        EXPECT_EQ(Vexlo_WriteFpgaBits(session_, c.path), c.want);
        EXPECT_TRUE(Trace().Bar0Writes().empty());
        EXPECT_EQ(OpenFileDescriptors(), fds);
    }
    // Windows keeps a read-only file (what no permissions come to there) from being deleted with the folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // The entry checks come first.
    const ViUInt32 tag = session_->pciId;
    session_->pciId = 0;
    Trace().Clear();
    EXPECT_EQ(Vexlo_WriteFpgaBits(session_, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_WriteFpgaBits(nullptr, empty.c_str()), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Entries().empty());
    session_->pciId = tag;
}

}  // namespace
}  // namespace vexlo::test
