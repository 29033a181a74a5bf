// One flash memory behind its register interface: control/status register, address register and the
// 256-byte buffer window. The module has two: the data flash and the FPGA flash.
//
// Strict like the rest of the module: a buffer word written less than 1 ms after the previous one (the window
// latches a word in that time), and a program over bytes that are not erased (NOR flash only clears bits, so the
// result would be neither the old nor the new contents), are violations.
//
// The handshake as the driver sees it: writing the control register with FLASH_START set (and one command bit)
// starts a request; FLASH_BUSY rises at once and falls when the operation is done and FLASH_START has been
// cleared again. A read fills the window from flash, a program writes FLASH_COUNT bytes of the window into flash
// (NOR: it can only clear bits), an erase fills the addressed sector with 0xFF. The data flash refuses to
// program or erase while FLASH_WRITE_LOCK is set (a violation: the driver must unlock first).
//
// Busy times run on the chassis clock (the virtual clock of a test), so the driver's polls and pauses meet a
// flash that takes as long as a real part: tens of microseconds for a read, a fraction of a millisecond for a
// 256-byte program, tens of milliseconds for a 4 KiB sector erase and a quarter of a second for a 64 KiB one.
#pragma once

#include "vexlo_sim/register_group.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

class StateWriter;

class Module;

using vexlo::FlashGeometry;  // from the register table, the same the driver uses

struct FlashTimings {
    double read = 30e-6;        // one block
    double program = 400e-6;    // one block of up to 256 bytes
    double erase = 0.08;        // one sector (the controller sets it from the sector size)
};

struct FlashFaults {
    bool neverAcknowledge = false;  // requests are ignored: FLASH_BUSY never rises, nothing happens
    bool stuckBusy = false;         // FLASH_BUSY always reads 1, from before the first request on
    bool neverComplete = false;     // a request is accepted (FLASH_BUSY rises) but the operation never ends
    std::optional<ViUInt32> corruptAddress;  // this flash byte reads back with corruptXor applied
    std::uint8_t corruptXor = 0x01;
};

class FlashController final : public RegisterGroup {
public:
    static constexpr unsigned BUFFER_WORDS = reg::RowOf("DATA_FLASH_BUFFER").count;

    FlashController(Module& module, FlashGeometry geometry);
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override;
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    [[nodiscard]] const FlashGeometry& Geometry() const { return geometry_; }
    [[nodiscard]] ViUInt32 Size() const { return geometry_.sectorSize * geometry_.sectorCount; }

    // The flash contents (test and preset access, no handshake).
    [[nodiscard]] std::uint8_t Byte(ViUInt32 address) const;
    [[nodiscard]] std::vector<std::uint8_t> Bytes(ViUInt32 address, ViUInt32 length) const;
    void Store(ViUInt32 address, const void* bytes, ViUInt32 length);  // sets bytes, erased or not
    // Whole sectors from address (sector-aligned; length a multiple of the sector size) read as these bytes,
    // which must outlive the module (static storage). They are shared, not copied, until a sector is written.
    void StoreShared(ViUInt32 address, const std::uint8_t* bytes, ViUInt32 length);
    void EraseSector(ViUInt32 sector);
    void EraseAll();
    [[nodiscard]] bool SectorErased(ViUInt32 sector) const {
        return sectors_.at(sector).empty() && shared_.at(sector) == nullptr;
    }
    // A sector as the state file keeps it: erased, still the shared factory contents, or bytes of its own.
    enum class SectorKind : std::uint8_t { Erased, Shared, Own };
    [[nodiscard]] SectorKind Kind(ViUInt32 sector) const;
    [[nodiscard]] const std::uint8_t* OwnBytes(ViUInt32 sector) const;  // sectorSize bytes, kind Own only
    void PutSector(ViUInt32 sector, const std::uint8_t* bytes);         // sectorSize bytes of its own

    // Its section of the state file: contents and faults. A load onto a flash of another geometry fails.
    void SaveState(StateWriter& w) const;
    [[nodiscard]] bool LoadState(std::string_view bytes, std::string* error);

    FlashTimings timings;
    FlashFaults faults;
    // Counts of operations carried out, for tests.
    unsigned reads = 0;
    unsigned programs = 0;
    unsigned erases = 0;
    // Every request the flash accepted since power-up, in order: its command bit and address as latched when it
    // started. Cheaper for a test of a long sequence than the whole access trace.
    struct Request {
        ViUInt32 command;  // FLASH_READ, FLASH_WRITE or FLASH_ERASE
        ViUInt32 address;
    };
    std::vector<Request> requests;

private:
    [[nodiscard]] bool Busy() const;
    void Start(ViUInt32 control);
    void Carry(ViUInt32 command);
    [[nodiscard]] std::uint8_t* Writable(ViUInt32 address);
    // The bytes of the flash from address on into out, where they lie inside it; out keeps the rest.
    void CopyOut(ViUInt32 address, std::uint8_t* out, ViUInt32 length) const;
    static constexpr ViUInt32 READ_BYTES = 4 * BUFFER_WORDS;  // what a read request brings into the buffer

    Module& module_;
    FlashGeometry geometry_;
    ViUInt32 control_ = 0;  // as last written, FLASH_BUSY excluded
    ViUInt32 address_ = 0;
    std::array<ViUInt32, BUFFER_WORDS> buffer_{};
    bool active_ = false;    // a request accepted and not yet finished
    double bufferWrittenAt_ = 0.0;  // the last write of a buffer window word
    double doneAt_ = 0.0;
    std::vector<std::vector<std::uint8_t>> sectors_;  // a sector's own bytes; none: erased or shared
    std::vector<const std::uint8_t*> shared_;          // read-only contents of a sector without its own bytes
};

}  // namespace vexlo::sim
