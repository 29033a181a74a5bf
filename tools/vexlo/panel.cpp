// vexlo panel: the soft front panel, a web page served from this process on loopback. The process owns the
// module's session; every page's calls run on one thread in arrival order (the driver is not thread-safe per
// session), and after each call that may have changed the module every page gets its new state.
#include "commands.h"
#include "json_reader.h"
#include "panel_calls.h"
#include "sim_access.h"
#include "web_server.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/module.h"
#endif

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vexlo::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(40);   // 25 frames a second
constexpr auto STATE_POLL_INTERVAL = std::chrono::milliseconds(500);  // playback ends, status bits change
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr std::size_t PLOT_POINTS = 2000;
constexpr std::size_t MAX_PLOT_CHANNELS = 16;
constexpr double MIN_SPAN_S = 1e-4;
constexpr double MAX_SPAN_S = 10.0;
constexpr std::size_t FRAME_HEADER_DOUBLES = 4;

// The jobs of one module, one at a time, in the order they came.
class ModuleQueue {
public:
    ModuleQueue() : thread_([this] { Loop(); }) {}
    ~ModuleQueue() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Post(std::function<void()> job) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping, and everything queued is done
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

struct PlotRequest {
    std::vector<ViUInt16> channels;
    double span = 0.005;
};

struct Client {
    std::shared_ptr<panel::Connection> connection;
    PlotRequest plot;
};

struct LongCall {
    std::shared_ptr<panel::Connection> connection;
    double id = 0;
    std::string call;
    Clock::time_point start;
    double expected = 0;
};

class PanelApp : public panel::ConnectionHandler {
public:
    PanelApp(ModuleSession* session, std::string resource) : session_(session), resource_(std::move(resource)) {
#if !defined(VEXLO_USE_INSTALLED_VISA)
        if (SimulatedChassis() != nullptr) simulated_ = SimulatedChassis()->FindResource(resource_.c_str());
#endif
        ticker_ = std::thread([this] { Tick(); });
    }
    ~PanelApp() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        tickerWake_.notify_all();
        ticker_.join();
    }

    void Opened(const std::shared_ptr<panel::Connection>& c) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Client client;
            client.connection = c;
            clients_[c->Id()] = std::move(client);
        }
        Json hello = Json::MakeObject();
        hello["type"] = "hello";
        hello["resource"] = resource_;
        hello["simulated"] = simulated_ != nullptr;
        hello["registers"] = RegisterList();
        c->SendText(hello.Compact());
        queue_.Post([this, c] { c->SendText(StateMessage()); });
    }

    void Closed(const std::shared_ptr<panel::Connection>& c) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(c->Id());
    }

    void Received(const std::shared_ptr<panel::Connection>& c, std::string message) override {
        std::string error;
        std::optional<panel::JsonValue> parsed = panel::JsonValue::Parse(message, &error);
        const panel::JsonValue* id = parsed ? parsed->Find("id") : nullptr;
        const panel::JsonValue* call = parsed ? parsed->Find("call") : nullptr;
        if (!parsed || id == nullptr || !id->IsNumber() || call == nullptr || !call->IsString()) {
            Json e = Json::MakeObject();
            e["type"] = "error";
            e["text"] = parsed ? "a message needs a number id and a call name" : "unreadable message: " + error;
            c->SendText(e.Compact());
            return;
        }
        const double requestId = id->Number();
        const std::string name = call->String();
        static const panel::JsonValue noArgs = *panel::JsonValue::Parse("{}", nullptr);
        const panel::JsonValue* argsFound = parsed->Find("args");
        panel::JsonValue args = argsFound != nullptr ? *argsFound : noArgs;
        if (name == "panel.plot") {
            Subscribe(c, args);
            return;
        }
        if (name == "panel.refresh") {
            queue_.Post([this, c] { c->SendText(StateMessage()); });
            return;
        }
        if (!IsPanelCall(name)) {
            Reply(c, requestId, name, "the panel knows no call " + name);
            return;
        }
        queue_.Post([this, c, requestId, name, args = std::move(args)] { Run(c, requestId, name, args); });
    }

