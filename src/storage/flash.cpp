#include "storage/flash.h"

#include "access/bus.h"
#include "core/delay.h"

#include <cstring>

namespace vexlo {

namespace {

using namespace reg::flash_ctrl;

constexpr unsigned ACK_POLLS = 10;             // reads of the control register for FLASH_BUSY to rise
constexpr double ACK_POLL_PAUSE = 0.001;
constexpr unsigned ERASE_DONE_POLLS = 500;     // about 5 s for a sector erase
constexpr double ERASE_DONE_PAUSE = 0.01;
constexpr unsigned TRANSFER_DONE_POLLS = 50;   // reads and programs
constexpr double TRANSFER_DONE_PAUSE = 0.001;
constexpr double BUFFER_WORD_PAUSE = 0.001;    // after each word written to the buffer window

// One handshake on one device: the control register's value as last read or written, and the command bit of
// the operation, so that every clean-up clears FLASH_START and that bit in the value.
class Handshake {
public:
    Handshake(ViSession vi, FlashDevice flash, ViUInt32 command)
        : vi_(vi),
          d_(GeometryOf(flash)),
          ctrl_{Space::Bar0, d_.controlOffset},
          endMask_(~(FLASH_START.mask | command)) {}

    // A read replaces the value; a failed read leaves it as it was, so that the clean-up writes back the last
    // word actually seen rather than whatever the VISA layer left in the out-argument.
    [[nodiscard]] ViStatus ReadCtrl() {
        ViUInt32 word = value_;
        const ViStatus st = In32(vi_, ctrl_, &word);
        if (st >= VI_SUCCESS) value_ = word;
        return st;
    }
    [[nodiscard]] ViStatus WriteCtrl() { return Out32(vi_, ctrl_, value_); }
    [[nodiscard]] bool Busy() const { return FLASH_BUSY.IsSet(value_); }
    ViUInt32& Value() { return value_; }
    [[nodiscard]] const FlashGeometry& Geometry() const { return d_; }

    [[nodiscard]] ViStatus WriteAddress(ViUInt32 address) {
        return Out32(vi_, Reg32{Space::Bar0, d_.addressOffset}, address);
    }
    [[nodiscard]] Reg32 BufferWord(unsigned k) const { return Reg32{Space::Bar0, d_.bufferOffset + 4u * k}; }

    // FLASH_START and the command cleared in the value, written back (the normal end of the request).
    [[nodiscard]] ViStatus EndRequest() {
        value_ &= endMask_;
        return WriteCtrl();
    }

    // The clean-up of a failed step: end the request; the failing status wins unless the write itself fails.
    [[nodiscard]] ViStatus CleanUp(ViStatus failure) {
        const ViStatus st = EndRequest();
        return st != VI_SUCCESS ? st : failure;
    }

    // Up to ACK_POLLS reads for FLASH_BUSY to rise, 1 ms after each read that finds it clear. *acknowledged
    // tells whether it rose; a failed read is returned.
    [[nodiscard]] ViStatus AwaitAcknowledge(bool* acknowledged) {
        *acknowledged = false;
        for (unsigned i = 0; i < ACK_POLLS; ++i) {
            if (ViStatus st = ReadCtrl(); st != VI_SUCCESS) return st;
            if (Busy()) {
                *acknowledged = true;
                return VI_SUCCESS;
            }
            vx_Delay(ACK_POLL_PAUSE);
        }
        return VI_SUCCESS;
    }

    // The second half of an erase or a program, once the command is in the control register: the address,
    // FLASH_START, the acknowledge (a failed read or no acknowledge at all goes through the clean-up), the end
    // of the request (through the clean-up too), then the completion poll (returned at once).
    [[nodiscard]] ViStatus RunAcknowledgedRequest(ViUInt32 address, unsigned polls, double pause) {
        if (ViStatus st = WriteAddress(address); st != VI_SUCCESS) return CleanUp(st);
        value_ = FLASH_START.Set(value_);
        if (ViStatus st = WriteCtrl(); st != VI_SUCCESS) return CleanUp(st);
        bool acknowledged = false;
        if (ViStatus st = AwaitAcknowledge(&acknowledged); st != VI_SUCCESS) return CleanUp(st);
        if (!acknowledged) return CleanUp(VI_ERROR_TMO);
        if (ViStatus st = EndRequest(); st != VI_SUCCESS) return CleanUp(st);
        return AwaitCompletion(polls, pause);
    }

