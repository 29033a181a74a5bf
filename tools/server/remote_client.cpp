// The vexlo tool's client of the module server (vexlo --server ADDRESS): a table of calls with the exports' own
// signatures, each of which sends its call to the export's RPC and returns the driver's status from the reply
// as it stands, so that every subcommand runs on the server's modules unchanged. A failure of the transport (no
// server there, a missing token, a call the server refuses as a request) is no driver status: it ends the
// command as a tool error naming the server and the gRPC code.
#include "context.h"
#include "serve.h"

#include "vexlo/v1/module.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vexlo::cli {

namespace {

namespace v1 = ::vexlo::v1;
using Stub = v1::ModuleService::Stub;

// The largest messages: a full waveform (1,048,576 doubles, 8 MiB packed) and an FPGA image go up; a scope frame
// comes down. As the server's own limits.
constexpr int MAX_MESSAGE_BYTES = 64 * 1024 * 1024;

// Turns a gRPC status code into the name the tool prints in its error text. A number outside the
// list, such as one from a newer peer, falls to the default and reads as UNKNOWN, so the returned
// pointer is never null.
const char* CodeName(grpc::StatusCode code) {
    switch (code) {
    case grpc::StatusCode::OK: return "OK";
    case grpc::StatusCode::CANCELLED: return "CANCELLED";
    case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED: return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS: return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED: return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE: return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL: return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE: return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED: return "UNAUTHENTICATED";
    default: return "UNKNOWN";
    }
}

// gRPC's messages may run over lines (a resolver's or TLS's detail): the tool reports one.
std::string OneLine(std::string text) {
    // Each break becomes one space, so the length stays the same: "a\r\nb" comes out as "a", two
    // spaces, "b".
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Reads a whole file into memory. Its content goes to the server inside a message or into the TLS
// options, so no path is left for the other side to open. The what argument only words the error,
// as in "cannot read the client key FILE". The file is opened in binary mode, since an FPGA image
// would be damaged by any translation of line ends.
std::string ReadFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(std::string("cannot read ") + what + " " + path);
    std::ostringstream s;
    // An empty file is no error here: nothing is inserted and the result is an empty string, which
    // goes on to the caller as it is.
    s << in.rdbuf();
    if (in.bad()) throw ToolError(std::string("cannot read ") + what + " " + path);
    return s.str();
}

// Declared ahead because a session points to its client, while the client's own methods need the
// session type complete.
class Client;

// What the table's calls take for a session: the client and the server's handle of the session.
struct RemoteSession {
    // Not owned: the client owns the session, through its sessions_ list, so this pointer lives as
    // long as the session does.
    Client* client;
    // The server's number for the session, sent in each request made for it. Open stores no
    // session with the number 0, which stands for none.
    std::uint64_t handle;
};

// The table's signatures ask for a ModuleSession, but a pointer given out by Client::Open is
// really a RemoteSession in disguise. The cast is valid only for such pointers: a session opened
// by a local driver must never come here, and nobody may read a remote one as a ModuleSession.
RemoteSession& SessionOf(ModuleSession* session) { return *reinterpret_cast<RemoteSession*>(session); }
std::uint64_t HandleOf(ModuleSession* session) { return SessionOf(session).handle; }

// Declared ahead because the references form a ring: the client hands out the table, the table
// holds the functions below, and those functions need the client's full definition.
const DriverCalls& RemoteCalls();

// Holds the channel to one server, the sessions opened over it and the memory of the last driver
// status. Three paths lead to the server: Call for one reply with a driver status, Streamed for a
// run of replies ending in one, and Transport for requests that have no driver status. Sessions
// keep a raw pointer to this object, so it must stay at its address and outlive their use.
class Client final : public RemoteModules {
public:
    // Checks the options, reads the files they name and prepares the stub. A bad option or an
    // unreadable file therefore ends the command here, before any request has gone out.
    explicit Client(const GlobalOptions& options) : address_(options.server) {
        if (!options.serverTokenFile.empty()) {
            try {
                token_ = server::ReadTokenFile(options.serverTokenFile);  // read as the server reads its own
            } catch (const std::runtime_error& e) {
                throw ToolError(e.what());
            }
        }
        // Both limits have to be raised by hand: gRPC's default for a received message is 4 MiB.
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(MAX_MESSAGE_BYTES);
        arguments.SetMaxSendMessageSize(MAX_MESSAGE_BYTES);
        // Needed where the server's certificate carries another name than the address dialled, for
        // example when the address is a bare IP. The certificate is then checked against this
        // name.
        if (!options.serverName.empty()) arguments.SetSslTargetNameOverride(options.serverName);
        std::shared_ptr<grpc::ChannelCredentials> credentials;
        // Any one of the three TLS files switches the channel to TLS; with none of them it runs in
        // plain text. A server name alone does not switch TLS on.
        if (!options.serverCa.empty() || !options.serverCert.empty() || !options.serverKey.empty()) {
            // True when exactly one of the two is given. A certificate without a key gives false
            // != true and is refused; a CA file alone gives true == true and passes, which is TLS
            // without a client certificate.
            if (options.serverCert.empty() != options.serverKey.empty()) {
                throw UsageError("--server-cert and --server-key go together (the client's certificate and its key)");
            }
            grpc::SslCredentialsOptions ssl;
            // Without a CA file the roots stay empty, and gRPC then falls back on its default root
            // certificates.
            if (!options.serverCa.empty()) ssl.pem_root_certs = ReadFile(options.serverCa, "the server's CA file");
            if (!options.serverCert.empty()) {
                ssl.pem_cert_chain = ReadFile(options.serverCert, "the client certificate");
                ssl.pem_private_key = ReadFile(options.serverKey, "the client key");
            }
            credentials = grpc::SslCredentials(ssl);
        } else {
            credentials = grpc::InsecureChannelCredentials();
        }
        // Creating the channel does not wait for a connection; gRPC connects when the first call
        // needs it. An unreachable server thus shows up as UNAVAILABLE in the first request, not
        // in this constructor.
        stub_ = v1::ModuleService::NewStub(grpc::CreateCustomChannel(address_, credentials, arguments));
    }

    // The same table serves every client. It can be shared because each function finds its client
    // through the session it is given, not through the table.
    [[nodiscard]] const DriverCalls& Calls() const override { return RemoteCalls(); }

