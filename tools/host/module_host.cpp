/*
 * Runs driver calls so that a module sees one at a time, in the order queued, on a worker thread
 * of its own. Clients hold handles; several handles may share one session, and giving back the
 * last one closes it. A call travels as a Job to the module's Strand, which runs the body and
 * passes an Outcome to the completion. Events are queued on the way and handed to subscribers by a
 * separate thread. State::mutex is taken before a strand's mutex or the event mutex, never after.
 * Stop closes sessions, drains strands, closes the resource manager, then ends the events.
 */
#include "module_host.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace vexlo::host {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One queued piece of work on a module.
struct Job {
    CallInfo info;
    std::function<ViStatus()> body;  // nullptr: the strand's end
    Completion done;
    // Taken when the Job is built, so the reported queue time includes the short stretch before
    // the push.
    Clock::time_point queued = Clock::now();
};

// A module's worker thread and its queue, first in first out.
class Strand {
public:
    explicit Strand(std::string resource) : resource_(std::move(resource)), thread_([this] { Loop(); }) {}
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;
    ~Strand() { Finish(); }

    [[nodiscard]] const std::string& Resource() const { return resource_; }

    // A job pushed after Finish never runs: its completion is told so at once.
    void Push(Job job) {
        {
            std::lock_guard lock(mutex_);
            if (!finishing_) {
                // job is moved from only on this path; when the strand is finishing it is still
                // whole for the completion below.
                queue_.push_back(std::move(job));
                wake_.notify_one();
                return;
            }
        }
        // Runs on the pushing thread with mutex_ released, so the completion may use the strand
        // again. A caller that holds a lock which the completion also takes would deadlock here.
        if (job.done) job.done(Outcome{});
    }

    // Runs what is queued, then ends the thread.
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            if (!finishing_) {
                finishing_ = true;
                // A Job without a body marks the end. Push refuses work once finishing_ is set, so
                // the marker stays last and nothing is left behind it.
                queue_.push_back(Job{});
            }
        }
        wake_.notify_one();
        // A thread cannot join itself, so a call from one of the strand's own jobs skips the join.
        // After a first join the thread is no longer joinable, which lets the destructor call
        // Finish again.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    // Counts the waiting jobs plus the one being run: two waiting and one running give 3. The end
    // marker counts too while it is queued.
    [[nodiscard]] std::size_t Queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size() + (running_.empty() ? 0u : 1u);
    }
    [[nodiscard]] std::string Running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    // Takes one job at a time and runs it with mutex_ released, so pushes and status queries go on
    // during a long driver call.
    void Loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
                if (!job.body) return;
                running_ = job.info.exportName.empty() ? std::string("job") : job.info.exportName;
            }
            Outcome outcome;
            const Clock::time_point start = Clock::now();
            outcome.queuedSeconds = SecondsBetween(job.queued, start);
            bool wanted = true;
            // Asked when the job reaches the front, not when it is queued, so a call abandoned
            // while waiting is skipped. An exception counts as no longer wanted, and ran is then
            // left unset.
            if (job.info.stillWanted) {
                try {
                    wanted = job.info.stillWanted();
                } catch (...) {
                    wanted = false;
                }
            }
            if (wanted) {
                try {
                    outcome.status = job.body();
                } catch (...) {
                    // Only allocation fails in a job's own code (the driver throws nothing).
                    outcome.status = VI_ERROR_ALLOC;
                }
                // Also set when the body threw: the call was begun, so it is reported as a failure
                // and not as skipped.
                outcome.ran = true;
                outcome.runSeconds = SecondsBetween(start, Clock::now());
            }
            {
                std::lock_guard lock(mutex_);
                // Cleared before the completion runs, so a completion that looks at the host no
                // longer finds its own call as the running one.
                running_.clear();
            }
            if (job.done) {
                try {
                    job.done(outcome);
                } catch (...) {
                    // A front-end's completion must not take the module's strand down with it.
                }
            }
        }
    }

    std::string resource_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::string running_;
    bool finishing_ = false;
    std::thread thread_;  // last: starts once the queue exists
};

