/*
 * Simulates a flash chip behind its control, address and buffer registers. Setting FLASH_START in
 * the control register runs Start, which checks the request and sets when it ends, and then Carry,
 * which moves the data at once; only the busy flag takes time. Each sector is either erased, a
 * pointer to shared contents or a copy of its own, and the first change to a shared sector makes
 * the copy. Map must run before contents are used, because it sizes the sector tables. Presets and
 * state files change contents directly, past the request rules.
 */
#include "vexlo_sim/groups/flash_controller.h"

#include "access/register_map.h"
#include "vexlo_sim/module.h"
#include "vexlo_sim/pauses.h"
#include "vexlo_sim/state_codec.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace vexlo::sim {

using namespace vexlo::reg::flash_ctrl;

namespace {
constexpr ViUInt32 COMMANDS = FLASH_READ.mask | FLASH_WRITE.mask | FLASH_ERASE.mask;
constexpr ViUInt32 ERASED = 0xFF;
constexpr ViUInt32 LARGE_SECTOR = 0x10000;
constexpr double LARGE_SECTOR_ERASE = 0.25;  // a 64 KiB sector
constexpr double SMALL_SECTOR_ERASE = 0.045; // a 4 KiB sector
}  // namespace

FlashController::FlashController(Module& module, FlashGeometry geometry) : module_(module), geometry_(geometry) {
    // Sectors of 0x10000 bytes or more take 0.25 s to erase; 0x1000-byte sectors take 0.045 s.
    timings.erase = geometry_.sectorSize >= LARGE_SECTOR ? LARGE_SECTOR_ERASE : SMALL_SECTOR_ERASE;
}

void FlashController::Map(RegisterTable& table) {
    const std::string prefix = geometry_.prefix;
    for (const char* suffix : {"_CTRL", "_ADDR", "_BUFFER"}) table.Attach(prefix + suffix, this);
    // Every sector starts erased: no bytes of its own and no shared pointer.
    sectors_.assign(geometry_.sectorCount, {});
    shared_.assign(geometry_.sectorCount, nullptr);
}

// A request stays busy until its time is up and FLASH_START has been cleared again, so a caller
// that leaves the bit set waits forever. stuckBusy reports busy even when nothing was requested.
bool FlashController::Busy() const {
    if (faults.stuckBusy) return true;
    if (!active_) return false;
    return faults.neverComplete || FLASH_START.IsSet(control_) || module_.Now() < doneAt_;
}

ViUInt32 FlashController::Peek(ViBusAddress offset) const {
    // The busy bit is worked out on each look and is not kept in control_.
    if (offset == geometry_.controlOffset) return Busy() ? FLASH_BUSY.Set(control_) : control_;
    if (offset == geometry_.addressOffset) return address_;
    return buffer_.at((offset - geometry_.bufferOffset) / 4);
}

// A control read that finds the request finished also retires it by clearing active_. Peek shows
// the same value without that step, so looking at the register through Peek does not move the
// handshake along.
ViUInt32 FlashController::Read(ViBusAddress offset) {
    if (offset == geometry_.controlOffset && active_ && !Busy()) active_ = false;
    return Peek(offset);
}

// Changes a register without timing checks and without starting a request, even if the value has
// FLASH_START set.
void FlashController::Poke(ViBusAddress offset, ViUInt32 value) {
    if (offset == geometry_.controlOffset) {
        control_ = FLASH_BUSY.Clear(value);
    } else if (offset == geometry_.addressOffset) {
        address_ = value;
    } else {
        buffer_.at((offset - geometry_.bufferOffset) / 4) = value;
    }
}

void FlashController::Write(ViBusAddress offset, ViUInt32 value) {
    if (offset >= geometry_.bufferOffset && offset < geometry_.bufferOffset + 4u * BUFFER_WORDS) {
        const double now = module_.Now();
        if (TooSoon(now, bufferWrittenAt_, FLASH_BUFFER_WORD_SECONDS)) {
            module_.Violation(PauseText(std::string(geometry_.prefix) + "_BUFFER: a word written", now - bufferWrittenAt_,
                                        "the previous one", FLASH_BUFFER_WORD_SECONDS));
        }
        // Updated after a violation as well, so each pause is measured from the word just before
        // it.
        bufferWrittenAt_ = now;
    }
    if (offset != geometry_.controlOffset) {
        Poke(offset, value);
        return;
    }
    // Only a change of FLASH_START from 0 to 1 starts a request, so this must be worked out before
    // control_ is replaced. Writing the bit again while it is set just updates the other bits.
    const bool starting = FLASH_START.IsSet(value) && !FLASH_START.IsSet(control_);
    if (!geometry_.hasWriteLock && FLASH_WRITE_LOCK.IsSet(value)) {
        module_.Violation(std::string(geometry_.prefix) + "_CTRL: write lock set on a flash that has none");
    }
    control_ = FLASH_BUSY.Clear(value);  // FLASH_BUSY is the module's; written-back copies are ignored
    // Runs after control_ is stored, because Carry takes the write lock and the byte count from
    // there.
    if (starting) Start(value);
}