    // Opens a session on the server and wraps its number for the table's functions. It is a method
    // and not an entry of the table, since before a session exists there is nothing from which a
    // table function could find its client.
    ViStatus Open(const std::string& resource, ModuleSession** session) override {
        v1::OpenRequest rq;
        rq.set_resource(resource);
        v1::OpenResponse rs;
        const ViStatus st = Call("Vexlo_Open", &Stub::Open, rq, &rs);
        // VISA statuses are negative for errors and positive for warnings, so a warning still
        // yields a session. On an error, or when the reply carries session 0, *session is left
        // untouched and the caller must go by the status or its own initial value.
        if (st >= VI_SUCCESS && rs.session() != 0) {
            // Each session has its own allocation, so the pointer handed out stays valid when the
            // vector grows and moves its elements.
            sessions_.push_back(std::make_unique<RemoteSession>(RemoteSession{this, rs.session()}));
            *session = reinterpret_cast<ModuleSession*>(sessions_.back().get());
        }
        return st;
    }

    // Closes the server's session but keeps the local RemoteSession in sessions_ until the client
    // is destroyed. The pointer can then still be read after closing, though the server's number
    // in it is spent.
    ViStatus Close(ModuleSession* session) {
        // After a failure of the connection (reported already) the server's session is left to its lease.
        if (broken_) return VI_SUCCESS;
        // The close is an ordinary export call and goes through Call, so its status replaces the
        // one kept for Refusal. An explanation of an earlier failure has to be fetched before the
        // session is closed.
        v1::CloseRequest rq;
        rq.set_session(HandleOf(session));
        v1::CloseResponse rs;
        return Call("Vexlo_Close", &Stub::Close, rq, &rs);
    }

    // Gives the server's explanation of a driver status, without a further request. Only the
    // latest status is remembered, so it has to be asked for before the next call of an export.
    [[nodiscard]] std::optional<support::Explanation> Refusal(const char* exportName, ViStatus status) const override {
        // The explanation is given only if it belongs to this very failure: same export, same
        // code, and a text present. If viIn32 failed and Vexlo_Reset ran after it, asking about
        // viIn32 yields nothing rather than the words of the wrong call. The name is compared by
        // content, as lastExport_ is a std::string.
        if (lastExport_ != exportName || last_.code() != status || last_.text().empty()) return std::nullopt;
        support::Explanation why;
        why.text = last_.text();
        why.reason = last_.reason();
        why.argument = last_.argument();
        why.value = last_.value();
        why.valid = last_.valid();
        why.hint = last_.hint();
        return why;
    }

    // Runs one action on a simulated module and returns the module's state from the reply. No
    // driver status is involved, so a failure always ends in a ToolError through Transport, and
    // what Refusal knows is left alone.
    SimReport Sim(SimControl control, const std::string& resource, const FaultSpec* fault) override {
        v1::SimRequest rq;
        rq.set_resource(resource);
        v1::SimResponse rs;
        // All five actions answer with the same response type, so the switch only picks the RPC
        // and the conversion below is shared. The first four need no more than the resource.
        switch (control) {
        case SimControl::Show: Transport("sim", &Stub::SimFaults, rq, &rs); break;
        case SimControl::PowerCycle: Transport("sim power-cycle", &Stub::SimPowerCycle, rq, &rs); break;
        case SimControl::FactoryFlash: Transport("sim factory-flash", &Stub::SimFactoryFlash, rq, &rs); break;
        case SimControl::ClearFaults: Transport("sim fault clear", &Stub::SimClearFaults, rq, &rs); break;
        case SimControl::SetFault: {
            // Setting a fault has a request type of its own, so the resource is set again here and
            // rq goes unused.
            v1::SimFaultRequest f;
            f.set_resource(resource);
            // Without a fault the request goes out with the resource alone and its other fields at
            // their defaults.
            if (fault != nullptr) {
                f.set_kind(fault->kind);
                f.set_flash(fault->flash);
                f.set_channel(fault->channel);
                f.set_value(fault->value);
                f.set_address(fault->address);
                f.set_bit(fault->bit);
                f.set_level(fault->level);
                // An offset of 0 is a real register, so "no offset given" travels as a flag of its
                // own. Offset 16 sends any_register false and register_offset 16; no offset sends
                // true and 0, where the 0 has no meaning.
                f.set_any_register(!fault->offset);
                f.set_register_offset(static_cast<std::uint32_t>(fault->offset.value_or(0)));
                f.set_op(fault->op);
                f.set_status(fault->status);
                f.set_once(fault->once);
            }
            Transport("sim fault set", &Stub::SimSetFault, f, &rs);
            break;
        }
        }
        SimReport r;
        // The directory is optional in the reply; if it is absent the report keeps its own initial
        // value, so that "none" is not confused with an empty path.
        if (rs.has_state_directory()) r.stateDirectory = rs.state_directory();
        r.slot = rs.slot();
        r.description = rs.description();
        r.initialised = rs.initialised();
        for (const v1::SimFault& f : rs.fault_list()) r.faults.push_back({f.kind(), f.detail()});
        for (const std::string& v : rs.violations()) r.violations.push_back(v);
        return r;
    }

    // Prints the register violations of a simulated module to stderr, which keeps them out of the
    // command's normal output. It calls the stub directly and not through Transport, because
    // Transport would throw and turn a side report into a failure of the command.
    void ReportViolations(const std::string& resource) override {
        // After a broken connection a further request would only run into the same trouble, and
        // that has been reported.
        if (broken_) return;
        v1::SimRequest rq;
        rq.set_resource(resource);
        v1::SimResponse rs;
        grpc::ClientContext context;
        Prepare(context);
        if (!stub_->SimFaults(&context, rq, &rs).ok()) return;  // not a simulated module: nothing to report
        for (const std::string& v : rs.violations()) {
            std::fprintf(stderr, "vexlo-sim: slot %d: register violation: %s\n", static_cast<int>(rs.slot()),
                         v.c_str());
        }
    }

