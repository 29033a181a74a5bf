/*
 * Implements the gRPC service through which remote clients call the driver's exports on modules
 * owned by a shared ModuleHost. Each RPC runs inside Guard, which checks the token and turns
 * exceptions into gRPC errors; the arguments are then converted, and Call queues the export on its
 * module and puts the driver's status, with an explanation of a refusal, in the response. A gRPC
 * error thus means that the request was not carried out as a driver call, while a driver failure
 * arrives in an OK response. Watch and Scope are streams that end on cancellation, a failed write
 * or Stop.
 */
#include "module_service.h"

#include "access/visa.h"
#include "progress.h"
#include "sim_access.h"
#include "sim_control.h"
#include "support/explain.h"
#include "support/status_table.h"
#include "vexlo/v1/module.grpc.pb.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "scope_model.h"
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/factory_image.h"
#endif

#include <grpcpp/grpcpp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::server {

namespace v1 = ::vexlo::v1;

namespace {

// A request the service cannot hand to the driver as it stands (a value that does not fit the export's argument
// type, an array of the wrong length): INVALID_ARGUMENT, and the driver is not called.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A refusal with its own gRPC code.
class Refused : public std::runtime_error {
public:
    // Thrown from anywhere inside a Guard body; Guard returns the code unchanged with the text as
    // the message.
    Refused(grpc::StatusCode code, const std::string& what) : std::runtime_error(what), code_(code) {}
    [[nodiscard]] grpc::StatusCode Code() const { return code_; }

private:
    grpc::StatusCode code_;
};

using Arg = support::CallArg;

using Explained = support::Explanation;

// Who a client's explanations are for: its "vexlo-audience" metadata ("tool": the vexlo tool, whose hints name
// its commands; "python"), else a program of the exports.
support::Audience AudienceOf(const grpc::ServerContext* ctx) {
    // Metadata values are not zero-terminated, so the view is made with an explicit length. A
    // missing entry and an unknown word both give the Export audience, so a client that sends
    // nothing still gets usable explanations.
    const auto& metadata = ctx->client_metadata();
    const auto it = metadata.find("vexlo-audience");
    if (it == metadata.end()) return support::Audience::Export;
    const std::string_view who(it->second.data(), it->second.size());
    if (who == "tool") return support::Audience::Tool;
    if (who == "python") return support::Audience::Python;
    return support::Audience::Export;
}

// Why the driver refused a call, from the support library's one table of refusals: the argument to blame, its
// value, the valid range and what usually helps. Runs on the module's queue right after the refusal (it may ask
// the module for the channel's mode, and the simulated module where a time-out came from).
Explained Explain(ModuleSession* session, const std::string& exportName, ViStatus status, const std::vector<Arg>& args,
                  support::Audience audience) {
    // The facts about a time-out are gathered only for VI_ERROR_TMO; for other statuses an empty
    // set is passed. This belongs on the module's queue, since the session is used again here.
    const VexloTimeoutFacts timeout =
        status == VI_ERROR_TMO ? cli::SimulatedTimeoutFacts(session) : VexloTimeoutFacts{};
    return support::ExplainCall(session, exportName, status, std::span<const Arg>(args), audience, timeout);
}

// Fills every text field of a status, for success as well as failure. A code found in the status
// table gets its name and meaning; for any other the name stays empty and only a description is
// given, so clients should go by the code.
void FillStatus(v1::Status* out, ViStatus status, const Explained& why = {}) {
    out->set_code(status);
    if (const support::StatusInfo* info = support::FindStatus(status)) {
        out->set_name(info->name);
        out->set_meaning(info->meaning);
    } else {
        out->set_meaning(support::DescribeStatus(status));
    }
    // Reason and hint are also joined into one text for clients that show a single line: reason
    // "a" with hint "b" gives "a; b", and without a hint the reason stands alone.
    out->set_explanation(why.hint.empty() ? why.reason : why.reason + "; " + why.hint);
    out->set_argument(why.argument);
    out->set_text(why.text);
    out->set_reason(why.reason);
    out->set_value(why.value);
    out->set_valid(why.valid);
    out->set_hint(why.hint);
}

// A field's value as the export's argument type, or a refusal naming the argument and the type's range.
template <class T, class V>
T Fit(V value, const char* name) {
    // std::in_range compares the true values whatever the signs of the two types. 70000 for a
    // ViUInt16 is refused here, where a plain cast would silently turn it into 4464 and the driver
    // would act on the wrong number.
    if (!std::in_range<T>(value)) {
        throw BadRequest(std::string(name) + " " + std::to_string(value) + " does not fit the export's " +
                         (std::is_signed_v<T> ? "signed " : "unsigned ") + std::to_string(sizeof(T) * 8) +
                         "-bit argument (" + std::to_string(std::numeric_limits<T>::min()) + " to " +
                         std::to_string(std::numeric_limits<T>::max()) + ")");
    }
    return static_cast<T>(value);
}

// A text argument: the driver reads it up to its terminating zero, so a zero inside would cut it short unseen.
std::string Text(const std::string& bytes, const char* name) {
    if (bytes.find('\0') != std::string::npos) {
        throw BadRequest(std::string(name) + " holds a zero byte; the export takes a text without one");
    }
    return bytes;
}

// Turns a repeated field into the fixed array an export takes. The length must match exactly,
// because the driver gets only a pointer and would read past a shorter array. Each element also
// goes through Fit, so 65536 in one place refuses the whole call.
template <std::size_t N>
std::array<ViUInt16, N> Array(const google::protobuf::RepeatedField<std::uint32_t>& values, const char* name) {
    if (static_cast<std::size_t>(values.size()) != N) {
        throw BadRequest(std::string(name) + " has " + std::to_string(values.size()) + " values; the export takes " +
                         "exactly " + std::to_string(N));
    }
    std::array<ViUInt16, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = Fit<ViUInt16>(values[static_cast<int>(i)], name);
    return out;
}

// Checks the number of values but not the values themselves: they are copied as doubles, and
// whether a coefficient is acceptable is left to the driver.
std::array<ViReal64, VEXLO_CHANNEL_COUNT> Coefficients(const google::protobuf::RepeatedField<double>& values,
                                                        const char* name) {
    if (values.size() != VEXLO_CHANNEL_COUNT) {
        throw BadRequest(std::string(name) + " has " + std::to_string(values.size()) +
                         " values; the export takes one per channel, exactly 16");
    }
    std::array<ViReal64, VEXLO_CHANNEL_COUNT> out{};
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}

// Copies up to the first zero, so the text must be terminated. The callers zero their buffers
// first, which gives an empty string when the driver writes nothing.
std::string Terminated(const ViChar* text) { return std::string(text); }

// A file the server makes for a call that reads one (waveform text, FPGA image), from the bytes the client sent;
// removed when the call is over. The server writes no file a client names.
class UploadedFile {
public:
    explicit UploadedFile(const std::string& bytes) {
        std::random_device random;
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        // A name already taken makes fopen fail, and a new random one is tried. The loop ends as
        // soon as path_ is set, or after 16 attempts, which is also how a directory that cannot be
        // written shows itself.
        for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                dir / ("vexlo-serve-" + std::to_string(random()) + "-" + std::to_string(random()) + ".upload");
            // "x": created here, never an existing file.
            if (std::FILE* f = std::fopen(candidate.string().c_str(), "wbx")) {
                const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
                // fclose writes out what is still buffered, so a full disk may show only here. The
                // file is used only if both the write and the close succeeded; otherwise the
                // driver could read a shortened file.
                const bool closed = std::fclose(f) == 0;
                path_ = candidate.string();
                if (!written || !closed) {
                    throw Refused(grpc::StatusCode::RESOURCE_EXHAUSTED,
                                  "the server could not keep the uploaded file in " + dir.string());
                }
            }
        }
        // No attempt produced a file, so there is no path to hand to the driver.
        if (path_.empty()) {
            throw Refused(grpc::StatusCode::INTERNAL, "the server could not make a file for the upload in " +
                                                          dir.string());
        }
    }
    UploadedFile(const UploadedFile&) = delete;
    UploadedFile& operator=(const UploadedFile&) = delete;
    ~UploadedFile() {
        std::error_code ignored;
        // The form with an error code is used because a destructor must not throw; a file that
        // cannot be removed is left behind without a message.
        std::filesystem::remove(path_, ignored);
    }
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Translates the host's event kinds into the protocol's. The switch has no default, so compilers
// can warn when a new kind is not listed; until it is, such an event goes out as KIND_UNSPECIFIED.
v1::Event::Kind KindOf(host::EventKind kind) {
    switch (kind) {
    case host::EventKind::SessionOpened: return v1::Event::SESSION_OPENED;
    case host::EventKind::SessionAttached: return v1::Event::SESSION_ATTACHED;
    case host::EventKind::SessionDetached: return v1::Event::SESSION_DETACHED;
    case host::EventKind::SessionClosed: return v1::Event::SESSION_CLOSED;
    case host::EventKind::StateChanged: return v1::Event::STATE_CHANGED;
    case host::EventKind::CallFailed: return v1::Event::CALL_FAILED;
    case host::EventKind::Stopping: return v1::Event::SERVER_STOPPING;
    }
    return v1::Event::KIND_UNSPECIFIED;
}

// Compares the host's keys rather than the texts, so two spellings that the host takes for one
// module match here too.
bool SameModule(const std::string& a, const std::string& b) {
    return host::ModuleHost::ModuleKey(a) == host::ModuleHost::ModuleKey(b);
}

// Constant time, so that the time of a refusal says nothing about how much of a token was right.
bool SameToken(const std::string& a, const std::string& b) {
    // A difference in length sets diff at the start, and later steps only add bits, so it cannot
    // be lost. That matters for "ab" against "ab" with a zero byte after it: missing bytes read as
    // 0, so the byte comparison alone would find them equal.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::string& longer = a.size() >= b.size() ? a : b;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences are collected with OR and the loop runs to the end of the longer text;
        // leaving at the first mismatch would make the time depend on where it is.
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

constexpr unsigned MAX_DATA_BIT = 63;  // the waveform memory's 64-bit words
// In seconds, for one scope frame. Together with the sample limit it bounds how long rendering a
// frame holds the module's queue.
constexpr double MAX_SCOPE_DURATION = 1.0;
// Per channel, so a frame of all 16 channels may hold 1,600,000 values.
constexpr std::uint32_t MAX_SCOPE_SAMPLES = 100'000;
// In seconds, the shortest pause between two scope frames, whatever the client asks for.
constexpr double MIN_SCOPE_INTERVAL = 0.05;
// The longest that a quiet Watch stream takes to notice a cancelled client or a stopping server.
constexpr auto STREAM_POLL = std::chrono::milliseconds(100);

}  // namespace

class ModuleServiceImpl final : public v1::ModuleService::Service {
public:
    ModuleServiceImpl(host::ModuleHost& host, ServiceOptions options) : host_(host), options_(std::move(options)) {}