void FlashController::Start(ViUInt32 control) {
    // The request is dropped silently: active_ is not set, so the busy bit does not appear on its
    // account.
    if (faults.neverAcknowledge) return;
    // control_ already holds the new FLASH_START, so Busy() is true for any request still active.
    // A finished request must therefore have been retired by a control read before the next one
    // starts.
    if (active_ && Busy()) {
        module_.Violation(std::string(geometry_.prefix) + "_CTRL: request started while busy");
        return;
    }
    const ViUInt32 command = control & COMMANDS;
    // The masked value must equal one command exactly: no command bit at all is refused, and so is
    // read together with erase.
    if (command != FLASH_READ.mask && command != FLASH_WRITE.mask && command != FLASH_ERASE.mask) {
        module_.Violation(std::string(geometry_.prefix) + "_CTRL: request without exactly one command");
        return;
    }
    active_ = true;
    const double duration = command == FLASH_READ.mask    ? timings.read
                            : command == FLASH_WRITE.mask ? timings.program
                                                          : timings.erase;
    // An erase of 0.045 s started at 10.0 is busy until at least 10.045.
    doneAt_ = module_.Now() + duration;
    // Logged before the lock is checked, so a program or erase that the lock refuses is still
    // listed here, although the programs and erases counters leave it out.
    requests.push_back({command, address_});
    Carry(command);
}

// Does the whole transfer at once, before the busy time has passed. Reads ignore the write lock;
// programs and erases are refused under it.
void FlashController::Carry(ViUInt32 command) {
    const bool locked = geometry_.hasWriteLock && FLASH_WRITE_LOCK.IsSet(control_);
    if (command == FLASH_READ.mask) {
        ++reads;
        // The buffer's bytes from the address on (erased beyond the flash), a sector's run at a time; an address
        // whose buffer would wrap past 4 GiB byte by byte, wrapping as the module's address counter does.
        std::array<std::uint8_t, READ_BYTES> bytes;
        bytes.fill(static_cast<std::uint8_t>(ERASED));
        if (address_ <= std::numeric_limits<ViUInt32>::max() - READ_BYTES) {
            CopyOut(address_, bytes.data(), READ_BYTES);
        } else {
            for (ViUInt32 i = 0; i < READ_BYTES; ++i) {
                const ViUInt32 a = address_ + i;
                if (a < Size()) bytes[i] = Byte(a);
            }
        }
        // The fault alters only the copy on its way to the buffer; the stored byte stays as it
        // was, so reading without the fault gives the right value again.
        if (faults.corruptAddress) {
            for (ViUInt32 i = 0; i < READ_BYTES; ++i) {
                if (address_ + i == *faults.corruptAddress) bytes[i] ^= faults.corruptXor;
            }
        }
        for (unsigned k = 0; k < BUFFER_WORDS; ++k) {
            // The lowest address goes into the lowest bits: bytes 11 22 33 44 (hex) become the
            // word 0x44332211.
            buffer_[k] = ViUInt32{bytes[4 * k]} | ViUInt32{bytes[4 * k + 1]} << 8 | ViUInt32{bytes[4 * k + 2]} << 16 |
                         ViUInt32{bytes[4 * k + 3]} << 24;
        }
        return;
    }
    if (locked) {
        module_.Violation(std::string(geometry_.prefix) + ": program or erase while FLASH_WRITE_LOCK is set");
        return;
    }
    if (command == FLASH_ERASE.mask) {
        ++erases;
        // Any address inside a sector erases all of it: with 0x1000-byte sectors, 0x2345 erases
        // sector 2. An address beyond the flash is counted but changes nothing.
        const ViUInt32 sector = address_ / geometry_.sectorSize;
        if (sector < geometry_.sectorCount) EraseSector(sector);
        return;
    }
    ++programs;
    // FLASH_COUNT holds 1 to 255; a count of 256 leaves bits 0-7 zero (and sets bit 8, which stays set).
    ViUInt32 count = FLASH_COUNT.Get(control_);
    if (count == 0) count = 256;
    // Stops at the first byte that is not erased, so a request gives at most one such violation.
    // The programming below still goes ahead.
    for (ViUInt32 i = 0; i < count && address_ + i < Size(); ++i) {
        if (Byte(address_ + i) != ERASED) {
            char text[96];
            std::snprintf(text, sizeof text, "%s: program of %u bytes at 0x%X over bytes that are not erased",
                          geometry_.prefix, static_cast<unsigned>(count), static_cast<unsigned>(address_));
            module_.Violation(text);
            break;
        }
    }
    for (ViUInt32 i = 0; i < count; ++i) {
        const ViUInt32 a = address_ + i;
        if (a >= Size()) break;
        // Undoes the packing used for reads: byte 6 comes from bits 16 to 23 of word 1. The buffer
        // is used from its start, whatever the flash address. Programming 0x3C over 0xF0 leaves
        // 0x30.
        const auto byte = static_cast<std::uint8_t>(buffer_[i / 4] >> (8 * (i % 4)));
        if (std::uint8_t* p = Writable(a); p != nullptr) *p &= byte;  // NOR flash only clears bits
    }
}