    // Fetches one frame of samples from a stream of scope frames. The frames carry no driver
    // status here, so the outcome is either a full Capture or a ToolError.
    Capture Scope(const std::string& resource, const std::vector<ViUInt16>& channels, std::size_t samples,
                  double step, bool fromNow) override {
        v1::ScopeRequest rq;
        rq.set_resource(resource);
        for (const ViUInt16 c : channels) rq.add_channels(c);
        // The field takes 32 bits while size_t may have 64. A request for 5,000,000,000 samples is
        // sent as 4,294,967,295; a plain cast would have wrapped it to 705,032,704.
        rq.set_samples(static_cast<std::uint32_t>(std::min<std::size_t>(samples, UINT32_MAX)));
        rq.set_step_seconds(step);
        rq.set_from_now(fromNow);
        rq.set_frames(1);
        // A gRPC client context serves a single call, so one is made per request and none is kept
        // in the client.
        grpc::ClientContext context;
        Prepare(context);
        std::unique_ptr<grpc::ClientReader<v1::ScopeFrame>> reader = stub_->Scope(&context, rq);
        v1::ScopeFrame frame;
        // False means the stream ended before any frame arrived. The reason is known only after
        // Finish, so it is just noted here.
        const bool got = reader->Read(&frame);
        // Reads the stream to its end, as Finish is meant to be called once all messages have been
        // taken. Further frames go into a separate variable, so that the first one is the one
        // kept. If there was no first frame the loop does not start.
        for (v1::ScopeFrame more; got && reader->Read(&more);) {
        }
        const grpc::Status st = reader->Finish();
        // The server's own error comes first, as it explains why no frame came. Only a stream that
        // ended well and yet empty is reported as DATA_LOSS.
        if (!st.ok()) Fail("scope", st);
        if (!got) Fail("scope", grpc::Status(grpc::StatusCode::DATA_LOSS, "the stream ended without a frame"));
        Capture cap;
        cap.start = frame.start();
        cap.step = frame.step();
        cap.triggerAtStart = frame.trigger_at_start();
        for (const v1::ScopeTrace& t : frame.traces()) {
            ChannelTrace trace;
            trace.channel = t.channel();
            trace.current = t.current();
            trace.connected = t.connected();
            trace.description = t.description();
            trace.values.assign(t.values().begin(), t.values().end());
            // Has to be read before the move in the next line, which leaves the trace's values
            // unspecified. Each trace overwrites the count, so it is the length of the last one.
            cap.samples = trace.values.size();
            cap.channels.push_back(std::move(trace));
        }
        return cap;
    }

    // One call of an export: its driver status (kept, with the server's explanation, for Refusal).
    template <class Request, class Response>
    ViStatus Call(const char* exportName,
                  grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Request&, Response*), const Request& rq,
                  Response* rs) {
        // Transport throws on any gRPC failure, so the next line runs only with a real reply. This
        // keeps the two kinds of failure apart: a refused request is an exception, a driver error
        // is a return value.
        Transport(exportName, rpc, rq, rs);
        return Keep(exportName, rs->status());
    }

    // A long call whose replies stream its progress; the last one (done) carries the result.
    template <class Request, class Response>
    ViStatus Streamed(const char* exportName,
                      std::unique_ptr<grpc::ClientReader<Response>> (Stub::*rpc)(grpc::ClientContext*, const Request&),
                      const Request& rq, Response* last) {
        // Made here and not in Transport, whose RPC type has a single reply. Apart from the
        // reading loop the steps are the same: prepare, call, fail on a gRPC error, keep the
        // driver status.
        grpc::ClientContext context;
        Prepare(context);
        // The RPC comes as a pointer to a member of the stub, and unique_ptr has no ->* operator,
        // hence the get().
        std::unique_ptr<grpc::ClientReader<Response>> reader = (stub_.get()->*rpc)(&context, rq);
        Response message;
        bool done = false;
        while (reader->Read(&message)) {
            // Messages that are not done are read and dropped. Reading goes on after the final one
            // until the stream closes, so that Finish can return; should two messages be marked
            // done, the later one counts.
            if (message.done()) {
                *last = message;
                done = true;
            }
        }
        const grpc::Status st = reader->Finish();
        if (!st.ok()) Fail(exportName, st);
        // A stream can close with OK and still lack its result. Without this check the caller
        // would get an empty message, whose status code of 0 would look like success.
        if (!done) Fail(exportName, grpc::Status(grpc::StatusCode::DATA_LOSS, "the reply ended without the result"));
        // The status comes from the final message, so a driver error during a long call reaches
        // the caller just as it does from Call.
        return Keep(exportName, last->status());
    }

private:
    // The common path of the calls with a single reply. The what argument is used only in the
    // error text: an export's name when coming from Call, the words of the sim command when coming
    // from Sim.
    template <class Request, class Response>
    void Transport(const char* what, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Request&, Response*),
                   const Request& rq, Response* rs) {
        // A fresh context for this one request, with the metadata added before the call starts,
        // since later additions would not be sent.
        grpc::ClientContext context;
        Prepare(context);
        const grpc::Status st = (stub_.get()->*rpc)(&context, rq, rs);
        if (!st.ok()) Fail(what, st);
    }

    // Adds what every request carries. It has to run on each new context before its RPC, also on
    // the paths that bypass Transport. It sets no deadline, so a long self test or upload is not
    // cut off from this side.
    void Prepare(grpc::ClientContext& context) const {
        // Metadata keys must be lower case in HTTP/2. With no token configured the header is left
        // out altogether rather than sent empty.
        if (!token_.empty()) context.AddMetadata("authorization", "Bearer " + token_);
        // The explanations of refusals as this tool words them (hints that name its commands).
        context.AddMetadata("vexlo-audience", "tool");
    }

    // Remembers successes as well as errors. A success replaces an older refusal, so that Refusal
    // cannot return stale words for the same export.
    ViStatus Keep(const char* exportName, const v1::Status& status) {
        lastExport_ = exportName;
        last_ = status;
        return status.code();
    }

    // The one place where a gRPC failure becomes a ToolError. It never returns, which is why
    // callers carry on after it without a further check. Keep is not reached then, and the last
    // driver status stays that of an earlier call.
    [[noreturn]] void Fail(const char* what, const grpc::Status& st) {
        // A request the server answered with a refusal (register access off, an argument out of the field's
        // range) leaves the connection working, so the command still closes its session; anything else (no
        // server, no answer in time, a rejected token) leaves the session to the server's lease.
        const grpc::StatusCode code = st.error_code();
        // Set anew by each failure, in both directions. UNAVAILABLE makes it true, and Close then
        // skips its request; PERMISSION_DENIED makes it false, and Close still sends it. A missing
        // final message, reported as DATA_LOSS, counts as broken too.
        broken_ = code != grpc::StatusCode::PERMISSION_DENIED && code != grpc::StatusCode::INVALID_ARGUMENT &&
                  code != grpc::StatusCode::OUT_OF_RANGE;
        // Gives for instance "PERMISSION_DENIED: register access is off", always on one line.
        const std::string detail = std::string(CodeName(st.error_code())) + ": " + OneLine(st.error_message());
        // This code gets its own wording because no server answered: to say that it refused the
        // call would mislead the user.
        if (st.error_code() == grpc::StatusCode::UNAVAILABLE) {
            throw ToolError("cannot reach the module server at " + address_ + " (" + detail + ")");
        }
        // Stays empty except for a missing or rejected token, where the message can name the
        // option that helps.
        std::string advice;
        if (st.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
            advice = "; give its token with --server-token-file FILE (or VEXLO_SERVER_TOKEN_FILE)";
        }
        throw ToolError("the module server at " + address_ + " refused " + what + " (" + detail + ")" + advice);
    }

    // Kept after the channel is made because the error messages name it.
    std::string address_;
    // Empty when no token file was given; Prepare then adds no authorization.
    std::string token_;
    std::unique_ptr<Stub> stub_;
    // Together with last_ this records the latest export that got a driver status. Keep sets both,
    // so they always belong to the same call.
    std::string lastExport_;
    v1::Status last_;
    // Owns the sessions handed out by Open. Nothing is removed before the client goes, which keeps
    // the pointers held by callers readable.
    std::vector<std::unique_ptr<RemoteSession>> sessions_;
    bool broken_ = false;  // a call failed in the connection
};