private:
    void Reply(const std::shared_ptr<panel::Connection>& c, double id, const std::string& call,
               const std::string& refusal) {
        Json r = Json::MakeObject();
        r["type"] = "result";
        r["id"] = id;
        r["call"] = call;
        Json st = Json::MakeObject();
        st["code"] = nullptr;
        st["name"] = "not sent";
        st["meaning"] = refusal;
        r["status"] = std::move(st);
        r["outputs"] = Json::MakeObject();
        c->SendText(r.Compact());
    }

    // On the module's thread.
    void Run(const std::shared_ptr<panel::Connection>& c, double id, const std::string& call,
             const panel::JsonValue& args) {
        const double expected = ExpectedSeconds(session_, call);
        if (expected > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            longCall_ = LongCall{c, id, call, Clock::now(), expected};
        }
        CallResult result = RunPanelCall(session_, call, args);
        if (expected > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            longCall_.reset();
        }
        if (!result.sent) {
            Reply(c, id, call, result.refusal);
            return;
        }
        Json r = Json::MakeObject();
        r["type"] = "result";
        r["id"] = id;
        r["call"] = call;
        r["status"] = StatusForPage(result.status);
        r["outputs"] = std::move(result.outputs);
        c->SendText(r.Compact());
        if (result.changes) Broadcast(StateMessage());
    }

    std::string StateMessage() {
        Json state = ModuleState(session_);
        state["type"] = "state";
        state["version"] = static_cast<unsigned long long>(++version_);
        return state.Compact();
    }

    void Broadcast(const std::string& message) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, client] : clients_) client.connection->SendText(message);
    }

    void Subscribe(const std::shared_ptr<panel::Connection>& c, const panel::JsonValue& args) {
        PlotRequest plot;
        if (const panel::JsonValue* list = args.Find("channels"); list != nullptr && list->IsArray()) {
            for (const panel::JsonValue& v : list->Items()) {
                if (v.IsNumber() && v.Number() >= 1 && v.Number() <= VEXLO_CHANNEL_COUNT &&
                    plot.channels.size() < MAX_PLOT_CHANNELS) {
                    plot.channels.push_back(static_cast<ViUInt16>(v.Number()));
                }
            }
        }
        if (const panel::JsonValue* span = args.Find("span_s"); span != nullptr && span->IsNumber()) {
            plot.span = std::fmin(std::fmax(span->Number(), MIN_SPAN_S), MAX_SPAN_S);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = clients_.find(c->Id());
        if (it != clients_.end()) it->second.plot = std::move(plot);
    }

    // The clock of frames, of the state poll and of progress reports. Frames are made on the module's thread
    // (the simulated module is read between calls, never during one); a frame is skipped while the last one
    // is still waiting there, so a long call does not pile them up.
    void Tick() {
        auto nextPoll = Clock::now() + STATE_POLL_INTERVAL;
        auto nextProgress = Clock::now() + PROGRESS_INTERVAL;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            tickerWake_.wait_for(lock, FRAME_INTERVAL, [this] { return stopping_; });
            if (stopping_) break;
            const auto now = Clock::now();
            const bool anyone = !clients_.empty();
            if (anyone && !frameQueued_) {
                frameQueued_ = true;
                queue_.Post([this] { MakeFrames(); });
            }
            if (anyone && now >= nextPoll && !pollQueued_) {
                pollQueued_ = true;
                queue_.Post([this] {
                    const std::string state = StateMessage();
                    Broadcast(state);
                    const std::lock_guard<std::mutex> l(mutex_);
                    pollQueued_ = false;
                });
                nextPoll = now + STATE_POLL_INTERVAL;
            }
            if (longCall_ && now >= nextProgress) {
                Json p = Json::MakeObject();
                p["type"] = "progress";
                p["id"] = longCall_->id;
                p["call"] = longCall_->call;
                p["elapsed_s"] = std::chrono::duration<double>(now - longCall_->start).count();
                p["expected_s"] = longCall_->expected;
                longCall_->connection->SendText(p.Compact());
                nextProgress = now + PROGRESS_INTERVAL;
            }
        }
    }

    void MakeFrames() {
        std::vector<std::pair<std::shared_ptr<panel::Connection>, PlotRequest>> wanted;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            frameQueued_ = false;
            for (auto& [id, client] : clients_) {
                if (!client.plot.channels.empty()) wanted.emplace_back(client.connection, client.plot);
            }
        }
        for (const auto& [connection, plot] : wanted) connection->SendFrame(Frame(plot));
    }

    // Float64 header: channels, points, start (s, before now), step (s); per channel its number and 1 when in
    // amperes; then Float32 values, channel after channel.
    std::string Frame(const PlotRequest& plot) {
        const std::size_t n = plot.channels.size();
        const double step = plot.span / static_cast<double>(PLOT_POINTS - 1);
        std::vector<double> head(FRAME_HEADER_DOUBLES + 2 * n);
        head[0] = static_cast<double>(n);
        head[1] = static_cast<double>(PLOT_POINTS);
        head[2] = -plot.span;
        head[3] = step;
        std::vector<float> values(n * PLOT_POINTS);
#if !defined(VEXLO_USE_INSTALLED_VISA)
        if (simulated_ != nullptr) {
            sim::ChannelBlocks& blocks = simulated_->Channels();
            const double t0 = simulated_->Now() - plot.span;
            for (std::size_t i = 0; i < n; ++i) {
                const ViUInt16 c = plot.channels[i];
                head[FRAME_HEADER_DOUBLES + 2 * i] = c;
                head[FRAME_HEADER_DOUBLES + 2 * i + 1] = blocks.OutputRange(c) == sim::Range::Current ? 1.0 : 0.0;
                for (std::size_t k = 0; k < PLOT_POINTS; ++k) {
                    values[i * PLOT_POINTS + k] =
                        static_cast<float>(blocks.OutputAt(c, t0 + step * static_cast<double>(k)));
                }
            }
        }
#endif
        if (simulated_ == nullptr) PreviewFrame(plot, head, values);
        std::string frame(head.size() * sizeof(double) + values.size() * sizeof(float), '\0');
        std::memcpy(frame.data(), head.data(), head.size() * sizeof(double));
        std::memcpy(frame.data() + head.size() * sizeof(double), values.data(), values.size() * sizeof(float));
        return frame;
    }

    // A real module's output is not measured: the preview draws each channel's programmed DC level while its
    // relay is closed (waveform channels at their DC level, as the page's note says).
    void PreviewFrame(const PlotRequest& plot, std::vector<double>& head, std::vector<float>& values) {
        for (std::size_t i = 0; i < plot.channels.size(); ++i) {
            const ViUInt16 c = plot.channels[i];
            ViUInt16 function = 0, mode = 0, relay = 0;
            ViReal64 level = 0;
            const bool ok = Vexlo_QueryOutputFunction(session_, c, &function, &mode) == VI_SUCCESS &&
                            Vexlo_QuerySingleChOutputConnect(session_, c, &relay) == VI_SUCCESS &&
                            Vexlo_QueryDcAmplitude(session_, c, &level) == VI_SUCCESS;
            head[FRAME_HEADER_DOUBLES + 2 * i] = c;
            head[FRAME_HEADER_DOUBLES + 2 * i + 1] = mode == VEXLO_MODE_CURRENT ? 1.0 : 0.0;
            const float v = ok && relay == VEXLO_CONNECTED ? static_cast<float>(level) : 0.0f;
            std::fill(values.begin() + static_cast<std::ptrdiff_t>(i * PLOT_POINTS),
                      values.begin() + static_cast<std::ptrdiff_t>((i + 1) * PLOT_POINTS), v);
        }
    }

    ModuleSession* session_;
    std::string resource_;