// Bytes of the sector's own come before shared ones, and a sector with neither reads as erased.
// The address must lie inside the flash.
std::uint8_t FlashController::Byte(ViUInt32 address) const {
    const ViUInt32 sector = address / geometry_.sectorSize;
    const ViUInt32 offset = address % geometry_.sectorSize;
    const std::vector<std::uint8_t>& s = sectors_.at(sector);
    if (!s.empty()) return s[offset];
    const std::uint8_t* shared = shared_[sector];
    return shared != nullptr ? shared[offset] : static_cast<std::uint8_t>(ERASED);
}

// Gives a place to write one byte, first filling the sector's own copy from the shared contents or
// with 0xFF. The shared bytes themselves are never written, so others can go on using them.
// Returns null beyond the flash.
std::uint8_t* FlashController::Writable(ViUInt32 address) {
    if (address >= Size()) return nullptr;
    const ViUInt32 sector = address / geometry_.sectorSize;
    std::vector<std::uint8_t>& s = sectors_[sector];
    if (s.empty()) {
        if (const std::uint8_t* shared = shared_[sector]; shared != nullptr) {
            s.assign(shared, shared + geometry_.sectorSize);
            shared_[sector] = nullptr;
        } else {
            s.assign(geometry_.sectorSize, static_cast<std::uint8_t>(ERASED));
        }
    }
    return &s[address % geometry_.sectorSize];
}

std::vector<std::uint8_t> FlashController::Bytes(ViUInt32 address, ViUInt32 length) const {
    // Bytes beyond the flash read as erased.
    std::vector<std::uint8_t> out(length, static_cast<std::uint8_t>(ERASED));
    CopyOut(address, out.data(), length);
    return out;
}

// Leaves out untouched for erased sectors and for addresses past the end, so callers must fill it
// with 0xFF beforehand, as Bytes and Carry do.
void FlashController::CopyOut(ViUInt32 address, std::uint8_t* out, ViUInt32 length) const {
    // A sector at a time: tests compare whole images, and a read request fills the buffer.
    ViUInt32 done = 0;
    while (done < length && address + done < Size()) {
        const ViUInt32 a = address + done;
        const ViUInt32 sector = a / geometry_.sectorSize;
        const ViUInt32 offset = a % geometry_.sectorSize;
        // With 0x1000-byte sectors, 0x20 bytes from 0x1FF0 are copied as two runs of 0x10, one
        // from each sector.
        const ViUInt32 run = std::min(length - done, geometry_.sectorSize - offset);
        const std::uint8_t* from = !sectors_[sector].empty() ? sectors_[sector].data() : shared_[sector];
        if (from != nullptr) std::copy(from + offset, from + offset + run, out + done);
        done += run;
    }
}

// Replaces bytes outright, where a program request can only clear bits, and ignores the lock.
// Whatever would lie beyond the flash is dropped.
void FlashController::Store(ViUInt32 address, const void* bytes, ViUInt32 length) {
    // A sector at a time: presets store whole images.
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    while (length > 0 && address < Size()) {
        const ViUInt32 run = std::min(length, geometry_.sectorSize - address % geometry_.sectorSize);
        std::copy(b, b + run, Writable(address));
        address += run;
        b += run;
        length -= run;
    }
}

// Keeps pointers into bytes instead of copying them, so the caller's data must stay alive and
// unchanged while a sector refers to it. Whole sectors are required because each has just one
// pointer.
void FlashController::StoreShared(ViUInt32 address, const std::uint8_t* bytes, ViUInt32 length) {
    if (address % geometry_.sectorSize != 0 || length % geometry_.sectorSize != 0 || address + length > Size()) {
        throw std::invalid_argument("shared flash contents must cover whole sectors inside the flash");
    }
    for (ViUInt32 done = 0; done < length; done += geometry_.sectorSize) {
        const ViUInt32 sector = (address + done) / geometry_.sectorSize;
        // Needed because a sector's own bytes would otherwise hide the shared ones.
        sectors_[sector].clear();
        shared_[sector] = bytes + done;
    }
}