// Puts 24 random bits above 24 counter bits. A random 0x12345678 is masked to 0x345678 and gives
// 0x345678000001 as the first handle. The added 1 keeps 0 free, which Open and CloseIdle use for
// no handle.
Handle FirstHandle() {
    std::random_device random;
    const Handle high = static_cast<Handle>(random()) & 0xFFFF'FFu;
    return (high << 24) + 1;
}

// Shared by the name map, the handle map and the queued jobs, so it outlives its removal from the
// maps until the last job has run. State::mutex guards handles and open; calls is atomic because
// the strand counts without that mutex.
struct SessionRecord {
    std::string name;
    std::string resource;
    std::shared_ptr<Strand> strand;
    ModuleSession* session = nullptr;  // used on the strand only
    std::vector<Handle> handles;
    std::atomic<std::uint64_t> calls{0};
    ViStatus openStatus = VI_SUCCESS;
    bool open = false;  // false while the open runs and once the close is queued
};

}  // namespace

// Shared between the Subscription, the host's list and a delivery in progress. The mutex is
// recursive so that a callback can cancel its own subscription.
struct Subscription::Link {
    std::recursive_mutex mutex;  // held while the callback runs; Cancel takes it, so it waits for a running one
    std::function<void(const Event&)> callback;
    bool active = true;
    std::weak_ptr<ModuleHost::State> host;
};

struct ModuleHost::State {
    mutable std::mutex mutex;
    bool stopping = false;
    bool stopped = false;
    std::map<std::string, std::shared_ptr<Strand>> strands;  // by moduleKey
    std::function<std::string(const std::string&)> moduleKey;  // empty: ModuleHost::ModuleKey
    std::map<Handle, std::shared_ptr<SessionRecord>> handles;
    std::map<std::string, std::shared_ptr<SessionRecord>> names;
    // Handles start at a random point, so that a handle a client kept from an earlier run of the server
    // names no session of this one.
    Handle nextHandle = FirstHandle();
    std::uint64_t nextSessionNumber = 1;

    // Leased handles: when a call last used each, and how many of its calls are queued or running.
    struct Lease {
        std::chrono::steady_clock::time_point lastUse;
        unsigned inFlight = 0;
    };
    std::map<Handle, Lease> leases;
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

    // A call starts (Post) or ends on a handle. Called with mutex held.
    void Use(Handle handle, int inFlightChange) {
        auto it = leases.find(handle);
        if (it == leases.end()) return;
        it->second.lastUse = clock();
        if (inFlightChange > 0) ++it->second.inFlight;
        // A lease may be granted while an earlier call is still queued. That call was not counted
        // at its start, so its end must not take the unsigned count below 0.
        if (inFlightChange < 0 && it->second.inFlight > 0) --it->second.inFlight;
    }

    std::mutex rmMutex;
    bool rmOpen = false;
    ViSession rm = 0;

    // Events, delivered in order on their own thread.
    std::mutex eventMutex;
    std::condition_variable eventWake;
    std::deque<Event> events;
    bool eventsEnd = false;
    std::uint64_t sequence = 0;
    std::vector<std::shared_ptr<Subscription::Link>> subscribers;
    std::thread eventThread;

    // Numbers are given under the same lock as the queueing, so they rise in delivery order,
    // starting at 1. Events published after eventsEnd is set are dropped.
    void Publish(Event event) {
        {
            std::lock_guard lock(eventMutex);
            if (eventsEnd) return;
            event.sequence = ++sequence;
            events.push_back(std::move(event));
        }
        eventWake.notify_one();
    }

    void DeliverEvents() {
        for (;;) {
            Event event;
            std::vector<std::shared_ptr<Subscription::Link>> targets;
            {
                std::unique_lock lock(eventMutex);
                eventWake.wait(lock, [this] { return !events.empty() || eventsEnd; });
                // Returns only when the queue is empty, so events queued before eventsEnd was set
                // are still delivered.
                if (events.empty()) return;
                event = std::move(events.front());
                events.pop_front();
                // The list is copied so that callbacks run without eventMutex and may subscribe,
                // cancel or cause new events. It is read at delivery, so a new subscriber can also
                // get events that were already waiting.
                targets = subscribers;
            }
            for (const auto& link : targets) {
                std::lock_guard lock(link->mutex);
                // The copied list may still hold a link cancelled a moment ago; this check under
                // its mutex keeps the callback from running.
                if (!link->active) continue;
                try {
                    link->callback(event);
                } catch (...) {
                    // A subscriber's failure is its own.
                }
            }
        }
    }