// Leads from a table function's session argument back to the client that opened it, so that no
// global client is needed and clients of several servers could be used side by side.
Client& ClientOf(ModuleSession* session) { return *SessionOf(session).client; }

// Outputs as the export gives them: texts cut to the caller's buffer and terminated, arrays of a fixed length.
void CopyText(const std::string& text, ViChar* out, std::size_t size) {
    // One place is kept for the terminator: with 12 characters and a size of 8, n is 7 and out[7]
    // gets the zero. The size must be at least 1, because 0 - 1 wraps round to the largest size_t.
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
}

template <class Values, class T>
void CopyArray(const Values& values, T* out, std::size_t count) {
    // Stops at whichever is shorter. If the reply has 3 values for a count of 4, out[3] keeps what
    // the caller had there; surplus values are ignored, so the caller's array is never overrun.
    for (std::size_t i = 0; i < count && i < static_cast<std::size_t>(values.size()); ++i) {
        // Protobuf's repeated fields are indexed by int, hence the cast of the index. The value is
        // narrowed to the caller's element type.
        out[i] = static_cast<T>(values[static_cast<int>(i)]);
    }
}

// ---- The calls with files, arrays and progress ----

ViStatus VEXLO_CALL Close(ModuleSession* session) { return ClientOf(session).Close(session); }

// The image is read before anything is sent, so an unreadable file ends in a ToolError and the
// module is not touched. The bytes go up in one message and have to fit the channel's message
// limit. The path must not be null.
ViStatus VEXLO_CALL WriteFpgaBits(ModuleSession* session, const ViChar* path) {
    v1::WriteFpgaBitsRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_image(ReadFile(path, "the FPGA image"));  // the server reads no file a client names: its bytes go up
    // The path goes along as a name only, next to the bytes.
    rq.set_path(path);
    v1::WriteFpgaBitsResponse last;
    return ClientOf(session).Streamed("Vexlo_WriteFpgaBits", &Stub::WriteFpgaBits, rq, &last);
}

// The four arrays are both input and output, and each needs VEXLO_CHANNEL_COUNT elements. The
// position in a repeated field is the channel's index, so the order of adding matters.
ViStatus VEXLO_CALL WriteCalCoefficients(ModuleSession* session, ViReal64* vGain, ViReal64* vOffset, ViReal64* iGain,
                                         ViReal64* iOffset) {
    v1::WriteCalCoefficientsRequest rq;
    rq.set_session(HandleOf(session));
    for (std::size_t i = 0; i < VEXLO_CHANNEL_COUNT; ++i) {
        rq.add_v_gain(vGain[i]);
        rq.add_v_offset(vOffset[i]);
        rq.add_i_gain(iGain[i]);
        rq.add_i_offset(iOffset[i]);
    }
    v1::WriteCalCoefficientsResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_WriteCalCoefficients", &Stub::WriteCalCoefficients, rq, &rs);
    // The export leaves the coefficients it stored in the arrays.
    CopyArray(rs.v_gain(), vGain, VEXLO_CHANNEL_COUNT);
    // The copying is done whatever the driver status. A reply without values leaves the caller's
    // coefficients as they were, since CopyArray takes no more than it is given.
    CopyArray(rs.v_offset(), vOffset, VEXLO_CHANNEL_COUNT);
    CopyArray(rs.i_gain(), iGain, VEXLO_CHANNEL_COUNT);
    CopyArray(rs.i_offset(), iOffset, VEXLO_CHANNEL_COUNT);
    return st;
}

// Sends the samples in the request itself. The data must hold at least count values, as nothing
// here can check that.
ViStatus VEXLO_CALL WaveformSetData(ModuleSession* session, ViUInt16 channel, ViUInt32 count, const ViReal64* data) {
    v1::WaveformSetDataRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_count(count);
    // A null pointer sends the count with no samples, so the server can see that the two disagree
    // and judge the arguments itself; reading from null would crash this side.
    if (data != nullptr) rq.mutable_data()->Add(data, data + count);
    v1::WaveformSetDataResponse rs;
    return ClientOf(session).Call("Vexlo_WaveformSetData", &Stub::WaveformSetData, rq, &rs);
}

// The file lies on this machine, so its contents go up and the server needs no access to it. The
// count travels separately and is not compared with the contents here. An unreadable file raises a
// ToolError before any request.
ViStatus VEXLO_CALL WaveformCreateFromFile(ModuleSession* session, ViUInt16 channel, const ViChar* fileName,
                                           ViUInt32 count) {
    v1::WaveformCreateFromFileRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_contents(ReadFile(fileName, "the waveform file"));
    rq.set_file_name(fileName);
    rq.set_count(count);
    v1::WaveformCreateFromFileResponse rs;
    return ClientOf(session).Call("Vexlo_WaveformCreateFromFile", &Stub::WaveformCreateFromFile, rq, &rs);
}