void FlashController::EraseSector(ViUInt32 sector) {
    // An empty vector means that the sector has no bytes of its own; with the pointer null as
    // well, it reads as 0xFF throughout.
    sectors_.at(sector).clear();
    shared_.at(sector) = nullptr;
}

FlashController::SectorKind FlashController::Kind(ViUInt32 sector) const {
    if (!sectors_.at(sector).empty()) return SectorKind::Own;
    return shared_.at(sector) != nullptr ? SectorKind::Shared : SectorKind::Erased;
}

// Meaningful only while Kind gives Own; otherwise there are no bytes behind the pointer.
const std::uint8_t* FlashController::OwnBytes(ViUInt32 sector) const { return sectors_.at(sector).data(); }

// Copies a full sector, so bytes must hold at least sectorSize of them.
void FlashController::PutSector(ViUInt32 sector, const std::uint8_t* bytes) {
    sectors_.at(sector).assign(bytes, bytes + geometry_.sectorSize);
    shared_.at(sector) = nullptr;
}

void FlashController::EraseAll() {
    for (auto& s : sectors_) s.clear();
    for (auto& s : shared_) s = nullptr;
}

void FlashController::PowerUp() {
    // Flash keeps its contents over a power cycle; only the interface registers start afresh.
    control_ = 0;
    address_ = 0;
    buffer_ = {};
    active_ = false;
    // Lets the first buffer word after power-up pass without a recent one to be compared with. The
    // faults and the request counters are not reset here.
    bufferWrittenAt_ = LONG_AGO;
    requests.clear();
}

// The state file's flash section: the geometry, each sector as erased, shared factory contents or bytes of its
// own, and the faults.
void FlashController::SaveState(StateWriter& w) const {
    const FlashGeometry& g = geometry_;
    // Written first so that LoadState can refuse another geometry before it touches any sector.
    w.Put(g.sectorSize);
    w.Put(g.sectorCount);
    for (ViUInt32 s = 0; s < g.sectorCount; ++s) {
        const auto kind = Kind(s);
        w.Put(static_cast<std::uint8_t>(kind));
        if (kind == SectorKind::Own) w.Bytes(OwnBytes(s), g.sectorSize);
    }
    const FlashFaults& f = faults;
    w.Put(static_cast<std::uint8_t>(f.neverAcknowledge));
    w.Put(static_cast<std::uint8_t>(f.stuckBusy));
    w.Put(static_cast<std::uint8_t>(f.neverComplete));
    w.Put(static_cast<std::uint8_t>(f.corruptAddress.has_value()));
    // Written even when there is no corrupt address, which keeps the fault record the same size;
    // the flag before it says whether the value counts.
    w.Put(f.corruptAddress.value_or(0));
    w.Put(f.corruptXor);
}

bool FlashController::LoadState(std::string_view bytes, std::string* error) {
    StateReader r(bytes);
    const FlashGeometry& g = geometry_;
    ViUInt32 sectorSize = 0;
    ViUInt32 sectorCount = 0;
    if (!r.Get(&sectorSize) || !r.Get(&sectorCount) || sectorSize != g.sectorSize || sectorCount != g.sectorCount) {
        *error = std::string(g.prefix) + ": another flash geometry";
        return false;
    }
    for (ViUInt32 s = 0; s < sectorCount; ++s) {
        std::uint8_t kind = 0;
        if (!r.Get(&kind)) return *error = "flash truncated", false;
        switch (static_cast<SectorKind>(kind)) {
            case SectorKind::Erased: EraseSector(s); break;
            case SectorKind::Shared: break;  // the factory contents a new module starts with
            case SectorKind::Own: {
                std::string_view sector;
                if (!r.Bytes(sectorSize, &sector)) return *error = "flash truncated", false;
                PutSector(s, reinterpret_cast<const std::uint8_t*>(sector.data()));
                break;
            }
            default: return *error = "unknown flash sector kind", false;
        }
    }
    // All fault values are read into locals first, so a truncated record leaves the present faults
    // as they were.
    std::uint8_t neverAck = 0, stuck = 0, never = 0, hasCorrupt = 0, corruptXor = 0;
    ViUInt32 corrupt = 0;
    if (!r.Get(&neverAck) || !r.Get(&stuck) || !r.Get(&never) || !r.Get(&hasCorrupt) || !r.Get(&corrupt) ||
        !r.Get(&corruptXor)) {
        return *error = "flash faults truncated", false;
    }
    faults.neverAcknowledge = neverAck != 0;
    faults.stuckBusy = stuck != 0;
    faults.neverComplete = never != 0;
    faults.corruptAddress = hasCorrupt != 0 ? std::optional<ViUInt32>(corrupt) : std::nullopt;
    faults.corruptXor = corruptXor;
    return true;
}

}  // namespace vexlo::sim
