// Where the simulated chassis keeps its modules between processes, so that separate runs of a program see one
// module that keeps its registers, flash and faults until it is power-cycled.
//
// Turned on by the environment variable VEXLO_SIM_STATE, read by the simulated VISA library alone (the driver
// reads no environment): "1" keeps the state in $XDG_STATE_HOME/vexlo-sim/ (by default
// ~/.local/state/vexlo-sim/), any other non-empty value except "0" names the directory. Each module has a file
// slot<N>.state and, once its waveform memory was written, a memory file slot<N>.memory.<generation> that the
// module file names: a save writes a new memory file beside the old one, then replaces the module file (the one
// step that commits both), then removes the old memory file, so that after a crash at any point the module is
// wholly the old state or wholly the new. The chassis-wide faults are in chassis.state. An exclusive lock on the
// directory's lock file is held from the load to the save (flock; LockFileEx on Windows), so two processes take
// turns and cannot interleave a load-modify-save; only the process that took the lock saves (a forked child
// does not). Files are written through temporaries created exclusively, never through a link, with mode 0600.
#pragma once

#include <cstdint>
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
    // The memory file of a generation (1, 2, ...); generation 0 is the name of the first format, slot<N>.memory.
    [[nodiscard]] std::filesystem::path MemoryFile(int slot, std::uint64_t generation = 0) const;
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

    // Whether this process took the lock itself (false in a child forked while its parent held it: the lock and
    // the files are the parent's).
    [[nodiscard]] bool OwnedByThisProcess() const;

    // A file's bytes (nullopt when it does not exist) and an atomic replacement of them: a temporary beside it,
    // created exclusively (never through a link) with mode 0600, written, flushed to the disk and renamed over
    // it. On any failure the temporary is removed and the file is as it was.
    [[nodiscard]] static std::optional<std::string> Read(const std::filesystem::path& file);
    [[nodiscard]] static bool Write(const std::filesystem::path& file, const std::string& bytes, std::string* error);
    static void Remove(const std::filesystem::path& file);

    // A test seam: called before each step of a save that changes a file for good (a rename or a removal), with
    // the step's number from 1 in this save; a test ends the process there to see what a crash leaves.
    using StepHook = void (*)(int step);
    static void SetStepHook(StepHook hook);
    static void Step();
    static void ResetSteps();

private:
    std::filesystem::path directory_;
#if defined(_WIN32)
    void* lock_ = nullptr;  // the lock file's handle
#else
    int lockFd_ = -1;
#endif
    long owner_ = 0;  // the process that took the lock
};

}  // namespace vexlo::sim
