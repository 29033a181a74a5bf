// A group of module registers with its read and write handlers, written like an emulator's device model: the
// module's register table dispatches every BAR0 access by offset to the group that owns the register.
#pragma once

#include "access/register_table.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

using Access32 = vexlo::RegAccess;

class RegisterGroup;

struct RegisterSlot {
    const char* name = nullptr;
    Access32 access = Access32::ReadWrite;
    RegisterGroup* group = nullptr;
};

// BAR0 as the register table describes it (names and access kinds); each group attaches itself to the rows it
// answers for.
class RegisterTable {
public:
    static constexpr ViBusAddress BAR0_SIZE = reg::BAR0_SIZE;

    RegisterTable();
    // The group answers for every register of the rows of this name (a name the table lacks: std::logic_error).
    void Attach(std::string_view rowName, RegisterGroup* group);
    [[nodiscard]] const RegisterSlot* Find(ViBusAddress offset) const {
        if (offset >= BAR0_SIZE || offset % 4 != 0) return nullptr;
        const RegisterSlot& s = slots_[offset / 4];
        return s.group != nullptr ? &s : nullptr;
    }
    // The first register of the table that no group answers for; nullptr when every one has its group.
    [[nodiscard]] const char* Unattached() const;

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