    // Up to polls reads for FLASH_BUSY to fall, pause after each read that finds it set.
    [[nodiscard]] ViStatus AwaitCompletion(unsigned polls, double pause) {
        for (unsigned i = 0; i < polls; ++i) {
            if (ViStatus st = ReadCtrl(); st != VI_SUCCESS) return st;
            if (!Busy()) return VI_SUCCESS;
            vx_Delay(pause);
        }
        return VI_ERROR_TMO;
    }

private:
    ViSession vi_;
    const FlashGeometry& d_;
    Reg32 ctrl_;
    ViUInt32 endMask_;
    ViUInt32 value_ = 0;
};

[[nodiscard]] ViUInt32 CountAndCommand(ViUInt32 value, ViUInt32 length, ViUInt32 command) {
    return FLASH_COUNT.Clear(value) | length | command;
}

[[nodiscard]] bool ValidLength(ViUInt32 length) { return length >= 1 && length <= FLASH_BLOCK_BYTES; }

}  // namespace

ViStatus EraseFlashSector(ViSession vi, FlashDevice flash, ViUInt32 sector) {
    if (vi == VI_NULL) return VI_ERROR_INV_PARAMETER;
    Handshake h(vi, flash, FLASH_ERASE.mask);
    if (sector >= h.Geometry().sectorCount) return VI_ERROR_INV_PARAMETER;

    if (ViStatus st = h.ReadCtrl(); st != VI_SUCCESS) return st;
    if (h.Busy()) return VI_ERROR_TMO;
    h.Value() = FLASH_ERASE.Set(h.Value());
    if (ViStatus st = h.WriteCtrl(); st != VI_SUCCESS) return st;

    return h.RunAcknowledgedRequest(sector * h.Geometry().sectorSize, ERASE_DONE_POLLS, ERASE_DONE_PAUSE);
}

ViStatus ReadFlashBlock(ViSession vi, FlashDevice flash, ViUInt32 address, ViUInt32 length, void* destination) {
    if (vi == VI_NULL || destination == nullptr || !ValidLength(length)) return VI_ERROR_INV_PARAMETER;
    Handshake h(vi, flash, FLASH_READ.mask);

    if (ViStatus st = h.ReadCtrl(); st != VI_SUCCESS) return st;
    if (h.Busy()) return VI_ERROR_TMO;
    h.Value() = CountAndCommand(h.Value(), length, FLASH_READ.mask);
    if (ViStatus st = h.WriteCtrl(); st != VI_SUCCESS) return st;

    if (ViStatus st = h.WriteAddress(address); st != VI_SUCCESS) return h.CleanUp(st);
    h.Value() = FLASH_START.Set(h.Value());
    if (ViStatus st = h.WriteCtrl(); st != VI_SUCCESS) return h.CleanUp(st);
    // A read that is never acknowledged goes on: the completion check decides.
    bool acknowledged = false;
    if (ViStatus st = h.AwaitAcknowledge(&acknowledged); st != VI_SUCCESS) return h.CleanUp(st);
    if (ViStatus st = h.EndRequest(); st != VI_SUCCESS) return st;
    if (ViStatus st = h.AwaitCompletion(TRANSFER_DONE_POLLS, TRANSFER_DONE_PAUSE); st != VI_SUCCESS) return st;

    std::uint8_t block[FLASH_BLOCK_BYTES];
    for (unsigned k = 0; k < reg::FLASH_BUFFER_WORDS; ++k) {
        ViUInt32 word = 0;
        if (ViStatus st = In32(vi, h.BufferWord(k), &word); st != VI_SUCCESS) return st;
        for (unsigned b = 0; b < 4; ++b) block[4 * k + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    std::memcpy(destination, block, length);
    return VI_SUCCESS;
}

ViStatus WriteFlashBlock(ViSession vi, FlashDevice flash, ViUInt32 address, const void* source, ViUInt32 length) {
    if (vi == VI_NULL || source == nullptr || !ValidLength(length)) return VI_ERROR_INV_PARAMETER;
    Handshake h(vi, flash, FLASH_WRITE.mask);

    if (ViStatus st = h.ReadCtrl(); st != VI_SUCCESS) return st;
    if (h.Busy()) return VI_ERROR_TMO;
    h.Value() = CountAndCommand(h.Value(), length, FLASH_WRITE.mask);
    if (ViStatus st = h.WriteCtrl(); st != VI_SUCCESS) return h.CleanUp(st);

    std::uint8_t block[FLASH_BLOCK_BYTES] = {};
    std::memcpy(block, source, length);
    for (unsigned k = 0; k < reg::FLASH_BUFFER_WORDS; ++k) {
        ViUInt32 word = 0;
        for (unsigned b = 0; b < 4; ++b) word |= static_cast<ViUInt32>(block[4 * k + b]) << (8 * b);
        if (ViStatus st = Out32(vi, h.BufferWord(k), word); st != VI_SUCCESS) return h.CleanUp(st);
        vx_Delay(BUFFER_WORD_PAUSE);
    }
    // The module latches the window on this read-back; the values are not needed.
    for (unsigned k = 0; k < reg::FLASH_BUFFER_WORDS; ++k) {
        ViUInt32 ignored = 0;
        if (ViStatus st = In32(vi, h.BufferWord(k), &ignored); st != VI_SUCCESS) return st;
    }

    return h.RunAcknowledgedRequest(address, TRANSFER_DONE_POLLS, TRANSFER_DONE_PAUSE);
}

ViStatus SetFlashWriteLock(ViSession vi, bool locked) {
    ViUInt32 value = 0;
    if (ViStatus st = In32(vi, reg::DATA_FLASH_CTRL, &value); st != VI_SUCCESS) return st;
    value = locked ? FLASH_WRITE_LOCK.Set(value) : FLASH_WRITE_LOCK.Clear(value);
    return Out32(vi, reg::DATA_FLASH_CTRL, value);
}

}  // namespace vexlo