    void Unsubscribe(const Subscription::Link* link) {
        std::lock_guard lock(eventMutex);
        std::erase_if(subscribers, [link](const auto& l) { return l.get() == link; });
    }

    // The strand of a module, made on first use. Called with mutex held.
    std::shared_ptr<Strand> StrandFor(const std::string& resource) {
        // Different spellings of one module must give the same key, or two strands would call the
        // driver for it at the same time.
        const std::string key = moduleKey ? moduleKey(resource) : ModuleHost::ModuleKey(resource);
        auto it = strands.find(key);
        if (it != strands.end()) return it->second;
        // Strands stay in the map when their last session closes, so this limits the distinct
        // modules used since the host was made, not those with open sessions.
        if (strands.size() >= ModuleHost::MAX_MODULES) {
            throw HostError(HostError::Reason::TooManyModules,
                            "the host already serves " + std::to_string(ModuleHost::MAX_MODULES) +
                                " modules; no more for " + resource);
        }
        auto strand = std::make_shared<Strand>(resource);
        strands.emplace(key, strand);
        return strand;
    }

    // The resource manager, opened with the first session and kept until the host stops.
    ViStatus ResourceManager(ViSession* out) {
        // Opens of different modules run on different strands, so this lock keeps them from
        // opening the resource manager twice.
        std::lock_guard lock(rmMutex);
        if (!rmOpen) {
            ViSession session = 0;
            const ViStatus st = Vexlo_OpenDefaultRM(&session);
            // VISA errors are negative and warnings positive. After an error rmOpen stays false
            // and the next open tries again; a warning counts as opened and is returned as
            // VI_SUCCESS.
            if (st < VI_SUCCESS) return st;
            rm = session;
            rmOpen = true;
        }
        *out = rm;
        return VI_SUCCESS;
    }

    // Called with mutex held, as is FindHandle; otherwise the answer could be out of date before
    // the caller acts on it.
    void ThrowIfStopping() const {
        if (stopping) throw HostError(HostError::Reason::Stopping, "the module host is stopping");
    }

    std::shared_ptr<SessionRecord> FindHandle(Handle handle) const {
        auto it = handles.find(handle);
        if (it == handles.end()) {
            throw HostError(HostError::Reason::UnknownHandle,
                            "no open session has handle " + std::to_string(handle));
        }
        return it->second;
    }

    // Queues the close of a session whose handles are all given back; its calls queued before run first.
    void QueueClose(const std::shared_ptr<SessionRecord>& record, std::promise<ViStatus>* result) {
        Job job;
        job.info.exportName = "Vexlo_Close";
        job.info.changes = false;
        job.body = [record] { return Vexlo_Close(record->session); };
        // Takes the event mutex but must not take State::mutex: callers hold that one while
        // pushing, and a finished strand runs this completion inside Push. A given result has to
        // live until it is set, so Close waits on its future.
        job.done = [this, record, result](const Outcome& outcome) {
            record->session = nullptr;
            Event e;
            e.kind = EventKind::SessionClosed;
            e.session = record->name;
            e.resource = record->resource;
            e.exportName = "Vexlo_Close";
            e.status = outcome.status;
            Publish(std::move(e));
            if (result != nullptr) result->set_value(outcome.status);
        };
        record->strand->Push(std::move(job));
    }
};

// ---- Subscription ------------------------------------------------------------------------------------------

Subscription::Subscription(Subscription&&) noexcept = default;
Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Without this the callback held so far would stay registered with nothing left to cancel
        // it.
        Cancel();
        link_ = std::move(other.link_);
    }
    return *this;
}
Subscription::~Subscription() { Cancel(); }

// Waits for a callback running on another thread, so once this returns the callback is not called
// again. Calling it twice, or on a moved-from object, does nothing.
void Subscription::Cancel() {
    if (!link_) return;
    {
        std::lock_guard lock(link_->mutex);
        // Set before the link leaves the host's list, because a delivery in progress works on its
        // own copy of that list.
        link_->active = false;
    }
    // The host is held weakly, so a Subscription may outlive it; there is then no list to leave.
    if (auto host = link_->host.lock()) host->Unsubscribe(link_.get());
    link_.reset();
}

