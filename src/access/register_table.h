// The module's register table, as the hardware documentation lists it: every register's name, address space,
// offset, access kind, the bits the module owns and its power-up value, and the geometry of the two flashes.
// Everything else takes these from here: the driver's typed registers (register_map.h), the simulated module's
// decoding and access checks, and the register names of the tool and the trace decoder. Nothing here reaches
// a VISA session; it needs only the VISA types.
#pragma once

#include "access/visa.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

enum class Space : ViUInt16 { Cfg = VI_PXI_CFG_SPACE, Bar0 = VI_PXI_BAR0_SPACE };

// What the bus may do with a register. A read of a write-only register and a write of a read-only one are
// misuse: the module ignores them (a write-only register reads as 0).
enum class RegAccess : unsigned char { ReadWrite, ReadOnly, WriteOnly };

// How the registers of a row are told apart in their names: "PXI_LINE_CONFIG3", "CH_CONTROL[3]".
enum class Numbering : unsigned char { None, Suffix, Index };

// One register, or a row of alike registers at a fixed stride (the channel blocks, the flash windows).
struct RegisterRow {
    std::string_view name;
    Space space;
    ViBusAddress offset;    // of the first register of the row
    RegAccess access;
    ViUInt32 moduleOwned;   // bits only the module sets: a write leaves them as they were
    ViUInt32 reset;         // power-up value; for a read-only register what the module's build shows, 0 here
    unsigned count = 1;     // registers in the row
    ViBusAddress stride = 0;
    unsigned firstNumber = 0;  // the number of the first register in its name
    Numbering numbering = Numbering::None;
};

// The flash parts behind the two register interfaces. The data flash holds 5 sectors of 64 KiB (identity,
// calibration date, calibration records); the FPGA flash 2049 of 4 KiB (the image region from sector 1024).
struct FlashGeometry {
    const char* prefix;  // "DATA_FLASH" or "FPGA_FLASH": the names of its registers begin so
    ViBusAddress controlOffset;
    ViBusAddress addressOffset;
    ViBusAddress bufferOffset;
    ViUInt32 sectorSize;    // bytes per erase sector
    ViUInt32 sectorCount;   // sectors 0 to sectorCount - 1
    bool hasWriteLock;      // FLASH_WRITE_LOCK of the control register guards program and erase
};

