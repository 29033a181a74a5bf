#include "serve.h"

#include "module_host.h"
#include "panel.h"
#include "module_service.h"
#include "sim_access.h"
#include "support/status_table.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#endif

#include <grpcpp/grpcpp.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace vexlo::server {

namespace {

// The largest request: a full waveform (1,048,576 doubles, 8 MiB packed) or a waveform text file of it, and an
// FPGA image; replies carry at most a scope frame of 16 x 100,000 doubles.
constexpr int MAX_RECEIVE_BYTES = 64 * 1024 * 1024;
constexpr int MAX_SEND_BYTES = 16 * 1024 * 1024;

// How often the leases of sessions are looked at (more often when --session-idle is shorter).
constexpr auto LEASE_CHECK = std::chrono::seconds(1);

std::string FormatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// A changed simulated module is saved at most this long after the call that changed it.
constexpr auto SAVE_DELAY = std::chrono::milliseconds(200);

void Log(const std::string& line) {
    std::fprintf(stderr, "vexlo serve: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string HostOf(const std::string& listen) {
    if (!listen.empty() && listen.front() == '[') {
        const std::size_t close = listen.find(']');
        return close == std::string::npos ? listen : listen.substr(1, close - 1);
    }
    const std::size_t colon = listen.rfind(':');
    return colon == std::string::npos ? listen : listen.substr(0, colon);
}

std::string ReadFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}


std::string Describe(const host::Event& e) {
    const std::string status = support::DescribeStatus(e.status);
    switch (e.kind) {
    case host::EventKind::SessionOpened: return "session " + e.session + " opened " + e.resource + ": " + status;
    case host::EventKind::SessionAttached: return "session " + e.session + " attached (" + e.resource + ")";
    case host::EventKind::SessionDetached: return "session " + e.session + " detached (" + e.resource + ")";
    case host::EventKind::SessionClosed: return "session " + e.session + " closed (" + e.resource + "): " + status;
    case host::EventKind::CallFailed:
        return e.exportName + " on " + (e.session.empty() ? e.resource : "session " + e.session) + " failed: " + status;
    case host::EventKind::StateChanged: return "";
    case host::EventKind::Stopping: return "stopping";
    }
    return "";
}

// Saves the simulated modules' state soon after a call changed them, on the changed module's queue (so between
// two of its calls), and keeps the state directory's lock: this process owns the modules while it runs.
class StateSaver {
public:
    explicit StateSaver(host::ModuleHost& host) : host_(host), thread_([this] { Loop(); }) {}
    StateSaver(const StateSaver&) = delete;
    StateSaver& operator=(const StateSaver&) = delete;
    ~StateSaver() {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void Changed(const std::string& resource) {
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) due_ = std::chrono::steady_clock::now() + SAVE_DELAY;
            pending_.insert(resource);
        }
        wake_.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return end_ || !pending_.empty(); });
            if (end_) return;
            wake_.wait_until(lock, due_, [this] { return end_; });
            if (end_) return;  // the stop saves everything when it closes the sessions
            std::set<std::string> resources;
            resources.swap(pending_);
            lock.unlock();
            for (const std::string& r : resources) {
                try {
                    // Each module is saved on its own strand, between its calls: the other modules' strands go
                    // on changing theirs meanwhile.
                    static_cast<void>(host_.RunOnModule(r, {"save", 0, false, {}}, [&r] {
#if !defined(VEXLO_USE_INSTALLED_VISA)
                        sim::Chassis& chassis = sim::Chassis::Default();
                        if (sim::Module* m = chassis.FindResource(r.c_str())) chassis.SaveHeldState(*m);
#else
                        static_cast<void>(r);
#endif
                        return VI_SUCCESS;
                    }));
                } catch (const host::HostError&) {
                    // Stopping: the stop saves.
                }
            }
            lock.lock();
        }
    }

    host::ModuleHost& host_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::string> pending_;
    std::chrono::steady_clock::time_point due_;
    bool end_ = false;
    std::thread thread_;
};

}  // namespace

