#include "vexlo_sim/bus_lock.h"

#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vexlo::sim {

namespace {

std::atomic<bool> g_ownershipAllowed{true};

#if defined(__linux__)

long Membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

// The expedited barrier needs the process registered for it, once.
bool BarrierRegistered() noexcept {
    static const bool registered = [] {
        const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
        constexpr long NEEDED = MEMBARRIER_CMD_PRIVATE_EXPEDITED | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED;
        return commands >= 0 && (commands & NEEDED) == NEEDED &&
               Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return registered;
}

// Every thread of the process passes a full memory barrier before this returns. Should the expedited barrier be
// refused (a kernel that does not keep the registration across fork), the process registers again; the global
// barrier, which waits for every processor, is the last resort.
void BarrierOnEveryThread() noexcept {
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
    if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
        return;
    }
    if (Membarrier(MEMBARRIER_CMD_GLOBAL) == 0) return;
    // Without the barrier the owner's access in progress could go unseen: no safe way on is left.
    std::fputs("simulated VISA: the memory barrier that hands a module's bus to a second thread failed\n", stderr);
    std::abort();
}

#endif

}  // namespace

void BusLock::SetOwnershipAllowed(bool allowed) noexcept {
    g_ownershipAllowed.store(allowed, std::memory_order_relaxed);
}

bool BusLock::OwnershipAvailable() noexcept {
#if defined(__linux__)
    return BarrierRegistered();
#else
    return false;
#endif
}

#if defined(__linux__)
std::uint64_t BusLock::NewThreadNumber() noexcept {
    static std::atomic<std::uint64_t> next{SHARED + 1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
#endif

// An access under the lock. The first access to the bus makes its thread the owner (for its later accesses); the
// first from another thread ends the ownership, waiting for the owner's access in progress, if any.
void BusLock::EnterLocked([[maybe_unused]] std::uint64_t me) noexcept {
    Lock();
#if defined(__linux__)
    const std::uint64_t owner = owner_.load(std::memory_order_relaxed);
    if (owner == UNOWNED) {
        if (g_ownershipAllowed.load(std::memory_order_relaxed) && OwnershipAvailable()) {
            owner_.store(me, std::memory_order_relaxed);
        }
    } else if (owner != SHARED && owner != me) {
        owner_.store(SHARED, std::memory_order_relaxed);
        BarrierOnEveryThread();
        // The owner's last access ended with a release of this flag: its changes are this thread's to see.
        while (ownerInAccess_.load(std::memory_order_acquire)) std::this_thread::yield();
    }
#endif
}

}  // namespace vexlo::sim