    void Stop() {
        // Set before the waiting streams are woken, so that they find it when they test their
        // condition. Only Scope waits on streamWake_; Watch has a condition of its own and sees
        // the flag at its next poll.
        stopping_ = true;
        streamWake_.notify_all();
    }

private:
    // Every RPC: the token first, then the body; refusals become gRPC errors that say what was wrong.
    template <class F>
    grpc::Status Guard(grpc::ServerContext* ctx, F&& body) {
        // An empty token in the options turns the check off, and each call is then let through to
        // its body.
        if (!options_.token.empty()) {
            const auto& metadata = ctx->client_metadata();
            auto it = metadata.find("authorization");
            // Built with a length because the metadata is not zero-terminated. Without the entry
            // the text is empty, which cannot equal "Bearer " plus a token, so both cases are
            // refused by the one comparison below and differ only in the message.
            const std::string given = it == metadata.end() ? std::string() : std::string(it->second.data(), it->second.size());
            if (!SameToken(given, "Bearer " + options_.token)) {
                std::fprintf(stderr, "vexlo serve: refused a call from %s: %s\n", ctx->peer().c_str(),
                             it == metadata.end() ? "no token" : "wrong token");
                return {grpc::StatusCode::UNAUTHENTICATED,
                        it == metadata.end()
                            ? "this server needs a token: send the metadata 'authorization: Bearer <token>'"
                            : "the token is not this server's"};
            }
        }
        // The bodies report a refusal by throwing, at whatever depth it is found, and this is
        // where it becomes a gRPC status. What a body returns is passed on as it is, including a
        // stream's own UNAVAILABLE.
        try {
            return body();
        } catch (const BadRequest& e) {
            Refusal(ctx, e.what());
            return {grpc::StatusCode::INVALID_ARGUMENT, e.what()};
        } catch (const Refused& e) {
            Refusal(ctx, e.what());
            return {e.Code(), e.what()};
        } catch (const host::HostError& e) {
            Refusal(ctx, e.what());
            // Each reason gets the code a client can act on: NOT_FOUND asks for a new open or
            // another name, ALREADY_EXISTS for a different name, UNAVAILABLE for a later attempt
            // and RESOURCE_EXHAUSTED for fewer modules.
            switch (e.Why()) {
            case host::HostError::Reason::UnknownHandle:
                return {grpc::StatusCode::NOT_FOUND,
                        std::string(e.what()) + " (closed, unused for longer than the server's --session-idle, or "
                                                "opened before the server restarted: open it again)"};
            case host::HostError::Reason::UnknownName: return {grpc::StatusCode::NOT_FOUND, e.what()};
            case host::HostError::Reason::NameInUse: return {grpc::StatusCode::ALREADY_EXISTS, e.what()};
            case host::HostError::Reason::Stopping: return {grpc::StatusCode::UNAVAILABLE, e.what()};
            case host::HostError::Reason::TooManyModules: return {grpc::StatusCode::RESOURCE_EXHAUSTED, e.what()};
            }
            // Reached for a reason the switch does not list.
            return {grpc::StatusCode::INTERNAL, e.what()};
        } catch (const std::bad_alloc&) {
            // Answered without a line in the log, unlike the refusals above, and with a fixed
            // text.
            return {grpc::StatusCode::RESOURCE_EXHAUSTED, "the server ran out of memory for this request"};
        }
    }

    // Writes one line to the server's standard error with the client's address, so that the
    // operator sees a refusal even when the client hides it.
    static void Refusal(grpc::ServerContext* ctx, const char* why) {
        std::fprintf(stderr, "vexlo serve: refused a call from %s: %s\n", ctx->peer().c_str(), why);
    }

    // Asked when a call reaches the front of its module's queue: a client that has gone or whose deadline has
    // passed does not start a call it can no longer hear the end of.
    static std::function<bool()> StillWanted(grpc::ServerContext* ctx) {
        // Holds the bare context pointer, so it may be asked only while the RPC is still in
        // progress. A client that sets no deadline has one in the far future, which leaves
        // cancellation as the only thing to stop its call.
        return [ctx] { return !ctx->IsCancelled() && std::chrono::system_clock::now() < ctx->deadline(); };
    }

    static grpc::Status NotStarted(grpc::ServerContext* ctx) {
        // The host says only that the call did not run, so the cause is worked out here. The
        // deadline is looked at first: once it has passed the context also counts as cancelled,
        // and the client would be told the wrong cause.
        if (std::chrono::system_clock::now() >= ctx->deadline()) {
            return {grpc::StatusCode::DEADLINE_EXCEEDED,
                    "the deadline passed while the call waited for the module; it was not started"};
        }
        return {grpc::StatusCode::CANCELLED, "the call was cancelled before it started; the module was not touched"};
    }

    // One export on a session, on its module's queue; the response carries the driver's status.
    template <class Response, class Body>
    grpc::Status Call(grpc::ServerContext* ctx, std::uint64_t handle, Response* rs, host::CallInfo info,
                      std::vector<Arg> args, Body&& body,
                      const std::function<void(double)>& progress = {}) {
        // Filled in here for the exports, which is why they leave the last field of their CallInfo
        // as {}.
        info.stillWanted = StillWanted(ctx);
        Explained why;
        // Copied before info is moved into Run; the lambda still needs the name if the driver
        // refuses the call.
        const std::string exportName = info.exportName;
        const support::Audience audience = AudienceOf(ctx);
        const host::Outcome outcome = host_.Run(
            handle, std::move(info),
            [&](ModuleSession* s) {
                // The body calls the export and copies its outputs into the response, here on the
                // module's queue, so both happen before another call on the module can begin.
                const ViStatus st = body(s);
                // VISA errors are negative and warnings positive, so a warning is reported with
                // its code but without an explanation. The explanation has to be made here, before
                // the queue moves on, because it may ask the same session about its present state.
                if (st < VI_SUCCESS) why = Explain(s, exportName, st, args, audience);
                return st;
            },
            progress);
        // The call was given up while it waited, so there is no driver status to report and the
        // client gets a gRPC error instead.
        if (!outcome.ran) return NotStarted(ctx);
        FillStatus(rs->mutable_status(), outcome.status, why);
        // OK even when the driver refused the call: the RPC itself worked, and the client must
        // look at the status in the response.
        return grpc::Status::OK;
    }

#if !defined(VEXLO_USE_INSTALLED_VISA)
    // Finds a simulated module or throws the refusal that Guard returns: FAILED_PRECONDITION when
    // the server drives other hardware, NOT_FOUND when no simulated module has that resource name.
    // The reference stays with the chassis, and its users here work on it from the module's queue.
    sim::Module& SimModule(const std::string& resource) {
        if (!options_.simulated) {
            throw Refused(grpc::StatusCode::FAILED_PRECONDITION,
                          "the server's modules are not simulated: its VISA calls go to another VISA library");
        }
        sim::Module* m = sim::Chassis::Default().FindResource(resource.c_str());
        if (m == nullptr) throw Refused(grpc::StatusCode::NOT_FOUND, "no simulated module at " + resource);
        return *m;
    }
#endif

public:
    // ---- Sessions --------------------------------------------------------------------------------------------

    grpc::Status Open(grpc::ServerContext* ctx, const v1::OpenRequest* rq, v1::OpenResponse* rs) override {
        return Guard(ctx, [&] {
            if (rq->resource().empty()) throw BadRequest("resource is empty: name the module, e.g. PXI0::CHASSIS1::SLOT2::INSTR");
            // The resource name would otherwise end at the zero for any code that reads it as a C
            // string, and a different module could be meant.
            if (rq->resource().find('\0') != std::string::npos) throw BadRequest("resource holds a zero byte");
            const host::OpenResult r = host_.Open(rq->resource(), rq->name());
            // A client may go away without closing: its handle is given back once it has gone unused too long.
            if (r.handle != 0) host_.Lease(r.handle);
            FillStatus(rs->mutable_status(), r.status);
            rs->set_session(r.handle);
            rs->set_name(r.name);
            return grpc::Status::OK;
        });
    }