// Uses the streamed path, unlike PerformSelfTest. Streamed returns only once the final message has
// come, so the result is never taken from a progress message; if the stream fails, the exception
// leaves *result unwritten.
ViStatus VEXLO_CALL PerformExtendedSelfTest(ModuleSession* session, ViInt16* result) {
    v1::PerformExtendedSelfTestRequest rq;
    rq.set_session(HandleOf(session));
    v1::PerformExtendedSelfTestResponse last;
    const ViStatus st =
        ClientOf(session).Streamed("Vexlo_PerformExtendedSelfTest", &Stub::PerformExtendedSelfTest, rq, &last);
    *result = static_cast<ViInt16>(last.result());
    return st;
}

// Reads one register. The name "viIn32" is the key under which the status is kept, so Refusal has
// to be asked with exactly this text. If the server turns the access down as a request, the
// exception leaves *value unwritten.
ViStatus In32(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32* value) {
    v1::RegisterRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_space(space);
    rq.set_offset(offset);
    v1::RegisterResponse rs;
    const ViStatus st = ClientOf(session).Call("viIn32", &Stub::ReadRegister, rq, &rs);
    *value = rs.value();
    return st;
}

// Shares its request type with In32, which leaves the value field unset. The RPC alone decides
// whether the register is read or written.
ViStatus Out32(ModuleSession* session, ViUInt16 space, ViBusAddress offset, ViUInt32 value) {
    v1::RegisterRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_space(space);
    rq.set_offset(offset);
    rq.set_value(value);
    v1::RegisterResponse rs;
    return ClientOf(session).Call("viOut32", &Stub::WriteRegister, rq, &rs);
}

// ---- The calls with scalar arguments and outputs ----

ViStatus VEXLO_CALL QueryVisaInstrHandler(ModuleSession* session, ViSession* instrument) {
    v1::QueryVisaInstrHandlerRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryVisaInstrHandlerResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryVisaInstrHandler", &Stub::QueryVisaInstrHandler, rq, &rs);
    *instrument = static_cast<ViSession>(rs.instrument());
    return st;
}

// The pattern of the scalar queries: the output is written after the call whatever the driver
// status, so the caller must look at the status before using it. If the transport fails, the
// exception comes first and the output keeps its old value.
ViStatus VEXLO_CALL QuerySlotNumber(ModuleSession* session, ViInt16* slotNumber) {
    v1::QuerySlotNumberRequest rq;
    rq.set_session(HandleOf(session));
    v1::QuerySlotNumberResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QuerySlotNumber", &Stub::QuerySlotNumber, rq, &rs);
    *slotNumber = static_cast<ViInt16>(rs.slot_number());
    return st;
}

// The signature has no size argument, so the caller's buffer must have VEXLO_SERIAL_NUMBER_SIZE
// characters, terminator included. A longer text is cut, not reported.
ViStatus VEXLO_CALL QuerySerialNumber(ModuleSession* session, ViChar* serialNumber) {
    v1::QuerySerialNumberRequest rq;
    rq.set_session(HandleOf(session));
    v1::QuerySerialNumberResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QuerySerialNumber", &Stub::QuerySerialNumber, rq, &rs);
    CopyText(rs.serial_number(), serialNumber, VEXLO_SERIAL_NUMBER_SIZE);
    return st;
}

// The buffer must have VEXLO_REVISION_SIZE characters. Note that this differs in name from the
// serial number's constant, so the buffers are not interchangeable.
ViStatus VEXLO_CALL QueryBoardRevision(ModuleSession* session, ViChar* boardRevision) {
    v1::QueryBoardRevisionRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryBoardRevisionResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryBoardRevision", &Stub::QueryBoardRevision, rq, &rs);
    CopyText(rs.board_revision(), boardRevision, VEXLO_REVISION_SIZE);
    return st;
}

// The date is cut to VEXLO_REVISION_SIZE, the constant of the revision texts; there is no separate
// one for dates here.
ViStatus VEXLO_CALL QueryCalibrationDate(ModuleSession* session, ViChar* calibrationDate) {
    v1::QueryCalibrationDateRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryCalibrationDateResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryCalibrationDate", &Stub::QueryCalibrationDate, rq, &rs);
    CopyText(rs.calibration_date(), calibrationDate, VEXLO_REVISION_SIZE);
    return st;
}

// Writes up to VEXLO_REVISION_SIZE characters with the terminator, also when the status is an
// error; an empty text then gives an empty string.
ViStatus VEXLO_CALL QueryFPGARevision(ModuleSession* session, ViChar* fpgaRevision) {
    v1::QueryFPGARevisionRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryFPGARevisionResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryFPGARevision", &Stub::QueryFPGARevision, rq, &rs);
    CopyText(rs.fpga_revision(), fpgaRevision, VEXLO_REVISION_SIZE);
    return st;
}

// Tells the revision of the driver the server runs, which need not match anything installed on
// this machine.
ViStatus VEXLO_CALL QueryDriverRevision(ModuleSession* session, ViChar* driverRevision) {
    v1::QueryDriverRevisionRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryDriverRevisionResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryDriverRevision", &Stub::QueryDriverRevision, rq, &rs);
    CopyText(rs.driver_revision(), driverRevision, VEXLO_REVISION_SIZE);
    return st;
}

// Two statuses are in play: status() in the reply is the driver's verdict on this call and is
// returned, while status_word() is the module's own state and goes to the output.
ViStatus VEXLO_CALL QueryModuleStatus(ModuleSession* session, ViUInt32* status) {
    v1::QueryModuleStatusRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryModuleStatusResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryModuleStatus", &Stub::QueryModuleStatus, rq, &rs);
    *status = static_cast<ViUInt32>(rs.status_word());
    return st;
}

// The channel is signed here, unlike the unsigned channel of the other calls, and so is the status
// word. The types follow the export and must match the table's entry.
ViStatus VEXLO_CALL QueryChannelStatus(ModuleSession* session, ViInt16 channel, ViInt32* status) {
    v1::QueryChannelStatusRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QueryChannelStatusResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryChannelStatus", &Stub::QueryChannelStatus, rq, &rs);
    *status = static_cast<ViInt32>(rs.status_word());
    return st;
}

// Both texts must be non-null and terminated, as they are copied into the request up to their
// zero. Their length is not checked here.
ViStatus VEXLO_CALL ConfigBoardInformation(ModuleSession* session, const ViChar* serialNumber,
                                           const ViChar* boardRevision) {
    v1::ConfigBoardInformationRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_serial_number(serialNumber);
    rq.set_board_revision(boardRevision);
    v1::ConfigBoardInformationResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigBoardInformation", &Stub::ConfigBoardInformation, rq, &rs);
    return st;
}

