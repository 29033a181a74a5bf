// The module host: one object in a long-running process that owns the driver sessions of the modules it is
// asked for, and runs every call on a module in arrival order while other modules run in parallel. Every
// front-end of such a process (the gRPC server, the web panel) is written over it, so that one module sees one
// queue whoever the callers are.
//
// Standard C++ only (threads, mutexes, condition variables): it builds wherever the driver builds, MinGW-w64
// included.
//
// Shape:
//   - A module is a resource name (compared without case, "::INSTR" and "::FUNC0" ignored). Each module has a
//     strand: one worker thread and a first-in first-out queue. Everything that touches the module (driver
//     calls of any session on it, the open and the close, the simulated module's controls) is a job on its
//     strand, so jobs on one module never overlap (the driver is not thread-safe per session, and flash
//     operations of two sessions on one module must not interleave). Strands of different modules run side by
//     side; a long call (an FPGA update, the extended self-test) holds only its own module's strand.
//   - A session is a driver session (Vexlo_Open) with a name. Open gives the caller a handle; Attach gives
//     another caller its own handle on the same session; Close gives a handle back, and the driver session is
//     closed when its last handle is. Sessions opened without a name are named "session-N".
//   - Events (sessions opened, attached, closed; calls that changed a module; calls that failed) go to
//     subscribers on one event thread, in the order they happened.
//   - The host opens one resource manager (Vexlo_OpenDefaultRM) with the first session and closes it when it
//     stops. Stop (or the destructor) refuses new work, lets every queued job run, closes every session on its
//     strand and joins the threads.
//
// Errors: a driver status is never an exception; it is the job's result. The host's own refusals (a handle or a
// name it does not know, a name taken, a host that is stopping) throw HostError before anything is queued.
#pragma once

#include <vexlo/vexlo.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo::host {

// A caller's hold on a session; 0 is never a handle.
using Handle = std::uint64_t;

// A refusal of the host itself (nothing was queued, no module was touched).
class HostError : public std::runtime_error {
public:
    enum class Reason : unsigned char {
        UnknownHandle,  // no session has this handle (never given out, or given back by Close)
        UnknownName,    // no session has this name (Attach)
        NameInUse,      // Open with the name of a session that is open
        Stopping,       // the host is stopping and takes no new work
        TooManyModules, // a new module beyond MAX_MODULES (resource names a caller made up, most likely)
    };
    HostError(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
    [[nodiscard]] Reason Why() const { return reason_; }

private:
    Reason reason_;
};

// What a front-end tells the host about a call, for its events and its queue.
struct CallInfo {
    std::string exportName;   // "Vexlo_ConfigureDcAmplitude", or a front-end's name for a non-driver job
    int channel = 0;          // the channel the call is about, 0 for the whole module
    bool changes = false;     // the call may change the module (then a StateChanged event follows it)
    // Asked when the job reaches the front of its queue: false skips it (its caller has gone or its deadline
    // passed), so a call nobody waits for any more is never started. Not asked again once the job runs: a call
    // that has started always finishes, and the module is left as the driver leaves it.
    std::function<bool()> stillWanted;
};

// How a job ended.
struct Outcome {
    bool ran = false;              // false: skipped because stillWanted said so, or the host stopped first
    ViStatus status = VI_SUCCESS;  // the job's status when it ran
    double queuedSeconds = 0.0;    // time spent waiting behind other jobs on the module
    double runSeconds = 0.0;       // time the job itself took
};

// A job on a session: the body gets the driver session and returns the status of what it did. It may write its
// outputs to anything it captured: the host synchronises its end with Outcome's delivery.
using SessionJob = std::function<ViStatus(ModuleSession* session)>;
// A job on a module without a session (the simulated module's controls, the scope, a save of its state).
using ModuleJob = std::function<ViStatus()>;
using Completion = std::function<void(const Outcome&)>;

struct EventKinds {
    enum Kind : unsigned char {
        SessionOpened,    // status: the open's (a warning included)
        SessionAttached,  // another handle on a session
        SessionDetached,  // a handle given back; the session stays open for its other handles
        SessionClosed,    // the driver session closed; status: Vexlo_Close's
        StateChanged,     // a call with CallInfo::changes ran (whatever its status: a failed call may have
                          // changed part of the module)
        CallFailed,       // a call ran and returned an error status (below VI_SUCCESS)
        Stopping,         // the host is stopping: the last event
    };
};
using EventKind = EventKinds::Kind;

struct Event {
    std::uint64_t sequence = 0;  // 1, 2, 3 ... across the host
    EventKind kind = EventKind::StateChanged;
    std::string session;         // the session's name ("" for module jobs and Stopping)
    std::string resource;        // the module, as the session opened it
    std::string exportName;      // CallInfo::exportName, or "Vexlo_Open"/"Vexlo_Close" for session events
    int channel = 0;
    ViStatus status = VI_SUCCESS;
};

struct SessionInfo {
    std::string name;
    std::string resource;
    std::size_t handles = 0;     // callers holding it
    std::uint64_t calls = 0;     // jobs it ran
    ViStatus openStatus = VI_SUCCESS;
};

struct ModuleInfo {
    std::string resource;        // as first asked for
    std::vector<std::string> sessions;
    std::size_t queued = 0;      // jobs waiting, the running one included
    std::string running;         // CallInfo::exportName of the running job, "" when idle
};

struct OpenResult {
    ViStatus status = VI_SUCCESS;  // Vexlo_Open's, a warning (VI_WARN_CONFIG_NLOADED) included
    Handle handle = 0;             // 0 when the open failed (no session was made)
    std::string name;              // the session's name (given or made up)
};

class ModuleHost;

// Receives events while it lives; destroying it (or Cancel) stops delivery, and after that returns no callback
// of it runs any more.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept;
    Subscription& operator=(Subscription&&) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();
    void Cancel();

private:
    friend class ModuleHost;
    struct Link;
    std::shared_ptr<Link> link_;
};