namespace reg {

inline constexpr ViUInt32 ALL_BITS = 0xFFFF'FFFFu;

// In the order of the hardware documentation. BAR0 is 4 KiB; every register is 32 bits wide and 4-aligned.
// PXI line 8 sits apart from lines 0-7, behind 0x70, which is no register.
inline constexpr std::array REGISTER_TABLE{
    // PCI configuration space: the driver reads only the identity word
    RegisterRow{"PCI_ID", Space::Cfg, 0x00, RegAccess::ReadOnly, ALL_BITS, 0},
    // BAR0: module-wide registers
    RegisterRow{"FPGA_REVISION", Space::Bar0, 0x00, RegAccess::ReadOnly, ALL_BITS, 0},
    RegisterRow{"DATA_FLASH_CTRL", Space::Bar0, 0x10, RegAccess::ReadWrite, 0x8000'0000u, 0},  // FLASH_BUSY
    RegisterRow{"DATA_FLASH_ADDR", Space::Bar0, 0x14, RegAccess::WriteOnly, 0, 0},
    RegisterRow{"FPGA_FLASH_CTRL", Space::Bar0, 0x18, RegAccess::ReadWrite, 0x8000'0000u, 0},  // FLASH_BUSY
    RegisterRow{"FPGA_FLASH_ADDR", Space::Bar0, 0x1C, RegAccess::WriteOnly, 0, 0},
    // WAVEFORM_ABSENT is a build option; start-up bits set, system clock source 0, CLK_CONFIG 0x09 at power-up
    RegisterRow{"MODULE_CTRL", Space::Bar0, 0x20, RegAccess::ReadWrite, 0x0000'4000u, 0x0009'001Fu},
    RegisterRow{"MODULE_STATUS", Space::Bar0, 0x24, RegAccess::ReadOnly, ALL_BITS, 0},
    RegisterRow{"SELFTEST_ADC", Space::Bar0, 0x30, RegAccess::ReadWrite, 0x3FFF'0001u, 0},  // ADC_RESULT, ADC_BUSY
    RegisterRow{"DIGITAL_IO", Space::Bar0, 0x40, RegAccess::ReadWrite, 0, 0},
    // every line an input at power-up
    RegisterRow{"PXI_LINE_CONFIG", Space::Bar0, 0x50, RegAccess::ReadWrite, 0, 0x0001'0001u, 8, 4, 0,
                Numbering::Suffix},
    RegisterRow{"PXI_LINE_CONFIG", Space::Bar0, 0x74, RegAccess::ReadWrite, 0, 0x0001'0001u, 1, 4, 8,
                Numbering::Suffix},
    RegisterRow{"SOFTWARE_TRIGGER", Space::Bar0, 0x78, RegAccess::WriteOnly, 0, 0},  // a strobe, holds nothing
    // every sample clock on the software trigger at power-up
    RegisterRow{"SAMPLE_CLK_SOURCE", Space::Bar0, 0x80, RegAccess::ReadWrite, 0, 0x0000'0001u, 4, 4, 1,
                Numbering::Suffix},
    // BAR0: the sixteen channel blocks of 0x40 bytes from 0x100
    RegisterRow{"CH_CONTROL", Space::Bar0, 0x100, RegAccess::ReadWrite, 0x0004'0000u, 0, 16, 0x40, 1,
                Numbering::Index},  // CHANNEL_STATUS
    RegisterRow{"CH_REPEAT_COUNT", Space::Bar0, 0x104, RegAccess::ReadWrite, 0, 0, 16, 0x40, 1, Numbering::Index},
    RegisterRow{"CH_DC_LEVEL", Space::Bar0, 0x108, RegAccess::ReadWrite, 0, 0, 16, 0x40, 1, Numbering::Index},
    RegisterRow{"CH_WAVE_LENGTH", Space::Bar0, 0x10C, RegAccess::WriteOnly, 0, 0, 16, 0x40, 1, Numbering::Index},
    RegisterRow{"CH_AUX_LEVEL", Space::Bar0, 0x110, RegAccess::WriteOnly, 0, 0, 16, 0x40, 1, Numbering::Index},
    // BAR0: the waveform memory port
    RegisterRow{"MEM_WRITE_ADDR", Space::Bar0, 0x500, RegAccess::WriteOnly, 0, 0},
    RegisterRow{"MEM_READ_ADDR", Space::Bar0, 0x504, RegAccess::WriteOnly, 0, 0},
    RegisterRow{"MEM_DATA_LO", Space::Bar0, 0x508, RegAccess::ReadWrite, 0, 0},
    RegisterRow{"MEM_DATA_HI", Space::Bar0, 0x50C, RegAccess::ReadWrite, 0, 0},
    // BAR0: the 256-byte windows of the two flashes
    RegisterRow{"DATA_FLASH_BUFFER", Space::Bar0, 0x600, RegAccess::ReadWrite, 0, 0, 64, 4, 0, Numbering::Index},
    RegisterRow{"FPGA_FLASH_BUFFER", Space::Bar0, 0x800, RegAccess::ReadWrite, 0, 0, 64, 4, 0, Numbering::Index},
};

inline constexpr ViBusAddress BAR0_SIZE = 0x1000;
inline constexpr ViBusAddress CFG_SPACE_SIZE = 0x100;

namespace detail {
void RegisterMissingFromTable();  // never defined: naming a register the table lacks fails the build
}

// The row of a register name; a name the table lacks fails at compile time.
[[nodiscard]] consteval const RegisterRow& RowOf(std::string_view name) {
    for (const RegisterRow& r : REGISTER_TABLE) {
        if (r.name == name) return r;
    }
    detail::RegisterMissingFromTable();
    return REGISTER_TABLE[0];
}

inline constexpr FlashGeometry DATA_FLASH_GEOMETRY{"DATA_FLASH", RowOf("DATA_FLASH_CTRL").offset,
                                                   RowOf("DATA_FLASH_ADDR").offset, RowOf("DATA_FLASH_BUFFER").offset,
                                                   0x10000u, 5u, true};
inline constexpr FlashGeometry FPGA_FLASH_GEOMETRY{"FPGA_FLASH", RowOf("FPGA_FLASH_CTRL").offset,
                                                   RowOf("FPGA_FLASH_ADDR").offset, RowOf("FPGA_FLASH_BUFFER").offset,
                                                   0x1000u, 2049u, false};

// One register of the table: its row and its number within the row.
struct RegisterAt {
    const RegisterRow* row = nullptr;
    unsigned number = 0;
    ViBusAddress offset = 0;
    [[nodiscard]] constexpr explicit operator bool() const { return row != nullptr; }
};

// Calls f(RegisterAt) for every register, row by row in table order.
template <class F>
constexpr void ForEachRegister(F&& f) {
    for (const RegisterRow& r : REGISTER_TABLE) {
        for (unsigned k = 0; k < r.count; ++k) f(RegisterAt{&r, r.firstNumber + k, r.offset + r.stride * k});
    }
}

// The register at a place; empty where there is none (also between registers and off alignment).
[[nodiscard]] constexpr RegisterAt FindRegisterAt(Space space, ViBusAddress offset) {
    for (const RegisterRow& r : REGISTER_TABLE) {
        if (r.space != space || offset < r.offset) continue;
        const ViBusAddress rel = offset - r.offset;
        const ViBusAddress k = r.count == 1 ? rel : rel / r.stride;
        if ((r.count == 1 && rel == 0) || (r.count > 1 && rel % r.stride == 0 && k < r.count)) {
            return {&r, r.firstNumber + static_cast<unsigned>(k), offset};
        }
    }
    return {};
}

// Its name as the documentation and every trace write it: "MODULE_CTRL", "PXI_LINE_CONFIG8", "CH_CONTROL[3]".
[[nodiscard]] inline std::string RegisterName(const RegisterAt& r) {
    std::string name(r.row->name);
    switch (r.row->numbering) {
        case Numbering::None: break;
        case Numbering::Suffix: name += std::to_string(r.number); break;
        case Numbering::Index: name += "[" + std::to_string(r.number) + "]"; break;
    }
    return name;
}

[[nodiscard]] constexpr const char* AccessName(RegAccess a) {
    switch (a) {
        case RegAccess::ReadWrite: return "read/write";
        case RegAccess::ReadOnly: return "read-only";
        case RegAccess::WriteOnly: return "write-only";
    }
    return "?";
}

// The table holds together: no two registers share a place, every register lies 4-aligned inside its space.
[[nodiscard]] consteval bool TableIsSound() {
    bool sound = true;
    ForEachRegister([&](const RegisterAt& a) {
        const ViBusAddress size = a.row->space == Space::Cfg ? CFG_SPACE_SIZE : BAR0_SIZE;
        if (a.offset % 4 != 0 || a.offset >= size) sound = false;
        if (FindRegisterAt(a.row->space, a.offset).row != a.row) sound = false;
        if (a.row->count > 1 && a.row->stride % 4 != 0) sound = false;
    });
    return sound;
}
static_assert(TableIsSound());

}  // namespace reg

}  // namespace vexlo
