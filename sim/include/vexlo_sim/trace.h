// Every VISA call the simulated VISA receives, in order, with its time: tests assert exact access sequences and
// the pauses between them. Off unless asked for (the test fixture, the control library and the tools ask).
#pragma once

#include "access/visa.h"

#include <atomic>
#include <cstddef>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo::sim {

enum class Op : unsigned char { OpenDefaultRM, Open, Close, GetAttribute, In32, Out32 };

struct Access {
    Op op;
    ViSession session;
    ViUInt16 space;        // In32/Out32 only
    ViBusAddress offset;   // In32/Out32: byte offset; GetAttribute: the attribute
    ViUInt32 value;        // In32: the value read; Out32: the value written
    ViStatus status;       // what the call returned
    double time;           // seconds on the simulation clock
    const char* name;      // register name (In32/Out32), or nullptr where there is none
};

[[nodiscard]] const char* OpName(Op op);
[[nodiscard]] std::string Describe(const Access& a);  // "Out32 CH_CONTROL[3] (0x180) = 0x00010000"

class Trace {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 4'000'000;

    // Accesses to different modules are made in parallel: entries are added under a lock of their own, in the
    // order the accesses finish. Enabled() is the only cost while the trace is off. The lock is held for the
    // append alone: a spin lock, one atomic exchange and a store (a mutex costs two read-modify-writes); a waiter
    // that finds it held for longer (the entries' storage growing) yields.
    void Record(const Access& a) {
        if (!Enabled()) return;
        while (appending_.exchange(true, std::memory_order_acquire)) {
            while (appending_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
        if (entries_.size() >= capacity_) {
            ++dropped_;
        } else {
            try {
                entries_.push_back(a);
            } catch (...) {
                appending_.store(false, std::memory_order_release);
                throw;
            }
        }
        appending_.store(false, std::memory_order_release);
    }
    void Clear() {
        entries_.clear();
        dropped_ = 0;
    }
    void Enable(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    [[nodiscard]] bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetCapacity(std::size_t n) { capacity_ = n; }
    [[nodiscard]] std::size_t Dropped() const { return dropped_; }

    // What was recorded. Asking while the trace is off is a mistake of the asker (a test that would pass on an
    // empty trace): it throws std::logic_error.
    [[nodiscard]] const std::vector<Access>& Entries() const {
        RequireEnabled();
        return entries_;
    }
    // Register accesses in BAR0 only (reads and writes), and writes only.
    [[nodiscard]] std::vector<Access> Bar0() const;
    [[nodiscard]] std::vector<Access> Bar0Writes() const;
    [[nodiscard]] std::vector<Access> Calls(Op op) const;
    // The accesses of one BAR0 register.
    [[nodiscard]] std::vector<Access> At(ViBusAddress offset) const;
    // One line per access, for failure messages.
    [[nodiscard]] std::string Dump() const;

private:
    void RequireEnabled() const {
        if (!Enabled()) throw std::logic_error("the simulated VISA's access trace is off: enable it before the calls");
    }

    std::vector<Access> entries_;
    std::size_t capacity_ = DEFAULT_CAPACITY;
    std::size_t dropped_ = 0;
    std::atomic<bool> enabled_{false};  // on only when asked: a program that runs for long would keep every call
    std::atomic<bool> appending_{false};
};

}  // namespace vexlo::sim