// The date is sent as the text given. Its form is not checked on this side, so a malformed one is
// for the server to answer.
ViStatus VEXLO_CALL ConfigCalibrationDate(ModuleSession* session, const ViChar* calibrationDate) {
    v1::ConfigCalibrationDateRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_calibration_date(calibrationDate);
    v1::ConfigCalibrationDateResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigCalibrationDate", &Stub::ConfigCalibrationDate, rq, &rs);
    return st;
}

// Neither the channel nor the two settings are checked here. The numbers go to the server as
// given, and its status tells whether they were accepted.
ViStatus VEXLO_CALL ConfigOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16 function,
                                         ViUInt16 outputMode) {
    v1::ConfigOutputFunctionRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_function(function);
    rq.set_output_mode(outputMode);
    v1::ConfigOutputFunctionResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigOutputFunction", &Stub::ConfigOutputFunction, rq, &rs);
    return st;
}

// Both outputs come from the same reply, so they describe one moment, and both pointers must be
// valid.
ViStatus VEXLO_CALL QueryOutputFunction(ModuleSession* session, ViUInt16 channel, ViUInt16* function,
                                        ViUInt16* outputMode) {
    v1::QueryOutputFunctionRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QueryOutputFunctionResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryOutputFunction", &Stub::QueryOutputFunction, rq, &rs);
    *function = static_cast<ViUInt16>(rs.function());
    *outputMode = static_cast<ViUInt16>(rs.output_mode());
    return st;
}

// Sets one channel and says nothing about the others; MultiChOutputConnect sends the whole set.
ViStatus VEXLO_CALL SingleChOutputConnect(ModuleSession* session, ViUInt16 channel, ViUInt16 state) {
    v1::SingleChOutputConnectRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_state(state);
    v1::SingleChOutputConnectResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_SingleChOutputConnect", &Stub::SingleChOutputConnect, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QuerySingleChOutputConnect(ModuleSession* session, ViUInt16 channel, ViUInt16* state) {
    v1::QuerySingleChOutputConnectRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QuerySingleChOutputConnectResponse rs;
    const ViStatus st =
        ClientOf(session).Call("Vexlo_QuerySingleChOutputConnect", &Stub::QuerySingleChOutputConnect, rq, &rs);
    *state = static_cast<ViUInt16>(rs.state());
    return st;
}

// Always sends VEXLO_CHANNEL_COUNT states, with the index as the channel. There is no way to leave
// one out, so to change a single channel the caller has to fill in the present states of the rest.
ViStatus VEXLO_CALL MultiChOutputConnect(ModuleSession* session, const ViUInt16* states) {
    v1::MultiChOutputConnectRequest rq;
    rq.set_session(HandleOf(session));
    for (std::size_t i = 0; i < VEXLO_CHANNEL_COUNT; ++i) rq.add_states(states[i]);
    v1::MultiChOutputConnectResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_MultiChOutputConnect", &Stub::MultiChOutputConnect, rq, &rs);
    return st;
}

// The array must have room for VEXLO_CHANNEL_COUNT states. Elements the reply does not cover keep
// their old contents, so the caller should initialise them.
ViStatus VEXLO_CALL QueryMultiChOutputConnect(ModuleSession* session, ViUInt16* states) {
    v1::QueryMultiChOutputConnectRequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryMultiChOutputConnectResponse rs;
    const ViStatus st =
        ClientOf(session).Call("Vexlo_QueryMultiChOutputConnect", &Stub::QueryMultiChOutputConnect, rq, &rs);
    CopyArray(rs.states(), states, VEXLO_CHANNEL_COUNT);
    return st;
}

// The level goes out without rounding or a range check here; limits are enforced, if at all, on
// the other side of the call.
ViStatus VEXLO_CALL ConfigureDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64 level) {
    v1::ConfigureDcAmplitudeRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_level(level);
    v1::ConfigureDcAmplitudeResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigureDcAmplitude", &Stub::ConfigureDcAmplitude, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QueryDcAmplitude(ModuleSession* session, ViUInt16 channel, ViReal64* level) {
    v1::QueryDcAmplitudeRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QueryDcAmplitudeResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryDcAmplitude", &Stub::QueryDcAmplitude, rq, &rs);
    *level = static_cast<ViReal64>(rs.level());
    return st;
}

ViStatus VEXLO_CALL WaveformDelete(ModuleSession* session, ViUInt16 channel) {
    v1::WaveformDeleteRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::WaveformDeleteResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_WaveformDelete", &Stub::WaveformDelete, rq, &rs);
    return st;
}

// The three settings travel in one request, so the server gets them together and not as a series
// of partial changes.
ViStatus VEXLO_CALL ConfigWaveformPlayback(ModuleSession* session, ViUInt16 channel, ViUInt16 playbackMode,
                                           ViUInt32 repeatCount, ViReal64 samplePeriod) {
    v1::ConfigWaveformPlaybackRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_playback_mode(playbackMode);
    rq.set_repeat_count(repeatCount);
    rq.set_sample_period(samplePeriod);
    v1::ConfigWaveformPlaybackResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigWaveformPlayback", &Stub::ConfigWaveformPlayback, rq, &rs);
    return st;
}

// The counterpart of ConfigWaveformPlayback, with the same three values as outputs. None of the
// pointers may be null, since all are written after the reply.
ViStatus VEXLO_CALL QueryWaveformPlayback(ModuleSession* session, ViUInt16 channel, ViUInt16* playbackMode,
                                          ViUInt32* repeatCount, ViReal64* samplePeriod) {
    v1::QueryWaveformPlaybackRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QueryWaveformPlaybackResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryWaveformPlayback", &Stub::QueryWaveformPlayback, rq, &rs);
    *playbackMode = static_cast<ViUInt16>(rs.playback_mode());
    *repeatCount = static_cast<ViUInt32>(rs.repeat_count());
    *samplePeriod = static_cast<ViReal64>(rs.sample_period());
    return st;
}

