// The FPGA image update over arbitrary file sizes and contents, on the virtual clock: the input's first byte
// chooses the size class (too short, fitting, too large) and its next two bytes the size within it; the file
// repeats the rest of the input. A file of the wrong size is refused with VI_ERROR_FILE_IO before anything is
// erased; one that fits is programmed and the image region then holds the file padded with 0xFF.
#include "module_bench.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vexlo;

constexpr std::size_t MIN_IMAGE = 716'800;
constexpr std::size_t REGION = 0x10'0000;
constexpr ViUInt32 REGION_ADDRESS = 0x40'0000;
constexpr ViUInt32 REGION_SECTORS = 256;

std::size_t SizeFor(const std::uint8_t* data, std::size_t size) {
    const unsigned cls = size > 0 ? data[0] % 3u : 0u;
    const std::size_t pick = size > 2 ? (static_cast<std::size_t>(data[1]) << 8 | data[2]) : 0;
    switch (cls) {
        case 0: return pick * 11;                          // short: at most 720,885 bytes, mostly below the minimum
        case 1: return MIN_IMAGE + pick * 5;               // fits: 716,800 to 1,044,475
        default: return REGION - 1 + pick % 3;             // the last size that fits and the first two that do not
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ModuleBench bench;
    const std::size_t fileSize = SizeFor(data, size);
    std::vector<std::uint8_t> file(fileSize);
    const std::uint8_t* pattern = size > 3 ? data + 3 : nullptr;
    const std::size_t patternLength = size > 3 ? size - 3 : 0;
    for (std::size_t i = 0; i < fileSize; ++i) file[i] = pattern ? pattern[i % patternLength] : static_cast<std::uint8_t>(i);

    char path[] = "/tmp/vexlo_fpga_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) fuzz::Fail("no temporary file");
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) fuzz::Fail("cannot write the file");
    std::fclose(f);

    sim::FlashController& flash = bench.Module().FpgaFlash();
    const unsigned erasesBefore = flash.erases;
    const ViStatus st = Vexlo_WriteFpgaBits(&bench.Session(), path);
    std::remove(path);

    const bool fits = fileSize >= MIN_IMAGE && fileSize < REGION;
    if (!fits) {
        if (st != VI_ERROR_FILE_IO) fuzz::Fail("size " + std::to_string(fileSize) + ": status " + std::to_string(st));
        if (flash.erases != erasesBefore) fuzz::Fail("a refused file erased flash");
    } else {
        if (st != VI_SUCCESS) fuzz::Fail("size " + std::to_string(fileSize) + ": status " + std::to_string(st));
        if (flash.erases - erasesBefore != REGION_SECTORS) fuzz::Fail("not every sector of the region erased");
        const std::size_t padded = fileSize / 256 * 256 + 256;
        const std::vector<std::uint8_t> image = flash.Bytes(REGION_ADDRESS, static_cast<ViUInt32>(padded));
        for (std::size_t i = 0; i < padded; ++i) {
            const std::uint8_t want = i < fileSize ? file[i] : 0xFF;
            if (image[i] != want) fuzz::Fail("image byte " + std::to_string(i) + " differs");
        }
    }
    bench.ExpectNoViolations();
    return 0;
}