    grpc::Status Attach(grpc::ServerContext* ctx, const v1::AttachRequest* rq, v1::AttachResponse* rs) override {
        return Guard(ctx, [&] {
            const host::Handle h = host_.Attach(rq->name());
            // An attached handle is leased like an opened one, since this client may vanish just
            // as well.
            host_.Lease(h);
            rs->set_session(h);
            // The session may be gone again by now; the resource then stays empty and the attach
            // is still reported with its handle.
            if (auto info = host_.Session(h)) rs->set_resource(info->resource);
            return grpc::Status::OK;
        });
    }

    grpc::Status Close(grpc::ServerContext* ctx, const v1::CloseRequest* rq, v1::CloseResponse* rs) override {
        return Guard(ctx, [&] {
            // Read before the close, because afterwards the handle is unknown and its session can
            // no longer be looked up.
            const std::optional<host::SessionInfo> info = host_.Session(rq->session());
            const ViStatus st = host_.Close(rq->session());
            FillStatus(rs->mutable_status(), st);
            // Handles of one session share it, so giving one back ends the session only if it was
            // the last. With two handles the first close reports false and the second true.
            rs->set_closed(info && info->handles == 1);
            return grpc::Status::OK;
        });
    }

    grpc::Status ListSessions(grpc::ServerContext* ctx, const v1::ListSessionsRequest*,
                              v1::ListSessionsResponse* rs) override {
        // Reports the host's list as it was at one moment. calls and handles may have changed by
        // the time the client reads them, and open_status repeats the outcome of the original
        // open.
        return Guard(ctx, [&] {
            for (const host::SessionInfo& s : host_.Sessions()) {
                v1::SessionInfo* out = rs->add_sessions();
                out->set_name(s.name);
                out->set_resource(s.resource);
                out->set_handles(static_cast<std::uint32_t>(s.handles));
                out->set_calls(s.calls);
                FillStatus(out->mutable_open_status(), s.openStatus);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status ListResources(grpc::ServerContext* ctx, const v1::ListResourcesRequest*,
                               v1::ListResourcesResponse* rs) override {
        return Guard(ctx, [&] {
            // Serves as a work list: add takes out each module it has reported, so what is left
            // afterwards has not been named yet.
            std::vector<host::ModuleInfo> modules = host_.Modules();
            // Adds one resource to the response, with its sessions and queue if the host serves
            // that module. A module without a match is still listed, with no sessions, nothing
            // queued and not running.
            auto add = [&](const std::string& resource, const std::string& description, bool simulated) {
                v1::ResourceInfo* out = rs->add_resources();
                out->set_resource(resource);
                out->set_description(description);
                out->set_simulated(simulated);
                for (auto it = modules.begin(); it != modules.end(); ++it) {
                    // Compared by key, so a module opened under another spelling is joined to its
                    // entry instead of being listed twice.
                    if (!SameModule(it->resource, resource)) continue;
                    for (const std::string& s : it->sessions) out->add_sessions(s);
                    out->set_queued(static_cast<std::uint32_t>(it->queued));
                    out->set_running(it->running);
                    // The erase invalidates the iterator, so the loop must be left at once; one
                    // match is all there can be to report.
                    modules.erase(it);
                    break;
                }
            };
#if !defined(VEXLO_USE_INSTALLED_VISA)
            if (options_.simulated) {
                // These slots are listed whether or not a client has opened them, so that a client
                // can find a module to open.
                for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT, sim::WRONG_VENDOR_SLOT,
                                     sim::WRONG_MODEL_SLOT, sim::NO_WAVEFORM_SLOT}) {
                    const std::string resource = "PXI0::CHASSIS1::SLOT" + std::to_string(slot) + "::INSTR";
                    sim::Module* m = sim::Chassis::Default().FindResource(resource.c_str());
                    // A slot where no module is found keeps its place in the list with an empty
                    // description.
                    add(resource, m != nullptr ? m->Config().description : std::string(), true);
                }
            }
#endif
            // Modules the host serves that the list above does not name (a real VISA's, or other spellings).
            const std::vector<host::ModuleInfo> rest = modules;
            for (const host::ModuleInfo& m : rest) {
                // add searches and shortens modules, so the loop runs over a copy. Setting modules
                // to this one entry makes add find exactly it and report its sessions.
                modules = {m};
                add(m.resource, "", false);
            }
            return grpc::Status::OK;
        });
    }

    // ---- Exports with arrays, files and long calls ------------------------------------------------------------

    grpc::Status WaveformSetData(grpc::ServerContext* ctx, const v1::WaveformSetDataRequest* rq,
                                 v1::WaveformSetDataResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            const ViUInt32 count = rq->count();
            // Fewer than were sent is allowed: with 1000 samples and a count of 10 the driver gets
            // the count 10. More is refused, because the driver would read past the end of the
            // array. Both sides are widened to 64 bits so that neither conversion can change the
            // comparison.
            if (static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(rq->data().size())) {
                throw BadRequest("count " + std::to_string(count) + " is more than the " +
                                 std::to_string(rq->data().size()) + " samples sent");
            }
            // With no samples the check above leaves only a count of 0. The driver is still
            // called, with a null pointer, so its own answer to an empty waveform reaches the
            // client.
            const ViReal64* data = rq->data().empty() ? nullptr : rq->data().data();
            // The same pattern serves the exports below: the CallInfo holds the name, the channel
            // (0 if the call concerns none), whether the call changes the module, and the field
            // Call fills in. The list after it holds the arguments an explanation may quote.
            return Call(ctx, rq->session(), rs, {"Vexlo_WaveformSetData", channel, true, {}},
                        {{"channel", channel}, {"count", count}},
                        [&](ModuleSession* s) { return Vexlo_WaveformSetData(s, channel, count, data); });
        });
    }