// All five numbers are sent for every shape, including any that a given shape may not use. The
// reals stand side by side in the signature, so a swapped pair would compile without a word.
ViStatus VEXLO_CALL ConfigWaveform(ModuleSession* session, ViUInt16 channel, ViUInt16 shape, ViReal64 frequency,
                                   ViReal64 amplitude, ViReal64 offset, ViReal64 phase, ViReal64 dutyCycle) {
    v1::ConfigWaveformRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_shape(shape);
    rq.set_frequency(frequency);
    rq.set_amplitude(amplitude);
    rq.set_offset(offset);
    rq.set_phase(phase);
    rq.set_duty_cycle(dutyCycle);
    v1::ConfigWaveformResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigWaveform", &Stub::ConfigWaveform, rq, &rs);
    return st;
}

// Source and flag are set together for one channel; to change one of them, first read the other
// with QueryTrigSource.
ViStatus VEXLO_CALL ConfigTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16 triggerSource,
                                     ViUInt16 triggerFlag) {
    v1::ConfigTrigSourceRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    rq.set_trigger_source(triggerSource);
    rq.set_trigger_flag(triggerFlag);
    v1::ConfigTrigSourceResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigTrigSource", &Stub::ConfigTrigSource, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QueryTrigSource(ModuleSession* session, ViUInt16 channel, ViUInt16* triggerSource,
                                    ViUInt16* triggerFlag) {
    v1::QueryTrigSourceRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::QueryTrigSourceResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryTrigSource", &Stub::QueryTrigSource, rq, &rs);
    *triggerSource = static_cast<ViUInt16>(rs.trigger_source());
    *triggerFlag = static_cast<ViUInt16>(rs.trigger_flag());
    return st;
}

// Addressed by trigger line and not by channel, although both are plain ViUInt16 and the compiler
// would not notice a mix-up.
ViStatus VEXLO_CALL ConfigPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16 direction) {
    v1::ConfigPxiTriggersRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_line(line);
    rq.set_direction(direction);
    v1::ConfigPxiTriggersResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigPxiTriggers", &Stub::ConfigPxiTriggers, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QueryPxiTriggers(ModuleSession* session, ViUInt16 line, ViUInt16* direction) {
    v1::QueryPxiTriggersRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_line(line);
    v1::QueryPxiTriggersResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryPxiTriggers", &Stub::QueryPxiTriggers, rq, &rs);
    *direction = static_cast<ViUInt16>(rs.direction());
    return st;
}