bool IsLoopbackListen(const std::string& listen) {
    const std::string host = HostOf(listen);
    if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
    if (host.rfind("127.", 0) == 0) {
        // 127.0.0.0/8, written as four decimal parts.
        int parts = 0;
        std::istringstream in(host);
        std::string part;
        while (std::getline(in, part, '.')) {
            if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(part) > 255) {
                return false;
            }
            ++parts;
        }
        return parts == 4;
    }
    return false;
}

std::string RefusalOf(const ServeOptions& o) {
    if (o.listen.find(':') == std::string::npos) return "--listen " + o.listen + " is not host:port";
    if (o.tlsCert.empty() != o.tlsKey.empty()) return "--tls-cert and --tls-key go together";
    if (!o.clientCa.empty() && o.tlsCert.empty()) return "--tls-client-ca needs --tls-cert and --tls-key";
    if (!IsLoopbackListen(o.listen) && (o.tlsCert.empty() || o.tokenFile.empty())) {
        return "refusing to listen on " + o.listen +
               ", which is not a loopback address, without both TLS (--tls-cert, --tls-key) and a token "
               "(--token-file): anyone who reaches the port could drive the modules";
    }
    if (!o.http.empty() && !IsLoopbackListen(o.http.find(':') == std::string::npos ? "127.0.0.1:" + o.http : o.http)) {
        return "refusing to serve the panel's page on " + o.http +
               ": it has no TLS and listens on loopback only (reach it through an SSH tunnel)";
    }
    return "";
}

namespace {

std::atomic<bool> signalled{false};

}  // namespace

std::string ReadTokenFile(const std::string& path) {
    std::string token = ReadFile(path, "token file");
    const std::size_t end = token.find_first_of("\r\n");
    if (end != std::string::npos) token.erase(end);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
    if (token.empty()) throw std::runtime_error("the token file " + path + " holds no token on its first line");
    return token;
}