// ---- ModuleHost --------------------------------------------------------------------------------------------

ModuleHost::ModuleHost() : state_(std::make_shared<State>()) {
    State* s = state_.get();
    // The thread uses a plain pointer to the state and relies on Stop, which the destructor calls,
    // to join it before the state goes.
    s->eventThread = std::thread([s] { s->DeliverEvents(); });
}

ModuleHost::~ModuleHost() { Stop(); }

// Drops white space, ignores case and removes the default parts. "pxi::15.0::instr" becomes
// "PXI::15.0::INSTR", then "PXI::15.0", "PXI::15" and at last "PXI0::15", the same key as for
// "PXI0::15::INSTR".
std::string ModuleHost::ModuleKey(const std::string& resource) {
    std::string key;
    key.reserve(resource.size());
    for (char c : resource) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    auto dropSuffix = [&key](const std::string& suffix) {
        if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
            key.erase(key.size() - suffix.size());
            return true;
        }
        return false;
    };
    dropSuffix("::INSTR");
    // At most one of the two function suffixes is removed. A name ending in ".10" is left alone,
    // as its last two characters are "10".
    if (!dropSuffix("::FUNC0")) dropSuffix(".0");
    if (key.rfind("PXI::", 0) == 0) key.insert(3, "0");
    return key;
}

// Blocks until the module's strand has run the open, so it must not be called from a job on that
// same strand, which would wait for itself. Driver failures come back in the status; a name in
// use, too many modules or a stopping host throw.
OpenResult ModuleHost::Open(const std::string& resource, const std::string& name) {
    State& s = *state_;
    auto record = std::make_shared<SessionRecord>();
    {
        std::lock_guard lock(s.mutex);
        s.ThrowIfStopping();
        std::string chosen = name;
        if (chosen.empty()) {
            // Skips numbers a client has taken by name: if "session-1" was chosen explicitly, the
            // first automatic name is "session-2".
            do {
                chosen = "session-" + std::to_string(s.nextSessionNumber++);
            } while (s.names.count(chosen) != 0);
        } else if (s.names.count(chosen) != 0) {
            throw HostError(HostError::Reason::NameInUse,
                            "a session named \"" + chosen + "\" is open (on " + s.names[chosen]->resource +
                                "); attach to it to share it");
        }
        record->name = chosen;
        record->resource = resource;
        // May throw when the module limit is reached, so it comes before the name is reserved; no
        // name is left behind.
        record->strand = s.StrandFor(resource);
        s.names.emplace(chosen, record);  // reserved while the open runs
    }

    std::promise<ViStatus> opened;
    Job job;
    job.info.exportName = "Vexlo_Open";
    // The references to s and opened hold because Open waits below for the completion.
    job.body = [&s, record] {
        ViSession rm = 0;
        if (ViStatus st = s.ResourceManager(&rm); st != VI_SUCCESS) return st;
        ModuleSession* session = nullptr;
        const ViStatus st = Vexlo_Open(rm, const_cast<ViRsrc>(record->resource.c_str()), 0, 0, &session);
        if (st >= VI_SUCCESS) record->session = session;
        return st;
    };
    // ran is false when the strand had already finished and refused the job; the caller then gets
    // VI_ERROR_ABORT.
    job.done = [&opened](const Outcome& outcome) { opened.set_value(outcome.ran ? outcome.status : VI_ERROR_ABORT); };
    record->strand->Push(std::move(job));
    const ViStatus status = opened.get_future().get();

    OpenResult result;
    result.status = status;
    result.name = record->name;
    {
        std::lock_guard lock(s.mutex);
        // session was written on the strand; waiting for the future orders that write before this
        // read. A warning status with a session counts as open, while a missing session releases
        // the reserved name.
        if (status < VI_SUCCESS || record->session == nullptr) {
            s.names.erase(record->name);
        } else {
            record->open = true;
            record->openStatus = status;
            result.handle = s.nextHandle++;
            record->handles.push_back(result.handle);
            s.handles.emplace(result.handle, record);
            if (s.stopping) {
                // Stop ran while the open did: it did not see this session, so close it here.
                s.handles.erase(result.handle);
                s.names.erase(record->name);
                record->open = false;
                result.handle = 0;
                result.status = VI_ERROR_ABORT;
                s.QueueClose(record, nullptr);
            }
        }
    }
    Event e;
    e.kind = EventKind::SessionOpened;
    e.session = record->name;
    e.resource = resource;
    e.exportName = "Vexlo_Open";
    e.status = status;
    // The handle decides the kind of event, not the status: an open undone because of Stop is
    // published as CallFailed too.
    if (result.handle != 0) {
        s.Publish(e);
    } else {
        e.kind = EventKind::CallFailed;
        s.Publish(e);
    }
    return result;
}