// The first number picks the sample clock and the second its source; both have the same type, so
// their order needs care.
ViStatus VEXLO_CALL ConfigSampleClockSource(ModuleSession* session, ViUInt16 sampleClock, ViUInt16 source) {
    v1::ConfigSampleClockSourceRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_sample_clock(sampleClock);
    rq.set_source(source);
    v1::ConfigSampleClockSourceResponse rs;
    const ViStatus st =
        ClientOf(session).Call("Vexlo_ConfigSampleClockSource", &Stub::ConfigSampleClockSource, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QuerySampleClockSource(ModuleSession* session, ViUInt16 sampleClock, ViUInt16* source) {
    v1::QuerySampleClockSourceRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_sample_clock(sampleClock);
    v1::QuerySampleClockSourceResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QuerySampleClockSource", &Stub::QuerySampleClockSource, rq, &rs);
    *source = static_cast<ViUInt16>(rs.source());
    return st;
}

ViStatus VEXLO_CALL InitiateTrigger(ModuleSession* session, ViUInt16 channel) {
    v1::InitiateTriggerRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::InitiateTriggerResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_InitiateTrigger", &Stub::InitiateTrigger, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL AbortTrigger(ModuleSession* session, ViUInt16 channel) {
    v1::AbortTriggerRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_channel(channel);
    v1::AbortTriggerResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_AbortTrigger", &Stub::AbortTrigger, rq, &rs);
    return st;
}

// Takes a mask where InitiateTrigger and AbortTrigger take a channel number. The value 5 is sent
// as the mask 5 and does not mean channel 5.
ViStatus VEXLO_CALL ForceTrigger(ModuleSession* session, ViUInt16 triggerMask) {
    v1::ForceTriggerRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_trigger_mask(triggerMask);
    v1::ForceTriggerResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ForceTrigger", &Stub::ForceTrigger, rq, &rs);
    return st;
}

// Its reading counterpart is QuerySystemClockSource; the two names differ, but both use the
// clock_source field.
ViStatus VEXLO_CALL ConfigClkSource(ModuleSession* session, ViUInt16 clockSource) {
    v1::ConfigClkSourceRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_clock_source(clockSource);
    v1::ConfigClkSourceResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigClkSource", &Stub::ConfigClkSource, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QuerySystemClockSource(ModuleSession* session, ViUInt16* clockSource) {
    v1::QuerySystemClockSourceRequest rq;
    rq.set_session(HandleOf(session));
    v1::QuerySystemClockSourceResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QuerySystemClockSource", &Stub::QuerySystemClockSource, rq, &rs);
    *clockSource = static_cast<ViUInt16>(rs.clock_source());
    return st;
}

ViStatus VEXLO_CALL ConfigFrontClkIO(ModuleSession* session, ViUInt16 frontClkState) {
    v1::ConfigFrontClkIORequest rq;
    rq.set_session(HandleOf(session));
    rq.set_front_clk_state(frontClkState);
    v1::ConfigFrontClkIOResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigFrontClkIO", &Stub::ConfigFrontClkIO, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QueryFrontClkIO(ModuleSession* session, ViUInt16* frontClkState) {
    v1::QueryFrontClkIORequest rq;
    rq.set_session(HandleOf(session));
    v1::QueryFrontClkIOResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryFrontClkIO", &Stub::QueryFrontClkIO, rq, &rs);
    *frontClkState = static_cast<ViUInt16>(rs.front_clk_state());
    return st;
}

// Sets the direction for a port as a whole, with one value; the states of its lines go through
// ConfigDigitalIOLines.
ViStatus VEXLO_CALL ConfigDigitalIODirection(ModuleSession* session, ViUInt16 port, ViUInt16 direction) {
    v1::ConfigDigitalIODirectionRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_port(port);
    rq.set_direction(direction);
    v1::ConfigDigitalIODirectionResponse rs;
    const ViStatus st =
        ClientOf(session).Call("Vexlo_ConfigDigitalIODirection", &Stub::ConfigDigitalIODirection, rq, &rs);
    return st;
}

ViStatus VEXLO_CALL QueryDigitalIODirection(ModuleSession* session, ViUInt16 port, ViUInt16* direction) {
    v1::QueryDigitalIODirectionRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_port(port);
    v1::QueryDigitalIODirectionResponse rs;
    const ViStatus st =
        ClientOf(session).Call("Vexlo_QueryDigitalIODirection", &Stub::QueryDigitalIODirection, rq, &rs);
    *direction = static_cast<ViUInt16>(rs.direction());
    return st;
}

// Reads exactly VEXLO_DIO_LINES_PER_PORT elements, whatever the caller meant to change, so a
// shorter array would be read past its end.
ViStatus VEXLO_CALL ConfigDigitalIOLines(ModuleSession* session, ViUInt16 port, const ViUInt16* lines) {
    v1::ConfigDigitalIOLinesRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_port(port);
    for (std::size_t i = 0; i < VEXLO_DIO_LINES_PER_PORT; ++i) rq.add_lines(lines[i]);
    v1::ConfigDigitalIOLinesResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_ConfigDigitalIOLines", &Stub::ConfigDigitalIOLines, rq, &rs);
    return st;
}

// Fills at most VEXLO_DIO_LINES_PER_PORT elements, in the order of the reply.
ViStatus VEXLO_CALL QueryDigitalIOLines(ModuleSession* session, ViUInt16 port, ViUInt16* lines) {
    v1::QueryDigitalIOLinesRequest rq;
    rq.set_session(HandleOf(session));
    rq.set_port(port);
    v1::QueryDigitalIOLinesResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_QueryDigitalIOLines", &Stub::QueryDigitalIOLines, rq, &rs);
    CopyArray(rs.lines(), lines, VEXLO_DIO_LINES_PER_PORT);
    return st;
}

// Resets the module through its session. The local session record is not changed, so the same
// pointer is used for the calls that follow.
ViStatus VEXLO_CALL Reset(ModuleSession* session) {
    v1::ResetRequest rq;
    rq.set_session(HandleOf(session));
    v1::ResetResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_Reset", &Stub::Reset, rq, &rs);
    return st;
}

// A single request with a single reply. The returned status is about the call and *result is the
// test's own outcome, so a caller needs to look at both.
ViStatus VEXLO_CALL PerformSelfTest(ModuleSession* session, ViInt16* result) {
    v1::PerformSelfTestRequest rq;
    rq.set_session(HandleOf(session));
    v1::PerformSelfTestResponse rs;
    const ViStatus st = ClientOf(session).Call("Vexlo_PerformSelfTest", &Stub::PerformSelfTest, rq, &rs);
    *result = static_cast<ViInt16>(rs.result());
    return st;
}


// The designated initialisers have to follow the order in which DriverCalls declares its members.
// A new export needs a function above and an entry here; an entry left out would compile and,
// without a default of its own, be a null pointer that fails when it is called. The entries must
// also match the export's signature and calling convention.
const DriverCalls REMOTE_CALLS = {
    .Close = &Close,
    .QueryVisaInstrHandler = &QueryVisaInstrHandler,
    .QuerySlotNumber = &QuerySlotNumber,
    .QuerySerialNumber = &QuerySerialNumber,
    .QueryBoardRevision = &QueryBoardRevision,
    .QueryCalibrationDate = &QueryCalibrationDate,
    .QueryFPGARevision = &QueryFPGARevision,
    .QueryDriverRevision = &QueryDriverRevision,
    .QueryModuleStatus = &QueryModuleStatus,
    .QueryChannelStatus = &QueryChannelStatus,
    .ConfigBoardInformation = &ConfigBoardInformation,
    .ConfigCalibrationDate = &ConfigCalibrationDate,
    .WriteFpgaBits = &WriteFpgaBits,
    .WriteCalCoefficients = &WriteCalCoefficients,
    .ConfigOutputFunction = &ConfigOutputFunction,
    .QueryOutputFunction = &QueryOutputFunction,
    .SingleChOutputConnect = &SingleChOutputConnect,
    .QuerySingleChOutputConnect = &QuerySingleChOutputConnect,
    .MultiChOutputConnect = &MultiChOutputConnect,
    .QueryMultiChOutputConnect = &QueryMultiChOutputConnect,
    .ConfigureDcAmplitude = &ConfigureDcAmplitude,
    .QueryDcAmplitude = &QueryDcAmplitude,
    .WaveformSetData = &WaveformSetData,
    .WaveformDelete = &WaveformDelete,
    .WaveformCreateFromFile = &WaveformCreateFromFile,
    .ConfigWaveformPlayback = &ConfigWaveformPlayback,
    .QueryWaveformPlayback = &QueryWaveformPlayback,
    .ConfigWaveform = &ConfigWaveform,
    .ConfigTrigSource = &ConfigTrigSource,
    .QueryTrigSource = &QueryTrigSource,
    .ConfigPxiTriggers = &ConfigPxiTriggers,
    .QueryPxiTriggers = &QueryPxiTriggers,
    .ConfigSampleClockSource = &ConfigSampleClockSource,
    .QuerySampleClockSource = &QuerySampleClockSource,
    .InitiateTrigger = &InitiateTrigger,
    .AbortTrigger = &AbortTrigger,
    .ForceTrigger = &ForceTrigger,
    .ConfigClkSource = &ConfigClkSource,
    .QuerySystemClockSource = &QuerySystemClockSource,
    .ConfigFrontClkIO = &ConfigFrontClkIO,
    .QueryFrontClkIO = &QueryFrontClkIO,
    .ConfigDigitalIODirection = &ConfigDigitalIODirection,
    .QueryDigitalIODirection = &QueryDigitalIODirection,
    .ConfigDigitalIOLines = &ConfigDigitalIOLines,
    .QueryDigitalIOLines = &QueryDigitalIOLines,
    .Reset = &Reset,
    .PerformSelfTest = &PerformSelfTest,
    .PerformExtendedSelfTest = &PerformExtendedSelfTest,
    .In32 = &In32,
    .Out32 = &Out32,
};

// Returns a reference to a constant with static lifetime, so callers may keep it beyond the life
// of a client.
const DriverCalls& RemoteCalls() { return REMOTE_CALLS; }

}  // namespace

// The entry point for the rest of the tool, which sees only the RemoteModules interface. It throws
// a UsageError or ToolError for bad options or unreadable files, but does not test whether the
// server answers. The client is built on the heap and stays there, as its sessions point back to
// it; the caller must keep it until the last of them is done with.
std::unique_ptr<RemoteModules> ConnectToServer(const GlobalOptions& options) {
    return std::make_unique<Client>(options);
}

}  // namespace vexlo::cli