#if !defined(VEXLO_USE_INSTALLED_VISA)
    sim::Module* simulated_ = nullptr;
#else
    void* simulated_ = nullptr;
#endif
    std::mutex mutex_;
    std::map<std::uint64_t, Client> clients_;
    std::optional<LongCall> longCall_;
    bool frameQueued_ = false;
    bool pollQueued_ = false;
    bool stopping_ = false;
    std::condition_variable tickerWake_;
    std::atomic<unsigned long long> version_{0};
    ModuleQueue queue_;  // after everything its jobs use, so it finishes them before those go
    std::thread ticker_;
};

struct PanelArgs {
    std::string address = "127.0.0.1";
    unsigned port = 0;
    bool open = false;
};

panel::WebServer* runningServer = nullptr;

extern "C" void StopOnSignal(int) {
    if (runningServer != nullptr) runningServer->Stop();
}

void OpenInBrowser(const std::string& url) {
#if defined(_WIN32)
    const std::string command = "start \"\" \"" + url + "\"";
#else
    const std::string command = "xdg-open '" + url + "' >/dev/null 2>&1 &";
#endif
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "vexlo: could not open a browser; open %s\n", url.c_str());
}

void RunPanel(Context& ctx, const PanelArgs& a) {
    if (a.port > 65535) throw UsageError("--port must be 0 (a free port) to 65535");
    ModuleSession* session = ctx.Session();
    PanelApp app(session, ctx.Options().resource);
    panel::ServerOptions options;
    options.address = a.address;
    options.port = static_cast<unsigned short>(a.port);
    options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    std::unique_ptr<panel::WebServer> server;
    try {
        server = std::make_unique<panel::WebServer>(options, app);
    } catch (const std::runtime_error& e) {
        throw ToolError(e.what());
    }
    runningServer = server.get();
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    const std::string url = server->Address();
    std::printf("vexlo panel: %s on %s\n", ctx.Options().resource.c_str(), url.c_str());
    std::fflush(stdout);
    if (a.open) OpenInBrowser(url);
    server->Run();
    runningServer = nullptr;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::fprintf(stderr, "vexlo panel: stopped\n");
    ctx.Out()["address"] = url;
}

}  // namespace

void AddPanelCommands(CLI::App& app, Context& ctx) {
    auto args = std::make_shared<PanelArgs>();
    CLI::App* cmd = app.add_subcommand(
        "panel", "The soft front panel: serve the module's web page on loopback and print its address (with its "
                 "access token); runs until interrupted");
    cmd->add_option("--address", args->address, "loopback address to listen on: 127.0.0.1, ::1 or localhost")
        ->capture_default_str();
    cmd->add_option("--port", args->port, "port to listen on (0: a free one)")->capture_default_str();
    cmd->add_flag("--open", args->open, "open the address in the desktop's browser");
    cmd->callback([&ctx, args] { RunPanel(ctx, *args); });
}

}  // namespace vexlo::cli
