// The lock of one module's bus. The chassis holds it around every register access of the module, so that modules
// used from several threads at once each stay consistent without one lock for the whole chassis.
//
// Most programs touch a module from one thread only, and an uncontended lock still costs an atomic
// read-modify-write per access, half the cost of a simulated access. So the first thread that accesses a module
// owns its bus: its accesses only mark themselves in progress, with no read-modify-write. The first access from any
// other thread ends that ownership for good: it takes the lock, withdraws the ownership, makes every thread of the
// process pass a full memory barrier (Linux's membarrier, expedited), and waits until the owner's access in progress,
// if any, has ended. After the barrier the owner either sees the ownership withdrawn before it starts an access (and
// takes the lock like everyone else), or its mark of an access in progress is visible to the waiter. From then on
// every access takes the lock.
//
// Where the barrier is not available (Windows, a kernel without membarrier) or ownership is switched off
// (SetOwnershipAllowed), no thread owns a bus and every access takes the lock: a spin lock, whose uncontended take
// and release cost one atomic exchange and a store; a waiter that finds it held for longer (a flash sector copied,
// the memory file read) yields.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace vexlo::sim {

class BusLock {
public:
    enum class State : unsigned char { Unowned, Owned, Shared };

    // Whether a thread may come to own a module's bus (on by default where the barrier is available); for tests of
    // the lock alone. Buses already owned stay owned until a second thread comes.
    static void SetOwnershipAllowed(bool allowed) noexcept;
    [[nodiscard]] static bool OwnershipAvailable() noexcept;  // the barrier works in this process

    [[nodiscard]] State CurrentState() const noexcept {
        const std::uint64_t owner = owner_.load(std::memory_order_relaxed);
        return owner == UNOWNED ? State::Unowned : owner == SHARED ? State::Shared : State::Owned;
    }

    // The access of one thread to the bus, for the length of its life.
    class Access {
    public:
        explicit Access(BusLock& bus) noexcept : bus_(bus), owned_(bus.Enter()) {}
        ~Access() { bus_.Leave(owned_); }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        BusLock& bus_;
        const bool owned_;  // made as the bus's owner, without the lock
    };

private:
    static constexpr std::uint64_t UNOWNED = 0;  // no thread has accessed the bus yet
    static constexpr std::uint64_t SHARED = 1;   // a second thread came: the lock for everyone
#if defined(__linux__)
    // A number for the calling thread, never given to another thread of the process (above SHARED). In the static
    // thread-local block: one load, no call.
    [[nodiscard]] static std::uint64_t ThisThread() noexcept {
        [[gnu::tls_model("initial-exec")]] static thread_local std::uint64_t number = 0;
        if (number == 0) [[unlikely]] number = NewThreadNumber();
        return number;
    }
    [[nodiscard]] static std::uint64_t NewThreadNumber() noexcept;
#endif

    // True when the access runs as the owner's, without the lock; false when it holds the lock.
    [[nodiscard]] bool Enter() noexcept {
#if defined(__linux__)
        if (owner_.load(std::memory_order_relaxed) == SHARED) {
            Lock();
            return false;
        }
        const std::uint64_t me = ThisThread();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ownerInAccess_.store(true, std::memory_order_relaxed);
            // Only the compiler is kept from moving the check above the mark: the barrier of a thread that
            // withdraws the ownership orders them in the processor.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (owner_.load(std::memory_order_relaxed) == me) return true;
            ownerInAccess_.store(false, std::memory_order_release);
        }
        EnterLocked(me);
#else
        Lock();
#endif
        return false;
    }
    void Leave(bool owned) noexcept {
        if (owned) {
            ownerInAccess_.store(false, std::memory_order_release);
        } else {
            held_.store(false, std::memory_order_release);
        }
    }
    void EnterLocked(std::uint64_t me) noexcept;
    void Lock() noexcept {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }

    std::atomic<std::uint64_t> owner_{UNOWNED};  // UNOWNED, SHARED, or the owning thread's number
    std::atomic<bool> ownerInAccess_{false};     // written by the owner only
    std::atomic<bool> held_{false};
};

}  // namespace vexlo::sim