    grpc::Status WaveformCreateFromFile(grpc::ServerContext* ctx, const v1::WaveformCreateFromFileRequest* rq,
                                        v1::WaveformCreateFromFileResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            const ViUInt32 count = rq->count();
            // Made before the call is queued and kept until this body ends, so the file exists for
            // as long as the call waits and runs.
            const UploadedFile file(rq->contents());
            // The client's file name goes only into the explanation, where it means something to
            // the client; the driver is given the path of the server's own copy.
            return Call(ctx, rq->session(), rs, {"Vexlo_WaveformCreateFromFile", channel, true, {}},
                        {{"channel", channel}, {"fileName", rq->file_name().c_str()}, {"count", count}},
                        [&](ModuleSession* s) {
                            return Vexlo_WaveformCreateFromFile(s, channel, file.Path().c_str(), count);
                        });
        });
    }

    grpc::Status WriteCalCoefficients(grpc::ServerContext* ctx, const v1::WriteCalCoefficientsRequest* rq,
                                      v1::WriteCalCoefficientsResponse* rs) override {
        return Guard(ctx, [&] {
            // All four sets are checked before anything is queued, so one of the wrong length
            // refuses the call before any coefficient is written. The arrays are not const because
            // their contents are read again after the export.
            auto vGain = Coefficients(rq->v_gain(), "vGain");
            auto vOffset = Coefficients(rq->v_offset(), "vOffset");
            auto iGain = Coefficients(rq->i_gain(), "iGain");
            auto iOffset = Coefficients(rq->i_offset(), "iOffset");
            return Call(ctx, rq->session(), rs, {"Vexlo_WriteCalCoefficients", 0, true, {}}, {},
                        [&](ModuleSession* s) {
                            const ViStatus st =
                                Vexlo_WriteCalCoefficients(s, vGain.data(), vOffset.data(), iGain.data(), iOffset.data());
                            // Sent back as the arrays stand after the call, also when it failed,
                            // so the status must be read along with them.
                            for (double v : vGain) rs->add_v_gain(v);
                            for (double v : vOffset) rs->add_v_offset(v);
                            for (double v : iGain) rs->add_i_gain(v);
                            for (double v : iOffset) rs->add_i_offset(v);
                            return st;
                        });
        });
    }

    grpc::Status WriteFpgaBits(grpc::ServerContext* ctx, const v1::WriteFpgaBitsRequest* rq,
                               grpc::ServerWriter<v1::WriteFpgaBitsResponse>* writer) override {
        return Guard(ctx, [&] {
            // Holds the image for the whole call; the driver reads it from this path while the
            // call runs.
            const UploadedFile file(rq->image());
            // Estimated once from the size of the image and repeated in each progress message, so
            // the client can show a share of the whole: 30 s elapsed of 120 s expected is a
            // quarter.
            const double expected = cli::FpgaUpdateSeconds(rq->image().size());
            // Call writes the driver's status into this message while the progress messages go out
            // as separate ones. It is sent last and is the only one with done set, which is how a
            // client tells the end.
            v1::WriteFpgaBitsResponse last;
            last.set_done(true);
            const grpc::Status st = Call(
                ctx, rq->session(), &last, {"Vexlo_WriteFpgaBits", 0, true, {}}, {{"path", rq->path().c_str()}},
                [&](ModuleSession* s) { return Vexlo_WriteFpgaBits(s, file.Path().c_str()); },
                [&](double elapsed) {
                    // A failed Write is ignored on purpose: the client may have gone, but the
                    // export has started and this callback has no way to stop it, so the update
                    // goes on to its end.
                    v1::WriteFpgaBitsResponse p;
                    p.mutable_progress()->set_elapsed_seconds(elapsed);
                    p.mutable_progress()->set_expected_seconds(expected);
                    static_cast<void>(writer->Write(p));
                });
            // The call never started, so there is no final message and the stream ends with the
            // gRPC error.
            if (!st.ok()) return st;
            // Set again here because the final message is separate from the progress messages and
            // would otherwise lack the estimate.
            last.mutable_progress()->set_expected_seconds(expected);
            static_cast<void>(writer->Write(last));
            return grpc::Status::OK;
        });
    }

    grpc::Status PerformExtendedSelfTest(grpc::ServerContext* ctx, const v1::PerformExtendedSelfTestRequest* rq,
                                         grpc::ServerWriter<v1::PerformExtendedSelfTestResponse>* writer) override {
        return Guard(ctx, [&] {
            // The memory pass dominates: 8,388,608 words written and read back, at about a microsecond each on
            // the simulated module.
            const double expected = cli::ExtendedSelfTestSeconds(1e-6);
            v1::PerformExtendedSelfTestResponse last;
            last.set_done(true);
            const grpc::Status st = Call(
                ctx, rq->session(), &last, {"Vexlo_PerformExtendedSelfTest", 0, true, {}}, {},
                [&](ModuleSession* s) {
                    // Starts as failed, so an export that returns early without setting a result
                    // does not look like a passed test.
                    ViInt16 result = VEXLO_SELFTEST_FAILED;
                    const ViStatus status = Vexlo_PerformExtendedSelfTest(s, &result);
                    // Written into the message the client gets at the end; the lambda runs before
                    // Call returns, so the result is in place when it is sent.
                    last.set_result(result);
                    return status;
                },
                [&](double elapsed) {
                    v1::PerformExtendedSelfTestResponse p;
                    // Shaped like the progress of the FPGA update: done stays false, and a client
                    // that no longer listens does not stop the test.
                    p.mutable_progress()->set_elapsed_seconds(elapsed);
                    p.mutable_progress()->set_expected_seconds(expected);
                    static_cast<void>(writer->Write(p));
                });
            // As in WriteFpgaBits, a test that was not started gives an error and no final
            // message.
            if (!st.ok()) return st;
            static_cast<void>(writer->Write(last));
            return grpc::Status::OK;
        });
    }

    // ---- Streams -------------------------------------------------------------------------------------------------

    grpc::Status Watch(grpc::ServerContext* ctx, const v1::WatchRequest* rq,
                       grpc::ServerWriter<v1::Event>* writer) override {
        return Guard(ctx, [&] {
            // These three must stay above sub. Locals are destroyed in reverse order, so the
            // subscription goes first, while the mutex, condition and queue its callback uses
            // still exist.
            std::mutex mutex;
            std::condition_variable wake;
            std::deque<v1::Event> queue;
            const std::string only = rq->resource();
            // The callback only converts and queues; the loop below does the writing. A client
            // that reads slowly therefore holds up this stream's thread and not the one that
            // publishes the event.
            host::Subscription sub = host_.Subscribe([&](const host::Event& e) {
                // An event without a resource concerns no single module and reaches every watcher,
                // even one that asked for a single module. An empty filter lets everything
                // through.
                if (!only.empty() && !e.resource.empty() && !SameModule(only, e.resource)) return;
                v1::Event out;
                out.set_sequence(e.sequence);
                out.set_kind(KindOf(e.kind));
                out.set_session(e.session);
                out.set_resource(e.resource);
                out.set_export_name(e.exportName);
                out.set_channel(e.channel);
                // Carries the code and its meaning without an explanation, which would need the
                // module's session.
                FillStatus(out.mutable_status(), e.status);
                {
                    std::lock_guard lock(mutex);
                    queue.push_back(std::move(out));
                }
                wake.notify_one();
            });
            for (;;) {
                std::deque<v1::Event> batch;
                {
                    std::unique_lock lock(mutex);
                    // Returns at once if something is queued, otherwise after an event or 100 ms.
                    // The limit is needed because neither a cancelled client nor Stop signals this
                    // condition.
                    wake.wait_for(lock, STREAM_POLL, [&] { return !queue.empty(); });
                    // Takes everything in one step and leaves an empty queue, so the lock is free
                    // again before the writes, which may block.
                    batch.swap(queue);
                }
                for (const v1::Event& e : batch) {
                    if (!writer->Write(e)) return grpc::Status::OK;  // the client has gone
                    // The last event a watcher gets; the stream then ends as a success, since the
                    // client has been told why.
                    if (e.kind() == v1::Event::SERVER_STOPPING) return grpc::Status::OK;
                }
                if (ctx->IsCancelled()) return grpc::Status::OK;
                // Looked at after the batch is written, so events already taken are still
                // delivered. It ends the stream when the server stops and no stopping event has
                // come through.
                if (stopping_) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping");
            }
        });
    }

    grpc::Status Scope(grpc::ServerContext* ctx, const v1::ScopeRequest* rq,
                       grpc::ServerWriter<v1::ScopeFrame>* writer) override {
        return Guard(ctx, [&]() -> grpc::Status {
#if defined(VEXLO_USE_INSTALLED_VISA)
            // The request and the writer are unused in this build; the casts keep the compiler
            // from warning about it.
            static_cast<void>(rq);
            static_cast<void>(writer);
            throw Refused(grpc::StatusCode::UNIMPLEMENTED,
                          "the scope shows the simulated module's outputs; this server drives an installed VISA");
#else
            if (!options_.simulated) {
                throw Refused(grpc::StatusCode::UNIMPLEMENTED,
                              "the scope shows the simulated module's outputs; a real module's cannot be seen "
                              "through the driver");
            }
            // Called for its refusals alone, so that a wrong resource fails before the first frame
            // is queued. The module is looked up again for each frame, on its own queue.
            static_cast<void>(SimModule(rq->resource()));
            std::vector<ViUInt16> channels;
            for (std::uint32_t c : rq->channels()) {
                // Channels are numbered from 1, so 0 is refused as well as 17. The order asked for
                // is kept, and a channel named twice is passed on twice.
                if (c < 1 || c > VEXLO_CHANNEL_COUNT) throw BadRequest("scope channel " + std::to_string(c) + " is not 1 to 16");
                channels.push_back(static_cast<ViUInt16>(c));
            }
            // No channels named means all 16, in ascending order.
            if (channels.empty()) {
                for (ViUInt16 c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) channels.push_back(c);
            }
            // 0 is also what an unset field gives, so it stands for the default of 1000 samples
            // per channel.
            const std::uint32_t samples = rq->samples() > 0 ? rq->samples() : 1000;
            if (samples > MAX_SCOPE_SAMPLES) throw BadRequest("samples is more than 100,000 per channel");
            // A given step decides the length: 1000 samples at 0.000002 s make 0.002 s, and any
            // duration sent is ignored. Without a step the duration counts, and without either the
            // frame is 3 ms long. Zero and negative values are taken as not given, so the result
            // is above zero.
            const double duration = rq->step_seconds() > 0 ? rq->step_seconds() * samples
                                    : rq->duration_seconds() > 0 ? rq->duration_seconds() : 0.003;
            // Applies to the length from either source, so a small step with many samples is
            // caught too: 100,000 samples at 0.001 s would be 100 s. Infinity is refused as well.
            if (!(duration <= MAX_SCOPE_DURATION)) throw BadRequest("a frame is more than 1 s long");
            // Without a given step the length is shared among the samples: the default 0.003 s
            // over 1000 samples gives 3 microseconds.
            const double step = rq->step_seconds() > 0 ? rq->step_seconds() : duration / samples;
            const cli::ScopeOrigin origin = rq->from_now() ? cli::ScopeOrigin::Now : cli::ScopeOrigin::LastTrigger;
            // An interval that is unset, zero or negative becomes 0.05 s, which keeps one stream
            // below about 20 frames a second.
            const double interval = std::max(rq->interval_seconds(), MIN_SCOPE_INTERVAL);
            const std::string resource = rq->resource();
            // 0 frames means no limit; the stream then ends only through cancellation, a stopping
            // server, a failed write or a refusal.
            for (std::uint32_t frame = 0; rq->frames() == 0 || frame < rq->frames(); ++frame) {
                if (frame > 0) {
                    std::unique_lock lock(streamMutex_);
                    // The first frame is sent without waiting. The pause runs from the end of one
                    // frame to the start of the next, so rendering and sending time come on top of
                    // the interval. Stop cuts it short, while a cancelled client is noticed only
                    // when it is over.
                    streamWake_.wait_for(lock, std::chrono::duration<double>(interval), [this] { return stopping_.load(); });
                }
                if (ctx->IsCancelled()) return grpc::Status::OK;
                if (stopping_) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping");
                v1::ScopeFrame out;
                // Marked as changing nothing. Each frame is queued as a call of its own, so calls
                // from other clients can run between two frames of a long stream.
                host::CallInfo info{"scope", 0, false, StillWanted(ctx)};
                const host::Outcome o = host_.RunOnModule(resource, info, [&] {
                    // Rendered on the module's queue, so no queued call alters the module half-way
                    // through and all traces of a frame show the same state.
                    const cli::Capture capture = cli::RenderOutputs(SimModule(resource), channels, samples, step, origin);
                    out.set_start(capture.start);
                    out.set_step(capture.step);
                    out.set_trigger_at_start(capture.triggerAtStart);
                    for (const cli::ChannelTrace& t : capture.channels) {
                        v1::ScopeTrace* trace = out.add_traces();
                        trace->set_channel(t.channel);
                        trace->set_current(t.current);
                        trace->set_connected(t.connected);
                        trace->set_description(t.description);
                        // Appends the whole trace at once; a frame may carry up to 100,000 values
                        // per channel.
                        trace->mutable_values()->Add(t.values.begin(), t.values.end());
                    }
                    return VI_SUCCESS;
                });
                // Ends the whole stream, not only this frame: the client has cancelled or its
                // deadline has passed.
                if (!o.ran) return NotStarted(ctx);
                if (!writer->Write(out)) return grpc::Status::OK;
            }
            return grpc::Status::OK;
#endif
        });
    }

    // ---- Debugging aids --------------------------------------------------------------------------------------

    grpc::Status ReadRegister(grpc::ServerContext* ctx, const v1::RegisterRequest* rq,
                              v1::RegisterResponse* rs) override {
        // Reading and writing share one body, so the permission and the range checks cannot differ
        // between them.
        return Register(ctx, rq, rs, false);
    }
    grpc::Status WriteRegister(grpc::ServerContext* ctx, const v1::RegisterRequest* rq,
                               v1::RegisterResponse* rs) override {
        return Register(ctx, rq, rs, true);
    }

    grpc::Status Register(grpc::ServerContext* ctx, const v1::RegisterRequest* rq, v1::RegisterResponse* rs,
                          bool write) {
        return Guard(ctx, [&] {
            // Asked after the token and before the arguments, so that without the option nothing
            // reaches the module's registers, for reading or writing.
            if (!options_.allowRegisterAccess) {
                throw Refused(grpc::StatusCode::PERMISSION_DENIED,
                              "register access is off: start the server with --allow-register-access");
            }
            // The space and offset are checked for size only. Whether they name a register is for
            // VISA to say, and its answer comes back as the status.
            const auto space = Fit<ViUInt16>(rq->space(), "space");
            const ViBusAddress offset = Fit<ViBusAddress>(rq->offset(), "offset");
            const ViUInt32 value = rq->value();
            // The call is recorded under the name of the VISA function, and as a change only when
            // writing. No arguments are listed, so an explanation cannot quote the offset.
            return Call(ctx, rq->session(), rs, {write ? "viOut32" : "viIn32", 0, write, {}}, {},
                        [&](ModuleSession* s) {
                            ViSession instrument = 0;
                            // The register functions need the VISA session behind the driver's
                            // session. If the driver does not hand it over, its status is returned
                            // and no register is touched.
                            if (ViStatus st = Vexlo_QueryVisaInstrHandler(s, &instrument); st != VI_SUCCESS) return st;
                            // A write leaves the value in the response at 0; only the status tells
                            // whether it worked.
                            if (write) return viOut32(instrument, space, offset, value);
                            ViUInt32 read = 0;
                            const ViStatus st = viIn32(instrument, space, offset, &read);
                            // Set even when the read failed, and then 0 unless viIn32 stored
                            // something, so a 0 counts only with a successful status.
                            rs->set_value(read);
                            return st;
                        });
        });
    }

    // ---- The simulated module ------------------------------------------------------------------------------

    grpc::Status Simulated(grpc::ServerContext* ctx, const std::string& resource, const char* what, bool changes,
                           v1::SimResponse* rs, cli::SimControl control, const cli::FaultSpec* fault = nullptr) {
        // Common body of the five simulation RPCs. They name a resource instead of a session, so a
        // client needs no open session to switch a fault or cycle the power, yet the work still
        // takes its turn in the module's queue.
        return Guard(ctx, [&]() -> grpc::Status {
#if defined(VEXLO_USE_INSTALLED_VISA)
            static_cast<void>(resource);
            static_cast<void>(what);
            static_cast<void>(changes);
            static_cast<void>(rs);
            static_cast<void>(control);
            static_cast<void>(fault);
            throw Refused(grpc::StatusCode::FAILED_PRECONDITION, "this server drives an installed VISA, not the simulated module");
#else
            static_cast<void>(SimModule(resource));  // refused before anything is queued
            // Carries the name for the host's records and whether the module is changed.
            // StillWanted is given here directly because this path does not go through Call.
            const host::Outcome o = host_.RunOnModule(resource, {what, 0, changes, StillWanted(ctx)}, [&] {
                // Looked up again on the module's strand, where every use of it runs.
                sim::Module& module = SimModule(resource);
                sim::Chassis& chassis = sim::Chassis::Default();
                const cli::SimReport r = cli::ControlSimulated(chassis, module, control, fault);
                chassis.Touch(module);
                rs->set_initialised(r.initialised);
                // Left unset when the module has no state directory, which lets a client tell that
                // apart from an empty path.
                if (r.stateDirectory) rs->set_state_directory(*r.stateDirectory);
                rs->set_slot(r.slot);
                rs->set_description(r.description);
                for (const cli::FaultLine& f : r.faults) {
                    // Each fault goes out twice: as a line of text, and below as an entry with its
                    // kind, for clients that must tell the kinds apart.
                    rs->add_faults(f.detail);
                    v1::SimFault* out = rs->add_fault_list();
                    out->set_kind(f.kind);
                    out->set_detail(f.detail);
                }
                for (const std::string& v : module.Violations()) rs->add_violations(v);
                // Cleared only after they were copied, so each violation is reported once.
                // Whichever simulation call comes first collects them, even one that only shows
                // the faults.
                module.ClearViolations();
                return VI_SUCCESS;
            });
            if (!o.ran) return NotStarted(ctx);
            return grpc::Status::OK;
#endif
        });
    }

    grpc::Status SimPowerCycle(grpc::ServerContext* ctx, const v1::SimRequest* rq, v1::SimResponse* rs) override {
        return Simulated(ctx, rq->resource(), "sim power-cycle", true, rs, cli::SimControl::PowerCycle);
    }

    grpc::Status SimFactoryFlash(grpc::ServerContext* ctx, const v1::SimRequest* rq, v1::SimResponse* rs) override {
        return Simulated(ctx, rq->resource(), "sim factory-flash", true, rs, cli::SimControl::FactoryFlash);
    }

    grpc::Status SimFaults(grpc::ServerContext* ctx, const v1::SimRequest* rq, v1::SimResponse* rs) override {
        // Passed on as a call that changes nothing, unlike the other four.
        return Simulated(ctx, rq->resource(), "sim faults", false, rs, cli::SimControl::Show);
    }

    grpc::Status SimClearFaults(grpc::ServerContext* ctx, const v1::SimRequest* rq, v1::SimResponse* rs) override {
        return Simulated(ctx, rq->resource(), "sim fault clear", true, rs, cli::SimControl::ClearFaults);
    }

    grpc::Status SimSetFault(grpc::ServerContext* ctx, const v1::SimFaultRequest* rq, v1::SimResponse* rs) override {
        cli::FaultSpec fault;
        fault.kind = rq->kind();
        // Empty text fields and a zero status count as not given and get defaults here, so the
        // checks below see complete values: the data flash, any operation and a bus error.
        fault.flash = rq->flash().empty() ? "data" : rq->flash();
        fault.channel = rq->channel();
        fault.value = rq->value();
        fault.address = rq->address();
        fault.bit = rq->bit();
        fault.level = rq->level();
        // 0 is a register offset like any other, so matching every register needs a flag of its
        // own and cannot be asked for with 0.
        if (!rq->any_register()) fault.offset = rq->register_offset();
        fault.op = rq->op().empty() ? "any" : rq->op();
        fault.status = rq->status() != 0 ? rq->status() : VI_ERROR_BERR;
        fault.once = rq->once();
        const std::string why = BadFault(fault);
        // Thrown inside Guard rather than returned directly, so that the token is checked first
        // and the refusal is logged like the others.
        if (!why.empty()) return Guard(ctx, [&]() -> grpc::Status { throw BadRequest(why); });
        // fault is a local whose address is passed on; it lasts until Simulated returns, after the
        // control has run or been given up.
        return Simulated(ctx, rq->resource(), "sim fault set", true, rs, cli::SimControl::SetFault, &fault);
    }

    // Why a fault cannot be set as asked, or "".
    static std::string BadFault(const cli::FaultSpec& f) {
        // The kind is checked first, as the rules after it depend on it. The first rule broken
        // decides the message, and an empty text means that the fault can be set.
        if (std::find_if(std::begin(cli::FAULT_KINDS), std::end(cli::FAULT_KINDS),
                         [&](const char* k) { return f.kind == k; }) == std::end(cli::FAULT_KINDS)) {
            std::string kinds;
            // Builds the list for the message from the same table the check uses, so the two
            // cannot drift apart.
            for (const char* k : cli::FAULT_KINDS) kinds += std::string(kinds.empty() ? "" : ", ") + k;
            return "no fault kind '" + f.kind + "' (" + kinds + ")";
        }
        // The channel matters to this kind only; for other kinds it is not looked at and may be
        // left at 0.
        if (f.kind == "channel-error" && (f.channel < 1 || f.channel > VEXLO_CHANNEL_COUNT)) {
            return "channel-error needs channel 1 to 16";
        }
        if ((f.kind == "memory-flip" || f.kind == "memory-stuck") && f.bit > MAX_DATA_BIT) {
            return f.kind + " needs bit 0 to 63";
        }
        if (f.kind == "memory-stuck" && f.level > 1) return "memory-stuck needs level 0 or 1";
        // Checked for every kind, also those without a use for it. SimSetFault has replaced empty
        // fields by valid defaults, so only a wrong word the client really sent is refused here
        // and in the next rule.
        if (f.flash != "data" && f.flash != "fpga") return "flash '" + f.flash + "': data or fpga";
        if (f.op != "any" && f.op != "read" && f.op != "write") return "op '" + f.op + "': any, read or write";
        return {};
    }

    // ---- Exports with scalar arguments and outputs ------------------------------------------------------------

    grpc::Status QueryVisaInstrHandler(grpc::ServerContext* ctx, const v1::QueryVisaInstrHandlerRequest* rq, v1::QueryVisaInstrHandlerResponse* rs) override {
        // The exports from here on share one shape. Arguments are converted first, so a value that
        // does not fit is refused without being queued. Outputs start at zero and are copied into
        // the response whatever the status, so after a failure they hold zeros or whatever the
        // driver wrote.
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryVisaInstrHandler", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            ViSession instrument = 0;
                            const ViStatus st = Vexlo_QueryVisaInstrHandler(s, &instrument);
                            // A session number of the server's own VISA library; it means nothing
                            // to a VISA library in the client's process.
                            rs->set_instrument(instrument);
                            return st;
                        });
        });
    }

    grpc::Status QuerySlotNumber(grpc::ServerContext* ctx, const v1::QuerySlotNumberRequest* rq, v1::QuerySlotNumberResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QuerySlotNumber", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // The export writes through a pointer to this exact type, so the local
                            // has the driver's 16 bits and is widened only when it goes into the
                            // response.
                            ViInt16 slotNumber = 0;
                            const ViStatus st = Vexlo_QuerySlotNumber(s, &slotNumber);
                            rs->set_slot_number(slotNumber);
                            return st;
                        });
        });
    }

    grpc::Status QuerySerialNumber(grpc::ServerContext* ctx, const v1::QuerySerialNumberRequest* rq, v1::QuerySerialNumberResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QuerySerialNumber", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // The size comes from the driver's header, which sets how much the
                            // export may write. The zeros make Terminated find an end even if the
                            // call fails early.
                            ViChar serialNumber[VEXLO_SERIAL_NUMBER_SIZE] = {};
                            const ViStatus st = Vexlo_QuerySerialNumber(s, serialNumber);
                            rs->set_serial_number(Terminated(serialNumber));
                            return st;
                        });
        });
    }

    grpc::Status QueryBoardRevision(grpc::ServerContext* ctx, const v1::QueryBoardRevisionRequest* rq, v1::QueryBoardRevisionResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryBoardRevision", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // The same scheme as for the serial number, with the size for revision
                            // texts.
                            ViChar boardRevision[VEXLO_REVISION_SIZE] = {};
                            const ViStatus st = Vexlo_QueryBoardRevision(s, boardRevision);
                            rs->set_board_revision(Terminated(boardRevision));
                            return st;
                        });
        });
    }

    grpc::Status QueryCalibrationDate(grpc::ServerContext* ctx, const v1::QueryCalibrationDateRequest* rq, v1::QueryCalibrationDateResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryCalibrationDate", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            ViChar calibrationDate[VEXLO_REVISION_SIZE] = {};
                            const ViStatus st = Vexlo_QueryCalibrationDate(s, calibrationDate);
                            rs->set_calibration_date(Terminated(calibrationDate));
                            return st;
                        });
        });
    }

    grpc::Status QueryFPGARevision(grpc::ServerContext* ctx, const v1::QueryFPGARevisionRequest* rq, v1::QueryFPGARevisionResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryFPGARevision", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // Read from the module on each request and not remembered here, so a
                            // revision changed by WriteFpgaBits is not hidden by an older answer.
                            ViChar fpgaRevision[VEXLO_REVISION_SIZE] = {};
                            const ViStatus st = Vexlo_QueryFPGARevision(s, fpgaRevision);
                            rs->set_fpga_revision(Terminated(fpgaRevision));
                            return st;
                        });
        });
    }

    grpc::Status QueryDriverRevision(grpc::ServerContext* ctx, const v1::QueryDriverRevisionRequest* rq, v1::QueryDriverRevisionResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryDriverRevision", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // Needs an open session like the other queries, since the export takes
                            // one.
                            ViChar driverRevision[VEXLO_REVISION_SIZE] = {};
                            const ViStatus st = Vexlo_QueryDriverRevision(s, driverRevision);
                            rs->set_driver_revision(Terminated(driverRevision));
                            return st;
                        });
        });
    }

    grpc::Status QueryModuleStatus(grpc::ServerContext* ctx, const v1::QueryModuleStatusRequest* rq, v1::QueryModuleStatusResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryModuleStatus", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // Two different things: status is the word the module reports about
                            // itself, st says whether the query worked. The first goes out as
                            // status_word, the second in the response's status.
                            ViUInt32 status = 0;
                            const ViStatus st = Vexlo_QueryModuleStatus(s, &status);
                            rs->set_status_word(status);
                            return st;
                        });
        });
    }

    grpc::Status QueryChannelStatus(grpc::ServerContext* ctx, const v1::QueryChannelStatusRequest* rq, v1::QueryChannelStatusResponse* rs) override {
        return Guard(ctx, [&] {
            // This export takes a signed channel, unlike the others here, so the limit is 32767:
            // 40000 is refused at this point, whereas ConfigOutputFunction would pass it to the
            // driver.
            const auto channel = Fit<ViInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryChannelStatus", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            ViInt32 status = 0;
                            const ViStatus st = Vexlo_QueryChannelStatus(s, channel, &status);
                            rs->set_status_word(status);
                            return st;
                        });
        });
    }

    grpc::Status ConfigBoardInformation(grpc::ServerContext* ctx, const v1::ConfigBoardInformationRequest* rq, v1::ConfigBoardInformationResponse* rs) override {
        return Guard(ctx, [&] {
            // Checked copies that live until this body ends. The argument list and the export both
            // use pointers into them, so they must not be temporaries.
            const std::string serialNumber = Text(rq->serial_number(), "serialNumber");
            const std::string boardRevision = Text(rq->board_revision(), "boardRevision");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigBoardInformation", 0, true, {}}, {{"serialNumber", serialNumber.c_str()}, {"boardRevision", boardRevision.c_str()}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigBoardInformation(s, serialNumber.c_str(), boardRevision.c_str());
                            return st;
                        });
        });
    }

    grpc::Status ConfigCalibrationDate(grpc::ServerContext* ctx, const v1::ConfigCalibrationDateRequest* rq, v1::ConfigCalibrationDateResponse* rs) override {
        return Guard(ctx, [&] {
            // Only a zero byte is refused here. The form of the date is not looked at; the driver
            // gets the text as the client wrote it.
            const std::string calibrationDate = Text(rq->calibration_date(), "calibrationDate");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigCalibrationDate", 0, true, {}}, {{"calibrationDate", calibrationDate.c_str()}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigCalibrationDate(s, calibrationDate.c_str());
                            return st;
                        });
        });
    }

    grpc::Status ConfigOutputFunction(grpc::ServerContext* ctx, const v1::ConfigOutputFunctionRequest* rq, v1::ConfigOutputFunctionResponse* rs) override {
        return Guard(ctx, [&] {
            // Fit looks at the type, not the meaning. 70000 is answered with INVALID_ARGUMENT,
            // while 17 fits and goes to the driver, whose refusal comes back as a status with an
            // explanation.
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            const auto function = Fit<ViUInt16>(rq->function(), "function");
            const auto outputMode = Fit<ViUInt16>(rq->output_mode(), "outputMode");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigOutputFunction", channel, true, {}}, {{"channel", channel}, {"function", function}, {"outputMode", outputMode}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigOutputFunction(s, channel, function, outputMode);
                            return st;
                        });
        });
    }

    grpc::Status QueryOutputFunction(grpc::ServerContext* ctx, const v1::QueryOutputFunctionRequest* rq, v1::QueryOutputFunctionResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryOutputFunction", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            // Both outputs come from one call, so function and mode belong
                            // together; two separate queries could have a change from another
                            // client between them.
                            ViUInt16 function = 0;
                            ViUInt16 outputMode = 0;
                            const ViStatus st = Vexlo_QueryOutputFunction(s, channel, &function, &outputMode);
                            rs->set_function(function);
                            rs->set_output_mode(outputMode);
                            return st;
                        });
        });
    }

    grpc::Status SingleChOutputConnect(grpc::ServerContext* ctx, const v1::SingleChOutputConnectRequest* rq, v1::SingleChOutputConnectResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            // Passed on as a number and not reduced to on or off, so a value the driver does not
            // know is refused by the driver.
            const auto state = Fit<ViUInt16>(rq->state(), "state");
            return Call(ctx, rq->session(), rs, {"Vexlo_SingleChOutputConnect", channel, true, {}}, {{"channel", channel}, {"state", state}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_SingleChOutputConnect(s, channel, state);
                            return st;
                        });
        });
    }

    grpc::Status QuerySingleChOutputConnect(grpc::ServerContext* ctx, const v1::QuerySingleChOutputConnectRequest* rq, v1::QuerySingleChOutputConnectResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QuerySingleChOutputConnect", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            // Starts as 0 and is sent also after a failed query, so a client must
                            // not take it for the channel's state before looking at the status.
                            ViUInt16 state = 0;
                            const ViStatus st = Vexlo_QuerySingleChOutputConnect(s, channel, &state);
                            rs->set_state(state);
                            return st;
                        });
        });
    }

    grpc::Status MultiChOutputConnect(grpc::ServerContext* ctx, const v1::MultiChOutputConnectRequest* rq, v1::MultiChOutputConnectResponse* rs) override {
        return Guard(ctx, [&] {
            // All 16 states must be sent, as the export has no way to leave a channel as it is.
            // They are not in the argument list below, so an explanation cannot quote a single
            // state.
            const auto states = Array<16>(rq->states(), "states");
            return Call(ctx, rq->session(), rs, {"Vexlo_MultiChOutputConnect", 0, true, {}}, {},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_MultiChOutputConnect(s, states.data());
                            return st;
                        });
        });
    }

    grpc::Status QueryMultiChOutputConnect(grpc::ServerContext* ctx, const v1::QueryMultiChOutputConnectRequest* rq, v1::QueryMultiChOutputConnectResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryMultiChOutputConnect", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            std::array<ViUInt16, 16> states{};
                            const ViStatus st = Vexlo_QueryMultiChOutputConnect(s, states.data());
                            // The response has 16 entries in the driver's order, also after a
                            // failure, so a client may index it without checking its length.
                            for (ViUInt16 v : states) rs->add_states(v);
                            return st;
                        });
        });
    }

    grpc::Status ConfigureDcAmplitude(grpc::ServerContext* ctx, const v1::ConfigureDcAmplitudeRequest* rq, v1::ConfigureDcAmplitudeResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            // A double needs no fitting and goes on unchanged, infinities and NaN included; the
            // valid range is the driver's to decide.
            const ViReal64 level = rq->level();
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigureDcAmplitude", channel, true, {}}, {{"channel", channel}, {"level", level}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigureDcAmplitude(s, channel, level);
                            return st;
                        });
        });
    }

    grpc::Status QueryDcAmplitude(grpc::ServerContext* ctx, const v1::QueryDcAmplitudeRequest* rq, v1::QueryDcAmplitudeResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryDcAmplitude", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            // Sent as the double the driver returns, without rounding, so it may
                            // differ slightly from a decimal value that was set.
                            ViReal64 level = 0;
                            const ViStatus st = Vexlo_QueryDcAmplitude(s, channel, &level);
                            rs->set_level(level);
                            return st;
                        });
        });
    }

    grpc::Status WaveformDelete(grpc::ServerContext* ctx, const v1::WaveformDeleteRequest* rq, v1::WaveformDeleteResponse* rs) override {
        return Guard(ctx, [&] {
            // The channel goes into the CallInfo as well as the argument list: the first tells the
            // host which channel the change concerns, the second lets an explanation name it.
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_WaveformDelete", channel, true, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_WaveformDelete(s, channel);
                            return st;
                        });
        });
    }

    grpc::Status ConfigWaveformPlayback(grpc::ServerContext* ctx, const v1::ConfigWaveformPlaybackRequest* rq, v1::ConfigWaveformPlaybackResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            const auto playbackMode = Fit<ViUInt16>(rq->playback_mode(), "playbackMode");
            // Checked against 32 bits, not 16 like its neighbours, because the export takes a
            // wider count here; 70000 repeats are passed on.
            const auto repeatCount = Fit<ViUInt32>(rq->repeat_count(), "repeatCount");
            const ViReal64 samplePeriod = rq->sample_period();
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigWaveformPlayback", channel, true, {}}, {{"channel", channel}, {"playbackMode", playbackMode}, {"repeatCount", repeatCount}, {"samplePeriod", samplePeriod}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigWaveformPlayback(s, channel, playbackMode, repeatCount, samplePeriod);
                            return st;
                        });
        });
    }

    grpc::Status QueryWaveformPlayback(grpc::ServerContext* ctx, const v1::QueryWaveformPlaybackRequest* rq, v1::QueryWaveformPlaybackResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryWaveformPlayback", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            // Each local has the exact type its pointer needs. With a narrower one
                            // the driver would write beyond it.
                            ViUInt16 playbackMode = 0;
                            ViUInt32 repeatCount = 0;
                            ViReal64 samplePeriod = 0;
                            const ViStatus st = Vexlo_QueryWaveformPlayback(s, channel, &playbackMode, &repeatCount, &samplePeriod);
                            rs->set_playback_mode(playbackMode);
                            rs->set_repeat_count(repeatCount);
                            rs->set_sample_period(samplePeriod);
                            return st;
                        });
        });
    }

    grpc::Status ConfigWaveform(grpc::ServerContext* ctx, const v1::ConfigWaveformRequest* rq, v1::ConfigWaveformResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            const auto shape = Fit<ViUInt16>(rq->shape(), "shape");
            // The real-valued settings go through unchecked, and some depend on each other, so the
            // driver judges them together. They all stand in the argument list, so that an
            // explanation can name the one to blame with its value.
            const ViReal64 frequency = rq->frequency();
            const ViReal64 amplitude = rq->amplitude();
            const ViReal64 offset = rq->offset();
            const ViReal64 phase = rq->phase();
            const ViReal64 dutyCycle = rq->duty_cycle();
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigWaveform", channel, true, {}}, {{"channel", channel}, {"shape", shape}, {"frequency", frequency}, {"amplitude", amplitude}, {"offset", offset}, {"phase", phase}, {"dutyCycle", dutyCycle}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigWaveform(s, channel, shape, frequency, amplitude, offset, phase, dutyCycle);
                            return st;
                        });
        });
    }

    grpc::Status ConfigTrigSource(grpc::ServerContext* ctx, const v1::ConfigTrigSourceRequest* rq, v1::ConfigTrigSourceResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            // Source and flag are set in one call, so another client's call cannot run between the
            // two.
            const auto triggerSource = Fit<ViUInt16>(rq->trigger_source(), "triggerSource");
            const auto triggerFlag = Fit<ViUInt16>(rq->trigger_flag(), "triggerFlag");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigTrigSource", channel, true, {}}, {{"channel", channel}, {"triggerSource", triggerSource}, {"triggerFlag", triggerFlag}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigTrigSource(s, channel, triggerSource, triggerFlag);
                            return st;
                        });
        });
    }

    grpc::Status QueryTrigSource(grpc::ServerContext* ctx, const v1::QueryTrigSourceRequest* rq, v1::QueryTrigSourceResponse* rs) override {
        return Guard(ctx, [&] {
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryTrigSource", channel, false, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            // Answers with the pair ConfigTrigSource sets, both read by one
                            // export.
                            ViUInt16 triggerSource = 0;
                            ViUInt16 triggerFlag = 0;
                            const ViStatus st = Vexlo_QueryTrigSource(s, channel, &triggerSource, &triggerFlag);
                            rs->set_trigger_source(triggerSource);
                            rs->set_trigger_flag(triggerFlag);
                            return st;
                        });
        });
    }

    grpc::Status ConfigPxiTriggers(grpc::ServerContext* ctx, const v1::ConfigPxiTriggersRequest* rq, v1::ConfigPxiTriggersResponse* rs) override {
        return Guard(ctx, [&] {
            // A trigger line belongs to the module and not to a channel, so the CallInfo has
            // channel 0 and the line appears only among the arguments.
            const auto line = Fit<ViUInt16>(rq->line(), "line");
            const auto direction = Fit<ViUInt16>(rq->direction(), "direction");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigPxiTriggers", 0, true, {}}, {{"line", line}, {"direction", direction}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigPxiTriggers(s, line, direction);
                            return st;
                        });
        });
    }

    grpc::Status QueryPxiTriggers(grpc::ServerContext* ctx, const v1::QueryPxiTriggersRequest* rq, v1::QueryPxiTriggersResponse* rs) override {
        return Guard(ctx, [&] {
            // The line is both what the query is about and an argument that may be out of range,
            // so it is listed for the explanation even though nothing is changed.
            const auto line = Fit<ViUInt16>(rq->line(), "line");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryPxiTriggers", 0, false, {}}, {{"line", line}},
                        [&](ModuleSession* s) {
                            ViUInt16 direction = 0;
                            const ViStatus st = Vexlo_QueryPxiTriggers(s, line, &direction);
                            rs->set_direction(direction);
                            return st;
                        });
        });
    }

    grpc::Status ConfigSampleClockSource(grpc::ServerContext* ctx, const v1::ConfigSampleClockSourceRequest* rq, v1::ConfigSampleClockSourceResponse* rs) override {
        return Guard(ctx, [&] {
            // Names which clock is meant; source then says where it comes from. Both are bare
            // numbers here, and the driver decides which pairs it takes.
            const auto sampleClock = Fit<ViUInt16>(rq->sample_clock(), "sampleClock");
            const auto source = Fit<ViUInt16>(rq->source(), "source");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigSampleClockSource", 0, true, {}}, {{"sampleClock", sampleClock}, {"source", source}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigSampleClockSource(s, sampleClock, source);
                            return st;
                        });
        });
    }

    grpc::Status QuerySampleClockSource(grpc::ServerContext* ctx, const v1::QuerySampleClockSourceRequest* rq, v1::QuerySampleClockSourceResponse* rs) override {
        return Guard(ctx, [&] {
            const auto sampleClock = Fit<ViUInt16>(rq->sample_clock(), "sampleClock");
            return Call(ctx, rq->session(), rs, {"Vexlo_QuerySampleClockSource", 0, false, {}}, {{"sampleClock", sampleClock}},
                        [&](ModuleSession* s) {
                            // Left at 0 when the driver refuses the clock number, so 0 alone does
                            // not show a source.
                            ViUInt16 source = 0;
                            const ViStatus st = Vexlo_QuerySampleClockSource(s, sampleClock, &source);
                            rs->set_source(source);
                            return st;
                        });
        });
    }

    grpc::Status InitiateTrigger(grpc::ServerContext* ctx, const v1::InitiateTriggerRequest* rq, v1::InitiateTriggerResponse* rs) override {
        return Guard(ctx, [&] {
            // Counts as a change although no setting is sent, because it alters what the channel
            // is doing.
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_InitiateTrigger", channel, true, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_InitiateTrigger(s, channel);
                            return st;
                        });
        });
    }

    grpc::Status AbortTrigger(grpc::ServerContext* ctx, const v1::AbortTriggerRequest* rq, v1::AbortTriggerResponse* rs) override {
        return Guard(ctx, [&] {
            // Takes its turn in the module's queue like the rest. It therefore ends the channel's
            // trigger only once earlier calls are through, and cannot break into a long one such
            // as the extended self-test.
            const auto channel = Fit<ViUInt16>(rq->channel(), "channel");
            return Call(ctx, rq->session(), rs, {"Vexlo_AbortTrigger", channel, true, {}}, {{"channel", channel}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_AbortTrigger(s, channel);
                            return st;
                        });
        });
    }

    grpc::Status ForceTrigger(grpc::ServerContext* ctx, const v1::ForceTriggerRequest* rq, v1::ForceTriggerResponse* rs) override {
        return Guard(ctx, [&] {
            // One mask for the whole module instead of a channel, so the CallInfo has channel 0.
            // It has 16 bits: 65535 sets them all and 65536 is refused.
            const auto triggerMask = Fit<ViUInt16>(rq->trigger_mask(), "triggerMask");
            return Call(ctx, rq->session(), rs, {"Vexlo_ForceTrigger", 0, true, {}}, {{"triggerMask", triggerMask}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ForceTrigger(s, triggerMask);
                            return st;
                        });
        });
    }

    grpc::Status ConfigClkSource(grpc::ServerContext* ctx, const v1::ConfigClkSourceRequest* rq, v1::ConfigClkSourceResponse* rs) override {
        return Guard(ctx, [&] {
            // Applies to the module as a whole, so the change is recorded for channel 0 and can
            // matter to every client that uses this module.
            const auto clockSource = Fit<ViUInt16>(rq->clock_source(), "clockSource");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigClkSource", 0, true, {}}, {{"clockSource", clockSource}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigClkSource(s, clockSource);
                            return st;
                        });
        });
    }

    grpc::Status QuerySystemClockSource(grpc::ServerContext* ctx, const v1::QuerySystemClockSourceRequest* rq, v1::QuerySystemClockSourceResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QuerySystemClockSource", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // The number has the same meaning as the one ConfigClkSource takes, as
                            // the driver defines it; it is not translated here.
                            ViUInt16 clockSource = 0;
                            const ViStatus st = Vexlo_QuerySystemClockSource(s, &clockSource);
                            rs->set_clock_source(clockSource);
                            return st;
                        });
        });
    }

    grpc::Status ConfigFrontClkIO(grpc::ServerContext* ctx, const v1::ConfigFrontClkIORequest* rq, v1::ConfigFrontClkIOResponse* rs) override {
        return Guard(ctx, [&] {
            // One number for the state of the front clock connector, handed on without a check of
            // its meaning.
            const auto frontClkState = Fit<ViUInt16>(rq->front_clk_state(), "frontClkState");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigFrontClkIO", 0, true, {}}, {{"frontClkState", frontClkState}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigFrontClkIO(s, frontClkState);
                            return st;
                        });
        });
    }

    grpc::Status QueryFrontClkIO(grpc::ServerContext* ctx, const v1::QueryFrontClkIORequest* rq, v1::QueryFrontClkIOResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryFrontClkIO", 0, false, {}}, {},
                        [&](ModuleSession* s) {
                            // The query takes no argument besides the session, so its argument
                            // list is empty.
                            ViUInt16 frontClkState = 0;
                            const ViStatus st = Vexlo_QueryFrontClkIO(s, &frontClkState);
                            rs->set_front_clk_state(frontClkState);
                            return st;
                        });
        });
    }

    grpc::Status ConfigDigitalIODirection(grpc::ServerContext* ctx, const v1::ConfigDigitalIODirectionRequest* rq, v1::ConfigDigitalIODirectionResponse* rs) override {
        return Guard(ctx, [&] {
            // The port is listed for the explanation but not given as a channel, since the
            // CallInfo's channel is for output channels.
            const auto port = Fit<ViUInt16>(rq->port(), "port");
            const auto direction = Fit<ViUInt16>(rq->direction(), "direction");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigDigitalIODirection", 0, true, {}}, {{"port", port}, {"direction", direction}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigDigitalIODirection(s, port, direction);
                            return st;
                        });
        });
    }

    grpc::Status QueryDigitalIODirection(grpc::ServerContext* ctx, const v1::QueryDigitalIODirectionRequest* rq, v1::QueryDigitalIODirectionResponse* rs) override {
        return Guard(ctx, [&] {
            const auto port = Fit<ViUInt16>(rq->port(), "port");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryDigitalIODirection", 0, false, {}}, {{"port", port}},
                        [&](ModuleSession* s) {
                            // Answers for one port; a client that wants all of them sends one
                            // request each, and changes may happen in between.
                            ViUInt16 direction = 0;
                            const ViStatus st = Vexlo_QueryDigitalIODirection(s, port, &direction);
                            rs->set_direction(direction);
                            return st;
                        });
        });
    }

    grpc::Status ConfigDigitalIOLines(grpc::ServerContext* ctx, const v1::ConfigDigitalIOLinesRequest* rq, v1::ConfigDigitalIOLinesResponse* rs) override {
        return Guard(ctx, [&] {
            const auto port = Fit<ViUInt16>(rq->port(), "port");
            // Exactly four values, one for each line of the port, because the export reads four
            // from the pointer. There is no way to leave a line out, so a client that changes one
            // must send the other three as well.
            const auto lines = Array<4>(rq->lines(), "lines");
            return Call(ctx, rq->session(), rs, {"Vexlo_ConfigDigitalIOLines", 0, true, {}}, {{"port", port}},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_ConfigDigitalIOLines(s, port, lines.data());
                            return st;
                        });
        });
    }

    grpc::Status QueryDigitalIOLines(grpc::ServerContext* ctx, const v1::QueryDigitalIOLinesRequest* rq, v1::QueryDigitalIOLinesResponse* rs) override {
        return Guard(ctx, [&] {
            const auto port = Fit<ViUInt16>(rq->port(), "port");
            return Call(ctx, rq->session(), rs, {"Vexlo_QueryDigitalIOLines", 0, false, {}}, {{"port", port}},
                        [&](ModuleSession* s) {
                            // The size must match what the export writes; the response then has
                            // four entries whatever the status.
                            std::array<ViUInt16, 4> lines{};
                            const ViStatus st = Vexlo_QueryDigitalIOLines(s, port, lines.data());
                            for (ViUInt16 v : lines) rs->add_lines(v);
                            return st;
                        });
        });
    }

    grpc::Status Reset(grpc::ServerContext* ctx, const v1::ResetRequest* rq, v1::ResetResponse* rs) override {
        return Guard(ctx, [&] {
            // Waits behind calls already queued and does not interrupt them. It concerns all
            // clients of the module, since sessions on the same module share its state.
            return Call(ctx, rq->session(), rs, {"Vexlo_Reset", 0, true, {}}, {},
                        [&](ModuleSession* s) {
                            const ViStatus st = Vexlo_Reset(s);
                            return st;
                        });
        });
    }

    grpc::Status PerformSelfTest(grpc::ServerContext* ctx, const v1::PerformSelfTestRequest* rq, v1::PerformSelfTestResponse* rs) override {
        return Guard(ctx, [&] {
            return Call(ctx, rq->session(), rs, {"Vexlo_PerformSelfTest", 0, true, {}}, {},
                        [&](ModuleSession* s) {
                            // Starts at 0, unlike the extended test's result, which starts as
                            // failed. It is sent whatever the status, so the status has to be a
                            // success before the result says anything.
                            ViInt16 result = 0;
                            const ViStatus st = Vexlo_PerformSelfTest(s, &result);
                            rs->set_result(result);
                            return st;
                        });
        });
    }
private:
    // Only a reference: the host must outlive the service and any call still running in it.
    host::ModuleHost& host_;
    ServiceOptions options_;
    // Atomic because Stop may be called from another thread while the stream loops read it without
    // a lock.
    std::atomic<bool> stopping_{false};
    // Guards no data; the condition variable needs a lock to wait on. Each Scope stream holds it
    // only around its pause.
    std::mutex streamMutex_;
    std::condition_variable streamWake_;
};

// Takes the options over by value, so the token and switches stay as they were at the start.
ModuleService::ModuleService(host::ModuleHost& host, ServiceOptions options)
    : impl_(std::make_unique<ModuleServiceImpl>(host, std::move(options))) {}
// Defined here because the implementation's type is complete only in this place, and unique_ptr
// needs that to delete it.
ModuleService::~ModuleService() = default;
// The pointer stays owned by this object, which must therefore outlive the gRPC server it is
// registered with.
grpc::Service* ModuleService::Grpc() { return impl_.get(); }
// Ends the streams only; calls that are queued or running are not touched by it.
void ModuleService::Stop() { impl_->Stop(); }

}  // namespace vexlo::server