Handle ModuleHost::Attach(const std::string& name) {
    State& s = *state_;
    Handle handle = 0;
    std::string resource;
    {
        std::lock_guard lock(s.mutex);
        s.ThrowIfStopping();
        auto it = s.names.find(name);
        // A name whose open is still running is reserved in the map but cannot be attached to yet.
        if (it == s.names.end() || !it->second->open) {
            throw HostError(HostError::Reason::UnknownName, "no open session is named \"" + name + "\"");
        }
        handle = s.nextHandle++;
        it->second->handles.push_back(handle);
        s.handles.emplace(handle, it->second);
        resource = it->second->resource;
    }
    Event e;
    e.kind = EventKind::SessionAttached;
    e.session = name;
    e.resource = resource;
    s.Publish(std::move(e));
    return handle;
}

// Giving back one of several handles returns at once. The last one waits for the queued close to
// run, so it must not be given back from a job on the same module's strand.
ViStatus ModuleHost::Close(Handle handle) {
    State& s = *state_;
    std::promise<ViStatus> closed;
    std::shared_ptr<SessionRecord> record;
    {
        std::lock_guard lock(s.mutex);
        record = s.FindHandle(handle);
        s.handles.erase(handle);
        s.leases.erase(handle);
        std::erase(record->handles, handle);
        if (!record->handles.empty()) {
            Event e;
            e.kind = EventKind::SessionDetached;
            e.session = record->name;
            e.resource = record->resource;
            s.Publish(std::move(e));
            return VI_SUCCESS;
        }
        record->open = false;
        // The name is free as soon as the close is queued. A new session of that name has its own
        // record, and on the same module its open runs behind this close.
        s.names.erase(record->name);
        s.QueueClose(record, &closed);
    }
    return closed.get_future().get();
}

// Puts a handle under idle supervision or, if it is already leased, restarts its idle time; the
// count of calls in flight is kept.
void ModuleHost::Lease(Handle handle) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    static_cast<void>(s.FindHandle(handle));
    s.leases[handle].lastUse = s.clock();
}

std::vector<ModuleHost::Expired> ModuleHost::CloseIdle(std::chrono::steady_clock::duration idle) {
    State& s = *state_;
    std::vector<Expired> expired;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return expired;
        const auto now = s.clock();
        for (const auto& [handle, lease] : s.leases) {
            // A handle with calls queued or running never counts as idle, however long the call
            // takes. An idle time exactly equal to the limit does expire.
            if (lease.inFlight > 0 || now - lease.lastUse < idle) continue;
            const auto it = s.handles.find(handle);
            if (it == s.handles.end()) continue;
            Expired e;
            e.handle = handle;
            e.session = it->second->name;
            e.resource = it->second->resource;
            e.idleSeconds = std::chrono::duration<double>(now - lease.lastUse).count();
            expired.push_back(std::move(e));
        }
    }
    for (Expired& e : expired) {
        // Session takes the host mutex itself, so it is called before the lock below; Close
        // likewise runs after that lock is released.
        std::optional<SessionInfo> info = Session(e.handle);
        try {
            // Between the look above and here the handle may have been used, or given back by its client.
            {
                std::lock_guard lock(s.mutex);
                const auto lease = s.leases.find(e.handle);
                if (lease == s.leases.end() || lease->second.inFlight > 0 ||
                    s.clock() - lease->second.lastUse < idle) {
                    e.handle = 0;
                    continue;
                }
            }
            // With one handle left, giving it back closes the session; with more it merely
            // detaches this one.
            e.closed = info && info->handles == 1;
            e.status = Close(e.handle);
        } catch (const HostError&) {
            e.handle = 0;  // given back meanwhile
        }
    }
    std::erase_if(expired, [](const Expired& e) { return e.handle == 0; });
    return expired;
}

