#include "vexlo_sim/state_store.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexlo::sim {

std::optional<std::filesystem::path> StateDirectoryFromEnvironment() {
    const char* value = std::getenv(STATE_ENVIRONMENT_VARIABLE);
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

std::filesystem::path StateStore::MemoryFile(int slot) const {
    return directory_ / ("slot" + std::to_string(slot) + ".memory");
}

bool StateStore::Lock(std::string* error) {
    if (Locked()) return true;
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) return *error = directory_.string() + ": " + ec.message(), false;
    const std::filesystem::path lockFile = directory_ / "lock";
#if defined(_WIN32)
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return *error = lockFile.string() + ": cannot open", false;
    OVERLAPPED whole{};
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
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return *error = lockFile.string() + ": " + std::strerror(errno), false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "vexlo-sim: waiting for another process using the simulated modules (%s)\n",
                     directory_.c_str());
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
    ::flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
    lockFd_ = -1;
#endif
}

std::optional<std::string> StateStore::Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool StateStore::Write(const std::filesystem::path& file, const std::string& bytes, std::string* error) {
    // Written beside and renamed over: a reader never sees half a file, a crash leaves the old one.
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return *error = temporary.string() + ": cannot write", false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) return *error = file.string() + ": " + ec.message(), false;
    return true;
}

}  // namespace vexlo::sim
