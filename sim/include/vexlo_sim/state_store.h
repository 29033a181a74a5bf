// Where the simulated chassis keeps its modules between processes, so that separate runs of a program see one
// module that keeps its registers, flash and faults until it is power-cycled.
//
// Turned on by the environment variable VEXLO_SIM_STATE, read by the simulated VISA library alone (the driver
// reads no environment): "1" keeps the state in $XDG_STATE_HOME/vexlo-sim/ (by default
// ~/.local/state/vexlo-sim/), any other non-empty value except "0" names the directory. Each module has a file
// slot<N>.state and, once its waveform memory was written, slot<N>.memory; the chassis-wide faults are in
// chassis.state. An exclusive lock on the directory's lock file is held
// from the load to the save (flock; LockFileEx on Windows), so two processes take turns and cannot interleave a
// load-modify-save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo::sim {

inline constexpr const char* STATE_ENVIRONMENT_VARIABLE = "VEXLO_SIM_STATE";

// The state directory the environment asks for, or nullopt when the chassis keeps no state.
[[nodiscard]] std::optional<std::filesystem::path> StateDirectoryFromEnvironment();

class StateStore {
public:
    explicit StateStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;
    ~StateStore() { Unlock(); }

    [[nodiscard]] const std::filesystem::path& Directory() const { return directory_; }
    [[nodiscard]] std::filesystem::path ModuleFile(int slot) const;
    [[nodiscard]] std::filesystem::path MemoryFile(int slot) const;
    [[nodiscard]] std::filesystem::path ChassisFile() const { return directory_ / "chassis.state"; }

    // Creates the directory and takes the exclusive lock, waiting for another process that holds it. False (with
    // a reason) when the directory cannot be used.
    [[nodiscard]] bool Lock(std::string* error);
    void Unlock();
#if defined(_WIN32)
    [[nodiscard]] bool Locked() const { return lock_ != nullptr; }
#else
    [[nodiscard]] bool Locked() const { return lockFd_ >= 0; }
#endif

    // A file's bytes (nullopt when it does not exist) and an atomic replacement of them.
    [[nodiscard]] static std::optional<std::string> Read(const std::filesystem::path& file);
    [[nodiscard]] static bool Write(const std::filesystem::path& file, const std::string& bytes, std::string* error);

private:
    std::filesystem::path directory_;
#if defined(_WIN32)
    void* lock_ = nullptr;  // the lock file's handle
#else
    int lockFd_ = -1;
#endif
};

}  // namespace vexlo::sim