// Affects later lookups; strands made before keep their old keys. An empty function brings back
// ModuleKey. The function runs with the host mutex held, so it must not call the host.
void ModuleHost::SetModuleKey(std::function<std::string(const std::string&)> key) {
    std::lock_guard lock(state_->mutex);
    state_->moduleKey = std::move(key);
}

// Must be callable, and as it runs with the host mutex held it must not call the host. Leases keep
// the times they took from the former clock.
void ModuleHost::SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(state_->mutex);
    state_->clock = std::move(clock);
}

std::optional<SessionInfo> ModuleHost::Session(Handle handle) const {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return std::nullopt;
    const SessionRecord& r = *it->second;
    return SessionInfo{r.name, r.resource, r.handles.size(), r.calls.load(), r.openStatus};
}

std::vector<SessionInfo> ModuleHost::Sessions() const {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    std::vector<SessionInfo> out;
    for (const auto& [name, r] : s.names) {
        if (!r->open) continue;
        out.push_back(SessionInfo{r->name, r->resource, r->handles.size(), r->calls.load(), r->openStatus});
    }
    return out;
}

std::vector<ModuleInfo> ModuleHost::Modules() const {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    std::vector<ModuleInfo> out;
    // Lists modules that have no open session as well, since their strands are kept. Queued and
    // Running lock the strand separately, so the two values can come from different moments.
    for (const auto& [key, strand] : s.strands) {
        ModuleInfo info;
        info.resource = strand->Resource();
        for (const auto& [name, r] : s.names) {
            if (r->open && r->strand == strand) info.sessions.push_back(name);
        }
        info.queued = strand->Queued();
        info.running = strand->Running();
        out.push_back(std::move(info));
    }
    return out;
}

void ModuleHost::Post(Handle handle, CallInfo info, SessionJob body, Completion done) {
    State& s = *state_;
    std::shared_ptr<SessionRecord> record;
    {
        std::lock_guard lock(s.mutex);
        s.ThrowIfStopping();
        record = s.FindHandle(handle);
        s.Use(handle, +1);
    }
    Job job;
    job.info = std::move(info);
    // Counts calls as they run, so one skipped as unwanted or refused by a finished strand is not
    // counted.
    job.body = [record, body = std::move(body)] {
        record->calls.fetch_add(1, std::memory_order_relaxed);
        return body(record->session);
    };
    // info is copied because the strand still needs the one in the job. The completion updates the
    // lease, publishes, and then calls done, so a caller released by done finds its events already
    // queued.
    job.done = [&s, handle, record, info = job.info, done = std::move(done)](const Outcome& outcome) {
        {
            std::lock_guard lock(s.mutex);
            s.Use(handle, -1);
        }
        // A call that did not run gives no event. One that changes state and fails gives two,
        // StateChanged and then CallFailed, since a failed call may have changed something.
        if (outcome.ran && (info.changes || outcome.status < VI_SUCCESS)) {
            Event e;
            e.session = record->name;
            e.resource = record->resource;
            e.exportName = info.exportName;
            e.channel = info.channel;
            e.status = outcome.status;
            if (info.changes) {
                e.kind = EventKind::StateChanged;
                s.Publish(e);
            }
            if (outcome.status < VI_SUCCESS) {
                e.kind = EventKind::CallFailed;
                s.Publish(std::move(e));
            }
        }
        if (done) done(outcome);
    };
    // Pushed with the host mutex released: a finished strand runs the completion right here, and
    // that completion locks the same mutex.
    record->strand->Push(std::move(job));
}

namespace {

// progress runs on the waiting thread with the seconds since the wait began, time in the queue
// included. At an interval of 500 ms a job of 1.2 s reports at about 0.5 and 1.0 s.
Outcome WaitWithProgress(std::future<Outcome> future, const std::function<void(double)>& progress,
                         std::chrono::milliseconds interval) {
    const Clock::time_point start = Clock::now();
    if (progress) {
        while (future.wait_for(interval) != std::future_status::ready) progress(SecondsBetween(start, Clock::now()));
    }
    return future.get();
}

}  // namespace

