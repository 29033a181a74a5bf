// A group of module registers with its read and write handlers, written like an emulator's device model: the
// module's register table dispatches every BAR0 access by offset to the group that owns the register.
#pragma once

#include "access/visa.h"

#include <deque>
#include <string>
#include <vector>

namespace vexlo::sim {

enum class Access32 : unsigned char { ReadOnly, WriteOnly, ReadWrite };

class RegisterGroup;

struct RegisterSlot {
    const char* name = nullptr;
    Access32 access = Access32::ReadWrite;
    RegisterGroup* group = nullptr;
};

class RegisterTable {
public:
    static constexpr ViBusAddress BAR0_SIZE = 0x1000;

    RegisterTable() : slots_(BAR0_SIZE / 4) {}
    void Add(ViBusAddress offset, std::string name, Access32 access, RegisterGroup* group);
    [[nodiscard]] const RegisterSlot* Find(ViBusAddress offset) const {
        if (offset >= BAR0_SIZE || offset % 4 != 0) return nullptr;
        const RegisterSlot& s = slots_[offset / 4];
        return s.group != nullptr ? &s : nullptr;
    }

private:
    std::vector<RegisterSlot> slots_;
    std::deque<std::string> names_;  // stable storage for the slot names
};

class RegisterGroup {
public:
    virtual ~RegisterGroup() = default;
    virtual void Map(RegisterTable& table) = 0;
    // A bus access, with the module's side effects.
    virtual ViUInt32 Read(ViBusAddress offset) = 0;
    virtual void Write(ViBusAddress offset, ViUInt32 value) = 0;
    // The stored value of a register, without side effects (test access).
    [[nodiscard]] virtual ViUInt32 Peek(ViBusAddress offset) const = 0;
    virtual void Poke(ViBusAddress offset, ViUInt32 value) = 0;
    // Every register to its power-up value. Non-volatile contents (flash) survive.
    virtual void PowerUp() = 0;
};

}  // namespace vexlo::sim
