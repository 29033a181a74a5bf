// Storing a new FPGA configuration image from a file in the image region of the FPGA flash, and verifying it by
// reading it back. Only the image is stored: the module loads it the next time it configures its FPGA.
#include "core/boundary.h"
#include "core/c_file.h"
#include "core/entry_checks.h"
#include "storage/flash.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace vexlo;

namespace {

constexpr ViUInt32 IMAGE_REGION_ADDRESS = 0x400000;     // FPGA flash byte address of the image region
constexpr ViUInt32 IMAGE_REGION_FIRST_SECTOR = 1024;
constexpr ViUInt32 IMAGE_REGION_SECTORS = 256;          // 1 MiB of 4 KiB sectors
constexpr ViUInt32 IMAGE_REGION_BYTES = 0x100000;
constexpr long IMAGE_MIN_BYTES = 716'800;               // 700 KiB: anything shorter is not an image
constexpr std::uint8_t ERASED_BYTE = 0xFF;

static_assert(IMAGE_REGION_ADDRESS ==
              IMAGE_REGION_FIRST_SECTOR * GeometryOf(FlashDevice::FpgaFlash).sectorSize);
static_assert(IMAGE_REGION_BYTES ==
              IMAGE_REGION_SECTORS * GeometryOf(FlashDevice::FpgaFlash).sectorSize);

using File = CFile;

// The padded length: the size rounded down to whole blocks, plus one block, so the image always ends in at
// least one byte of 0xFF (a whole block of it when the size is already a multiple of 256).
[[nodiscard]] ViUInt32 PaddedLength(ViUInt32 size) {
    return size / FLASH_BLOCK_BYTES * FLASH_BLOCK_BYTES + FLASH_BLOCK_BYTES;
}

// Opens the file and finds its size. A path that opens but cannot be read (a directory, on systems where
// fopen accepts one) counts as a file that cannot be opened.
[[nodiscard]] ViStatus OpenImage(const char* path, File* file, long* size) {
    file->reset(std::fopen(path, "rb"));
    if (!*file) return VI_ERROR_INV_PARAMETER;
    std::FILE* f = file->get();
    if (std::fgetc(f) == EOF && std::ferror(f) != 0) return VI_ERROR_INV_PARAMETER;
    if (std::fseek(f, 0, SEEK_END) != 0) return VI_ERROR_FILE_IO;
    *size = std::ftell(f);
    if (*size < 0) return VI_ERROR_FILE_IO;
    return VI_SUCCESS;
}

[[nodiscard]] ViStatus EraseImageRegion(ViSession vi) {
    for (ViUInt32 i = 0; i < IMAGE_REGION_SECTORS; ++i) {
        if (ViStatus st = EraseFlashSector(vi, FlashDevice::FpgaFlash, IMAGE_REGION_FIRST_SECTOR + i);
            st != VI_SUCCESS) {
            return st;
        }
    }
    return VI_SUCCESS;
}

[[nodiscard]] ViStatus ProgramImage(ViSession vi, const std::vector<std::uint8_t>& image) {
    const auto blocks = static_cast<ViUInt32>(image.size() / FLASH_BLOCK_BYTES);
    for (ViUInt32 i = 0; i < blocks; ++i) {
        if (ViStatus st = WriteFlashBlock(vi, FlashDevice::FpgaFlash, IMAGE_REGION_ADDRESS + FLASH_BLOCK_BYTES * i,
                                          image.data() + FLASH_BLOCK_BYTES * i, FLASH_BLOCK_BYTES);
            st != VI_SUCCESS) {
            return st;
        }
    }
    return VI_SUCCESS;
}

[[nodiscard]] ViStatus ReadImageBack(ViSession vi, std::vector<std::uint8_t>* verify) {
    const auto blocks = static_cast<ViUInt32>(verify->size() / FLASH_BLOCK_BYTES);
    for (ViUInt32 i = 0; i < blocks; ++i) {
        if (ViStatus st = ReadFlashBlock(vi, FlashDevice::FpgaFlash, IMAGE_REGION_ADDRESS + FLASH_BLOCK_BYTES * i,
                                         FLASH_BLOCK_BYTES, verify->data() + FLASH_BLOCK_BYTES * i);
            st != VI_SUCCESS) {
            return st;
        }
    }
    return VI_SUCCESS;
}

[[nodiscard]] ViStatus WriteFpgaImage(ViSession vi, const char* path) {
    File file;
    long size = 0;
    if (ViStatus st = OpenImage(path, &file, &size); st != VI_SUCCESS) return st;
    if (size < IMAGE_MIN_BYTES) return VI_ERROR_FILE_IO;
    // A file of 1 MiB or more would pad beyond the end of the image region: refused before anything is erased.
    if (size >= static_cast<long>(IMAGE_REGION_BYTES)) return VI_ERROR_FILE_IO;

    const auto fileBytes = static_cast<ViUInt32>(size);
    const ViUInt32 length = PaddedLength(fileBytes);
    std::vector<std::uint8_t> image(length, ERASED_BYTE);  // a failed allocation is VI_ERROR_ALLOC, at the boundary
    std::vector<std::uint8_t> verify(length, 0);

    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return VI_ERROR_FILE_IO;
    // A short read is VI_ERROR_ALLOC, not a file error: documented substitution.
    if (std::fread(image.data(), 1, fileBytes, file.get()) != fileBytes) return VI_ERROR_ALLOC;
    file.reset();  // everything needed is in memory; the long flash work holds no file open

    if (ViStatus st = EraseImageRegion(vi); st != VI_SUCCESS) return st;
    if (ViStatus st = ProgramImage(vi, image); st != VI_SUCCESS) return st;
    if (ViStatus st = ReadImageBack(vi, &verify); st != VI_SUCCESS) return st;
    return std::memcmp(image.data(), verify.data(), length) == 0 ? VI_SUCCESS : VI_ERROR_IO;
}

}  // namespace

extern "C" {

VEXLO_API ViStatus VEXLO_CALL Vexlo_WriteFpgaBits(ModuleSession* session, const ViChar* path) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (path == nullptr) return VI_ERROR_INV_PARAMETER;
    return AtBoundary([&] { return WriteFpgaImage(session->vi, path); });
}

}  // extern "C"