// Blocks until the completion has run, so calling it from a job on the same module's strand would
// wait forever. The shared_ptr lets the completion be copied although a promise cannot be.
Outcome ModuleHost::Run(Handle handle, CallInfo info, SessionJob body, const std::function<void(double)>& progress,
                        std::chrono::milliseconds progressInterval) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    Post(handle, std::move(info), std::move(body), [promise](const Outcome& o) { promise->set_value(o); });
    return WaitWithProgress(std::move(future), progress, progressInterval);
}

// For work that needs the module but no session: it shares the strand with the module's sessions,
// so it cannot overlap their calls. The strand is made if this is the module's first use.
void ModuleHost::PostToModule(const std::string& resource, CallInfo info, ModuleJob body, Completion done) {
    State& s = *state_;
    std::shared_ptr<Strand> strand;
    {
        std::lock_guard lock(s.mutex);
        s.ThrowIfStopping();
        strand = s.StrandFor(resource);
    }
    Job job;
    job.info = std::move(info);
    job.body = std::move(body);
    job.done = [&s, resource, info = job.info, done = std::move(done)](const Outcome& outcome) {
        // No separate CallFailed is published here; a failed change carries its status in
        // StateChanged.
        if (outcome.ran && info.changes) {
            Event e;
            e.kind = EventKind::StateChanged;
            e.resource = resource;
            e.exportName = info.exportName;
            e.channel = info.channel;
            e.status = outcome.status;
            s.Publish(std::move(e));
        }
        if (done) done(outcome);
    };
    strand->Push(std::move(job));
}

Outcome ModuleHost::RunOnModule(const std::string& resource, CallInfo info, ModuleJob body) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    PostToModule(resource, std::move(info), std::move(body), [promise](const Outcome& o) { promise->set_value(o); });
    return future.get();
}

// The returned object keeps the subscription alive; dropping it cancels at once.
Subscription ModuleHost::Subscribe(std::function<void(const Event&)> callback) {
    auto link = std::make_shared<Subscription::Link>();
    link->callback = std::move(callback);
    link->host = state_;
    {
        std::lock_guard lock(state_->eventMutex);
        state_->subscribers.push_back(link);
    }
    Subscription subscription;
    subscription.link_ = std::move(link);
    return subscription;
}

bool ModuleHost::Stopping() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

void ModuleHost::Stop() {
    State& s = *state_;
    std::map<std::string, std::shared_ptr<Strand>> strands;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) return;
        s.stopping = true;
        s.stopped = true;
        // Every open session is closed after the calls queued on it.
        std::vector<std::shared_ptr<SessionRecord>> open;
        // Collected first because the next loop erases from names. Sessions whose open is still
        // running are left out; Open sees stopping and closes those itself.
        for (const auto& [name, r] : s.names) {
            if (r->open) open.push_back(r);
        }
        for (const auto& r : open) {
            r->open = false;
            for (Handle h : r->handles) {
                s.handles.erase(h);
                s.leases.erase(h);
            }
            r->handles.clear();
            s.names.erase(r->name);
            s.QueueClose(r, nullptr);
        }
        // Copied so that the strands can be joined without the host mutex, which the completions
        // of their remaining calls need.
        strands = s.strands;
    }
    // The strands end before the resource manager is closed, so the closes queued above run while
    // it is still open.
    for (auto& [key, strand] : strands) strand->Finish();
    {
        std::lock_guard lock(s.rmMutex);
        if (s.rmOpen) {
            static_cast<void>(Vexlo_CloseDefaultRM(s.rm));
            s.rmOpen = false;
        }
    }
    Event e;
    e.kind = EventKind::Stopping;
    s.Publish(std::move(e));
    {
        std::lock_guard lock(s.eventMutex);
        // Set after the Stopping event is queued, so that event is still delivered, behind the
        // SessionClosed events of the drained strands.
        s.eventsEnd = true;
    }
    s.eventWake.notify_one();
    // Stop may be called from an event callback, which runs on this very thread and cannot join
    // itself.
    if (s.eventThread.joinable() && s.eventThread.get_id() != std::this_thread::get_id()) s.eventThread.join();
}

}  // namespace vexlo::host
