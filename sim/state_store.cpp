/*
 * Keeps the simulated modules' state in files under one directory, which the environment can
 * choose, and shares that directory between processes through a lock file. Lock creates the
 * directory and holds the lock until Unlock. Write replaces a file in one step by way of a
 * temporary one. Read, Write and Remove neither take nor test the lock, so a caller that loads,
 * changes and saves has to hold it throughout.
 */
#include "vexlo_sim/state_store.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexlo::sim {

std::optional<std::filesystem::path> StateDirectoryFromEnvironment() {
    const char* value = std::getenv(STATE_ENVIRONMENT_VARIABLE);
    // Unset, empty or "0" means that no state is kept, "1" picks the usual place for the user, and
    // anything else is itself the directory.
    if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0) return std::nullopt;
    if (std::strcmp(value, "1") != 0) return std::filesystem::path(value);
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "vexlo-sim";
    }
#if defined(_WIN32)
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
        return std::filesystem::path(local) / "vexlo-sim";
    }
#endif
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home) / ".local" / "state" / "vexlo-sim";
}

std::filesystem::path StateStore::ModuleFile(int slot) const {
    return directory_ / ("slot" + std::to_string(slot) + ".state");
}

std::filesystem::path StateStore::MemoryFile(int slot, std::uint64_t generation) const {
    std::string name = "slot" + std::to_string(slot) + ".memory";
    // Generation 0 has no suffix: slot 4 gives "slot4.memory", and its generation 3 gives
    // "slot4.memory.3".
    if (generation != 0) name += "." + std::to_string(generation);
    return directory_ / name;
}

namespace {

// The hook and the count belong to the process, not to a store: all StateStore objects share them.
StateStore::StepHook stepHook = nullptr;
int stepsTaken = 0;

long ThisProcess() {
#if defined(_WIN32)
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

void StateStore::SetStepHook(StepHook hook) {
    stepHook = hook;
    stepsTaken = 0;
}

void StateStore::ResetSteps() { stepsTaken = 0; }

// Write calls this when the new bytes are flushed but not yet renamed, so a hook there finds the
// old file still in place. The first step is number 1.
void StateStore::Step() {
    ++stepsTaken;
    if (stepHook != nullptr) stepHook(stepsTaken);
}

// A forked child inherits the locked state but has another process id, so for it this is false.
bool StateStore::OwnedByThisProcess() const { return Locked() && owner_ == ThisProcess(); }

bool StateStore::Lock(std::string* error) {
    // Locks are not counted: a second call returns at once, and a single Unlock releases.
    if (Locked()) return true;
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    // The comma expression sets the message and then returns false.
    if (ec) return *error = directory_.string() + ": " + ec.message(), false;
    const std::filesystem::path lockFile = directory_ / "lock";
#if defined(_WIN32)
    // Sharing for reading and writing lets other processes open the file too, so that they wait at
    // the lock instead of failing here.
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return *error = lockFile.string() + ": cannot open", false;
    OVERLAPPED whole{};
    // The first try does not wait, so that the message can be printed before the second one
    // blocks. Both lock the one byte at offset 0, the same range that Unlock names.
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) == 0) {
        std::fprintf(stderr, "vexlo-sim: waiting for another process using the simulated modules (%s)\n",
                     directory_.string().c_str());
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole) == 0) {
            CloseHandle(h);
            return *error = lockFile.string() + ": cannot lock", false;
        }
    }
    lock_ = h;
#else
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and, with it, the
    // lock.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // flock needs no write access: a lock file without it still serves (the saves say whether the directory does).
    if (fd < 0 && errno == EACCES) fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return *error = lockFile.string() + ": " + std::strerror(errno), false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "vexlo-sim: waiting for another process using the simulated modules (%s)\n",
                     directory_.c_str());
        // A signal can interrupt the wait, which is then taken up again; any other error gives up
        // and closes the descriptor.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                *error = lockFile.string() + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
        }
    }
    lockFd_ = fd;
#endif
    owner_ = ThisProcess();
    return true;
}

void StateStore::Unlock() {
#if defined(_WIN32)
    if (lock_ == nullptr) return;
    OVERLAPPED whole{};
    UnlockFileEx(static_cast<HANDLE>(lock_), 0, 1, 0, &whole);
    CloseHandle(static_cast<HANDLE>(lock_));
    lock_ = nullptr;
#else
    if (lockFd_ < 0) return;
    // A forked child shares the parent's lock: it closes its copy and leaves the lock to the parent.
    if (owner_ == ThisProcess()) ::flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
    lockFd_ = -1;
#endif
}

// An empty file gives an empty string; nullopt means that the file could not be opened.
std::optional<std::string> StateStore::Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void StateStore::Remove(const std::filesystem::path& file) {
    // The error is dropped: a file that is missing or cannot be removed does not stop the caller.
    std::error_code ec;
    std::filesystem::remove(file, ec);  // a link is removed itself, never its target
}

bool StateStore::Write(const std::filesystem::path& file, const std::string& bytes, std::string* error) {
    // Written beside and renamed over: a reader never sees half a file, a crash or a full disk leaves the old one.
    std::filesystem::path temporary = file;
    // The temporary is in the same directory because a rename cannot cross file systems.
    temporary += ".new";
    // The caller builds the reason before the call, so errno is read before Remove can change it.
    const auto fail = [&](const std::string& why) {
        Remove(temporary);
        *error = why;
        return false;
    };
#if defined(_WIN32)
    // CREATE_NEW fails where anything (a link too) already has the name: a stale temporary is removed first.
    Remove(temporary);
    HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return *error = temporary.string() + ": cannot create", false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 GiB: 2.5 GiB
        // takes three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) != 0 && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(h) != 0;
    CloseHandle(h);
    if (!ok) return fail(temporary.string() + ": cannot write (disk full?)");
    Step();
    if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return fail(file.string() + ": cannot replace");
    }
#else
    // A stale temporary (from a process that died in a save) is removed, never written through: O_EXCL with
    // O_NOFOLLOW refuses whatever has the name, a link planted there included.
    Remove(temporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return *error = temporary.string() + ": " + std::strerror(errno), false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the next one goes on from where it ended.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported for it.
            const std::string why = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return fail(temporary.string() + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename keeps the final name from pointing at data that has not reached
    // the disk. The error is saved because close may overwrite errno.
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) return fail(temporary.string() + ": " + std::strerror(synced ? errno : syncError));
    Step();
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(file.string() + ": " + std::strerror(errno));
#endif
    return true;
}

}  // namespace vexlo::sim