class ModuleHost {
public:
    // Each module has a thread: a host serves at most this many distinct resource names.
    static constexpr std::size_t MAX_MODULES = 64;

    ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    ~ModuleHost();  // Stop()

    // --- Sessions -------------------------------------------------------------------------------------------
    // Opens a driver session on the module's strand (Vexlo_Open with access mode 0 and no time-out). An empty
    // name makes one up. Throws HostError(NameInUse) when a session of that name is open (Attach shares it).
    // Blocks until the open ran (the first open after power-up takes about a second).
    [[nodiscard]] OpenResult Open(const std::string& resource, const std::string& name = {});
    // Another handle on the named session. Throws HostError(UnknownName).
    [[nodiscard]] Handle Attach(const std::string& name);
    // Gives the handle back; when it was the session's last, the driver session is closed on its strand, after
    // the jobs queued before, and its Vexlo_Close status returned. Otherwise VI_SUCCESS at once. Throws
    // HostError(UnknownHandle).
    ViStatus Close(Handle handle);

    // --- Leases ---------------------------------------------------------------------------------------------
    // A front-end whose clients may go away without giving their handles back (a killed program, a lost
    // network) leases them: a leased handle that no call has used for a while is given back by CloseIdle, as
    // Close would (the driver session closes with its last handle). Handles that are not leased (the panel's)
    // never expire. A handle with a call queued or running is in use until the call ends. Throws
    // HostError(UnknownHandle).
    void Lease(Handle handle);
    struct Expired {
        Handle handle = 0;
        std::string session;    // its name
        std::string resource;
        double idleSeconds = 0.0;
        bool closed = false;    // it was the session's last handle: the driver session was closed
        ViStatus status = VI_SUCCESS;  // Vexlo_Close's when closed
    };
    // Gives back every leased handle unused for at least `idle`, and says which.
    std::vector<Expired> CloseIdle(std::chrono::steady_clock::duration idle);
    // The clock leases are measured on: std::chrono::steady_clock unless a test gives another.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock);

    [[nodiscard]] std::optional<SessionInfo> Session(Handle handle) const;
    [[nodiscard]] std::vector<SessionInfo> Sessions() const;
    [[nodiscard]] std::vector<ModuleInfo> Modules() const;

    // --- Calls ------------------------------------------------------------------------------------------------
    // Queues body on the session's module and returns at once; done runs on the module's strand after the body
    // (or in its place when the job is skipped). Throws HostError(UnknownHandle, Stopping).
    void Post(Handle handle, CallInfo info, SessionJob body, Completion done);
    // The same, waiting for the outcome. progress (optional) is called on the caller's thread about every
    // progressInterval while the job waits or runs, with the seconds since it was queued: the driver reports no
    // progress of its own, so a front-end shows elapsed time against its estimate.
    Outcome Run(Handle handle, CallInfo info, SessionJob body,
                const std::function<void(double elapsedSeconds)>& progress = {},
                std::chrono::milliseconds progressInterval = std::chrono::milliseconds(500));

    // A job on a module by resource name, in the same queue as its sessions' calls (the module need not have a
    // session: the simulated module's controls work on a closed module).
    void PostToModule(const std::string& resource, CallInfo info, ModuleJob body, Completion done);
    Outcome RunOnModule(const std::string& resource, CallInfo info, ModuleJob body);

    // --- Events -----------------------------------------------------------------------------------------------
    // The callback runs on the host's event thread, one event at a time in sequence order. It must not wait
    // for a job (Run) on the host; Post is fine.
    [[nodiscard]] Subscription Subscribe(std::function<void(const Event&)> callback);

    // --- Stop -------------------------------------------------------------------------------------------------
    // Refuses new work, runs what is queued, closes every session (Vexlo_Close on its strand), closes the
    // resource manager and joins the threads. Idempotent.
    void Stop();
    [[nodiscard]] bool Stopping() const;

    // The key under which two spellings of a resource name are one module: upper case, "::INSTR" and
    // "::FUNC0"/".0" function suffixes dropped, "PXI::" read as "PXI0::".
    [[nodiscard]] static std::string ModuleKey(const std::string& resource);
    // The key the strands go by: ModuleKey unless a front-end that knows its chassis gives a finer one (a slot
    // and its bus and device numbers name one module, which must have one strand). Set before the first job.
    void SetModuleKey(std::function<std::string(const std::string& resource)> key);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vexlo::host