int Serve(const ServeOptions& options) {
    if (const std::string why = RefusalOf(options); !why.empty()) {
        Log(why);
        return 2;
    }
    // SIGINT and SIGTERM are taken by one thread of ours: blocked before gRPC starts any thread (its
    // credentials do), so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServiceOptions serviceOptions;
    serviceOptions.allowRegisterAccess = options.allowRegisterAccess;
    serviceOptions.simulated = options.simulated;
    std::shared_ptr<grpc::ServerCredentials> credentials;
    try {
        if (!options.tokenFile.empty()) serviceOptions.token = ReadTokenFile(options.tokenFile);
        if (!options.tlsCert.empty()) {
            grpc::SslServerCredentialsOptions ssl(options.clientCa.empty()
                                                      ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                                      : GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
            ssl.pem_key_cert_pairs.push_back(
                {ReadFile(options.tlsKey, "TLS key"), ReadFile(options.tlsCert, "TLS certificate")});
            if (!options.clientCa.empty()) ssl.pem_root_certs = ReadFile(options.clientCa, "client CA");
            credentials = grpc::SslServerCredentials(ssl);
        } else {
            credentials = grpc::InsecureServerCredentials();
        }
    } catch (const std::exception& e) {
        Log(e.what());
        return 2;
    }

    host::ModuleHost host;
#if !defined(VEXLO_USE_INSTALLED_VISA)
    if (options.simulated) {
        // A simulated module answers to its slot and to its bus and device numbers: one strand for both
        // spellings, so that its sessions, controls, saves and panel never touch it from two threads at once.
        host.SetModuleKey([](const std::string& resource) {
            if (const sim::Module* m = sim::Chassis::Default().FindResource(resource.c_str())) {
                return "PXI0::CHASSIS1::SLOT" + std::to_string(m->Config().slot);
            }
            return host::ModuleHost::ModuleKey(resource);
        });
    }
#endif
    ModuleService service(host, serviceOptions);
    StateSaver saver(host);
    host::Subscription log = host.Subscribe([&saver](const host::Event& e) {
        if (e.kind == host::EventKind::StateChanged) {
            saver.Changed(e.resource);
            return;
        }
        if (const std::string line = Describe(e); !line.empty()) Log(line);
    });
#if !defined(VEXLO_USE_INSTALLED_VISA)
    if (options.simulated) {
        // The state is taken now, so that a second server (or a tool) on the same state finds it held at once.
        if (!sim::Chassis::Default().AcquireState()) {
            Log("cannot load the simulated modules' state: " + sim::Chassis::Default().StateError());
            return 1;
        }
    }
#endif

    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort(options.listen, credentials, &port);
    builder.SetMaxReceiveMessageSize(MAX_RECEIVE_BYTES);
    builder.SetMaxSendMessageSize(MAX_SEND_BYTES);
    // A whole waveform in flight at once: HTTP/2's flow control would otherwise hold an 8 MiB upload to its
    // 64 KiB opening window, a round trip per window, until its own probing grows it.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, MAX_RECEIVE_BYTES);
    builder.RegisterService(service.Grpc());
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || port == 0) {
        Log("cannot listen on " + options.listen + " (in use, or not an address of this machine)");
        host.Stop();
        return 1;
    }
    const std::string host_part = options.listen.substr(0, options.listen.rfind(':'));
    std::printf("vexlo serve: listening on %s:%d%s%s\n", host_part.c_str(), port,
                options.tlsCert.empty() ? "" : " (TLS)", serviceOptions.token.empty() ? "" : " (token)");
    std::fflush(stdout);

    if (options.simulated) cli::AnnounceServer(host_part + ":" + std::to_string(port));

    // The soft front panel, a second front-end of the same host: its calls queue with the gRPC clients'.
    std::unique_ptr<cli::PanelFrontEnd> panel;
    if (!options.http.empty()) {
        try {
            cli::PanelOptions panelOptions;
            panelOptions.resource = options.panelResource;
            if (options.panelFrameRate > 0) panelOptions.frameRate = options.panelFrameRate;
            cli::ParsePanelAddress(options.http, &panelOptions);
            panel = std::make_unique<cli::PanelFrontEnd>(host, panelOptions);
            panel->Start();
        } catch (const std::exception& e) {
            Log(std::string("the panel's page cannot start: ") + e.what());
            service.Stop();
            server->Shutdown(std::chrono::system_clock::now());
            server->Wait();
            host.Stop();
            return 1;
        }
        std::printf("vexlo serve: panel of %s on %s\n", options.panelResource.c_str(), panel->Address().c_str());
        std::fflush(stdout);
    }

    // Sessions whose clients went away without closing them: given back once unused for --session-idle.
    std::mutex leaseMutex;
    std::condition_variable leaseWake;
    bool leasesEnd = false;
    std::thread leases([&] {
        if (!(options.sessionIdleSeconds > 0)) return;
        const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options.sessionIdleSeconds));
        const auto every =
            std::min<std::chrono::steady_clock::duration>(LEASE_CHECK, idle / 4 + std::chrono::milliseconds(1));
        std::unique_lock lock(leaseMutex);
        while (!leaseWake.wait_for(lock, every, [&] { return leasesEnd; })) {
            lock.unlock();
            for (const host::ModuleHost::Expired& e : host.CloseIdle(idle)) {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.1f", e.idleSeconds);
                Log("session " + e.session + " (" + e.resource + "): a client's handle unused for " + seconds +
                    " s given back (--session-idle " + FormatSeconds(options.sessionIdleSeconds) + ")" +
                    (e.closed ? "" : "; the session stays open for its other handles"));
            }
            lock.lock();
        }
    });

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        Log(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
        signalled = true;
        service.Stop();
        server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    });
    server->Wait();
    waiter.join();
    {
        std::lock_guard lock(leaseMutex);
        leasesEnd = true;
    }
    leaseWake.notify_all();
    leases.join();
    panel.reset();  // its pages closed and its queued calls done before the host closes the sessions
    host.Stop();  // closes every session; the simulated chassis saves its state as the last one closes
    int code = 0;
#if !defined(VEXLO_USE_INSTALLED_VISA)
    if (options.simulated) {
        cli::WithdrawServer();
        if (!sim::Chassis::Default().ReleaseState()) {
            Log("the simulated modules' state was not saved: " + sim::Chassis::Default().StateError());
            code = 1;
        }
    }
#endif
    log.Cancel();
    Log("stopped");
    return code;
}

}  // namespace vexlo::server
