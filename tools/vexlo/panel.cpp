// vexlo panel: the soft front panel, a web page served from this process on loopback, as a front-end of the
// module host: every page's calls go into the module's queue (one at a time, in arrival order, beside any other
// front-end's), and every change to the module, whoever made it, reaches every page as the module's new state.
#include "panel.h"

#include "commands.h"
#include "json_reader.h"
#include "output_preview.h"
#include "panel_calls.h"
#include "sim_access.h"
#include "web_server.h"

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "access/register_map.h"
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/module.h"
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vexlo::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto STATE_POLL_INTERVAL = std::chrono::milliseconds(500);  // playback ends, status bits change
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr std::size_t PLOT_POINTS = 2000;
constexpr std::size_t MAX_PLOT_CHANNELS = 16;
constexpr double MIN_SPAN_S = 1e-4;
constexpr double MAX_SPAN_S = 10.0;
constexpr std::size_t FRAME_HEADER_DOUBLES = 4;
constexpr std::size_t FRAME_CHANNEL_DOUBLES = 3;
// What a frame's channel shows: the simulated module's output, or a PreviewShows (RelayOpen for either module).
constexpr double SHOWS_SIMULATED_OUTPUT = 0.0;

struct PlotRequest {
    std::vector<ViUInt16> channels;
    double span = 0.005;
};

struct Client {
    std::shared_ptr<panel::Connection> connection;
    PlotRequest plot;
};

// What the panel's last store on a channel put there, for its tile and pane (the module reports neither a
// waveform's length nor the settings it was synthesised from): no samples when not known.
struct StoredWaveform {
    ViUInt32 samples = 0;
    bool standard = false;  // from Vexlo_ConfigWaveform, with its arguments; else a file's samples
    ViUInt16 shape = 0;
    double frequency = 0, amplitude = 0, offset = 0, phase = 0, dutyCycle = 0;
};

double NumberArg(const panel::JsonValue& args, const char* name) {
    const panel::JsonValue* v = args.Find(name);
    return v != nullptr && v->IsNumber() ? v->Number() : 0.0;
}

const char* ShapeName(ViUInt16 shape) {
    switch (shape) {
        case VEXLO_SHAPE_SINE: return "sine";
        case VEXLO_SHAPE_SQUARE: return "square";
        default: return "triangle";
    }
}

struct LongCall {
    std::shared_ptr<panel::Connection> connection;
    double id = 0;
    std::string call;
    Clock::time_point start;
    double expected = 0;
};

// The channel a call is about (for the host's events), 0 for the module.
int ChannelOf(const panel::JsonValue& args) {
    const panel::JsonValue* c = args.Find("channel");
    return c != nullptr && c->IsNumber() && c->Number() >= 1 && c->Number() <= VEXLO_CHANNEL_COUNT
               ? static_cast<int>(c->Number())
               : 0;
}

}  // namespace

struct PanelFrontEnd::Impl : panel::ConnectionHandler {
    Impl(host::ModuleHost& h, const PanelOptions& o) : host(h), options(o) {}

    // ---- the pages ----
    void Opened(const std::shared_ptr<panel::Connection>& c) override {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            Client client;
            client.connection = c;
            clients[c->Id()] = std::move(client);
        }
        Json hello = Json::MakeObject();
        hello["type"] = "hello";
        hello["resource"] = options.resource;
        hello["simulated"] = simulated != nullptr;
        hello["preview"] = PreviewPlot();
        hello["registers"] = RegisterList();
        c->SendText(hello.Compact());
        Queue("panel.state", 0, false, [this, c](ModuleSession* s) {
            c->SendText(StateMessage(s));
            return VI_SUCCESS;
        });
    }

    void Closed(const std::shared_ptr<panel::Connection>& c) override {
        const std::lock_guard<std::mutex> lock(mutex);
        clients.erase(c->Id());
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
        const panel::JsonValue* found = parsed->Find("args");
        auto args = std::make_shared<panel::JsonValue>(found != nullptr ? *found : *panel::JsonValue::Parse("{}", nullptr));
        if (name == "panel.plot") {
            Subscribe(c, *args);
            return;
        }
        if (!IsPanelCall(name)) {
            Refused(c, requestId, name, "the panel knows no call " + name);
            return;
        }
        const bool changes = name != "panel.peek";
        const std::weak_ptr<panel::Connection> page = c;
        Queue(
            name, ChannelOf(*args), changes,
            [this, c, requestId, name, args](ModuleSession* s) {
                Call(c, requestId, name, *args, s);
                return VI_SUCCESS;
            },
            [page] { return !page.expired(); });
    }

    // ---- calls, on the module's strand ----
    void Call(const std::shared_ptr<panel::Connection>& c, double id, const std::string& call,
              const panel::JsonValue& args, ModuleSession* s) {
        const double expected = ExpectedSeconds(s, call);
        if (expected > 0) {
            const std::lock_guard<std::mutex> lock(mutex);
            longCall = LongCall{c, id, call, Clock::now(), expected};
        }
        CallResult result = RunPanelCall(s, call, args);
        if (result.sent && result.waveformChannel >= 1 && result.waveformChannel <= VEXLO_CHANNEL_COUNT) {
            preview.Stored(result.waveformChannel, result.waveformSamples);
            StoredWaveform w;
            w.samples = result.waveformSamples;
            if (w.samples != 0 && call == "Vexlo_ConfigWaveform") {
                w.standard = true;
                w.shape = static_cast<ViUInt16>(NumberArg(args, "shape"));
                w.frequency = NumberArg(args, "frequency");
                w.amplitude = NumberArg(args, "amplitude");
                w.offset = NumberArg(args, "offset");
                w.phase = NumberArg(args, "phase");
                w.dutyCycle = NumberArg(args, "duty_cycle");
            }
            stored[result.waveformChannel - 1u] = w;
        }
        if (expected > 0) {
            const std::lock_guard<std::mutex> lock(mutex);
            longCall.reset();
        }
        if (!result.sent) {
            Refused(c, id, call, result.refusal);
            return;
        }
        Json r = Json::MakeObject();
        r["type"] = "result";
        r["id"] = id;
        r["call"] = call;
        r["status"] = StatusForPage(result.status, result.explanation);
        r["outputs"] = std::move(result.outputs);
        c->SendText(r.Compact());
    }

    static void Refused(const std::shared_ptr<panel::Connection>& c, double id, const std::string& call,
                        const std::string& why) {
        Json r = Json::MakeObject();
        r["type"] = "result";
        r["id"] = id;
        r["call"] = call;
        Json st = Json::MakeObject();
        st["code"] = nullptr;
        st["name"] = "not sent";
        st["meaning"] = why;
        r["status"] = std::move(st);
        r["outputs"] = Json::MakeObject();
        c->SendText(r.Compact());
    }

    // A job on the panel's session; nothing is queued once the host is stopping.
    void Queue(const std::string& name, int channel, bool changes, std::function<ViStatus(ModuleSession*)> body,
               std::function<bool()> wanted = {}) {
        host::CallInfo info;
        info.exportName = name;
        info.channel = channel;
        info.changes = changes;
        info.stillWanted = std::move(wanted);
        try {
            host.Post(handle, std::move(info), std::move(body), {});
        } catch (const host::HostError&) {
        }
    }

    std::string StateMessage(ModuleSession* s) {
        ApplyForeignChanges();
        Json state = ModuleState(s);
        Json waveforms = Json::MakeArray();
        for (const StoredWaveform& w : stored) {
            if (w.samples == 0) {
                waveforms.Push(Json());
                continue;
            }
            Json j = Json::MakeObject();
            j["samples"] = static_cast<unsigned long>(w.samples);
            if (w.standard) {
                j["shape"] = ShapeName(w.shape);
                j["frequency"] = w.frequency;
                j["amplitude"] = w.amplitude;
                j["offset"] = w.offset;
                j["phase"] = w.phase;
                j["duty_cycle"] = w.dutyCycle;
            }
            waveforms.Push(std::move(j));
        }
        state["waveforms"] = std::move(waveforms);
        state["type"] = "state";
        state["version"] = static_cast<unsigned long long>(++version);
        return state.Compact();
    }

    void Broadcast(const std::string& message) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto& [id, client] : clients) client.connection->SendText(message);
    }

    // Everyone gets the module's state after a change, once however many changes came while it was queued.
    void QueueState() {
        if (stateQueued.exchange(true)) return;
        Queue("panel.state", 0, false, [this](ModuleSession* s) {
            stateQueued = false;
            Broadcast(StateMessage(s));
            return VI_SUCCESS;
        });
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
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = clients.find(c->Id());
        if (it != clients.end()) it->second.plot = std::move(plot);
    }

    // The clock of frames, of the state poll and of progress reports. Frames are made on the module's strand
    // (the simulated module is read between calls, never during one); a frame is skipped while the last one is
    // still waiting there, so a long call does not pile them up.
    void Tick() {
        const auto frameInterval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / static_cast<double>(options.frameRate)));
        auto nextFrame = Clock::now() + frameInterval;
        auto nextPoll = Clock::now() + STATE_POLL_INTERVAL;
        auto nextProgress = Clock::now() + PROGRESS_INTERVAL;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            tickerWake.wait_until(lock, std::min({nextFrame, nextPoll, nextProgress}), [this] { return stopping; });
            if (stopping) break;
            const auto now = Clock::now();
            const bool anyone = !clients.empty();
            if (now >= nextProgress) {
                if (longCall) {
                    Json p = Json::MakeObject();
                    p["type"] = "progress";
                    p["id"] = longCall->id;
                    p["call"] = longCall->call;
                    p["elapsed_s"] = std::chrono::duration<double>(now - longCall->start).count();
                    p["expected_s"] = longCall->expected;
                    longCall->connection->SendText(p.Compact());
                }
                nextProgress = now + PROGRESS_INTERVAL;
            }
            const bool frameDue = now >= nextFrame;
            const bool pollDue = now >= nextPoll;
            const bool frame = anyone && frameDue && !frameQueued;
            const bool poll = anyone && pollDue;
            if (frameDue) nextFrame = now + frameInterval;
            if (pollDue) nextPoll = now + STATE_POLL_INTERVAL;
            if (frame) frameQueued = true;
            lock.unlock();
            if (frame) {
                Queue("panel.frame", 0, false, [this](ModuleSession* s) {
                    MakeFrames(s);
                    return VI_SUCCESS;
                });
            }
            if (poll) QueueState();
            lock.lock();
        }
    }

    void MakeFrames(ModuleSession* s) {
        std::vector<std::pair<std::shared_ptr<panel::Connection>, PlotRequest>> wanted;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            frameQueued = false;
            for (auto& [id, client] : clients) {
                if (!client.plot.channels.empty()) wanted.emplace_back(client.connection, client.plot);
            }
        }
        for (const auto& [connection, plot] : wanted) connection->SendFrame(Frame(plot, s));
    }

    // The simulated module's output is drawn from its own model; any other module's is previewed from its settings
    // (or, asked for, the simulated module's too: the two can then be compared).
    [[nodiscard]] bool PreviewPlot() const { return simulated == nullptr || options.preview; }

    // Float64 header: channels, points, start (s), step (s); per channel its number, 1 when in amperes, and what
    // its values show (SHOWS_SIMULATED_OUTPUT, or a PreviewShows); then Float32 values, channel after channel (a
    // NaN where a trace has none). The simulated output ends now (start before 0); a preview starts at the trigger.
    std::string Frame(const PlotRequest& plot, ModuleSession* s) {
        const std::size_t n = plot.channels.size();
        const double step = plot.span / static_cast<double>(PLOT_POINTS - 1);
        std::vector<double> head(FRAME_HEADER_DOUBLES + FRAME_CHANNEL_DOUBLES * n);
        head[0] = static_cast<double>(n);
        head[1] = static_cast<double>(PLOT_POINTS);
        head[2] = PreviewPlot() ? 0.0 : -plot.span;
        head[3] = step;
        std::vector<float> values(n * PLOT_POINTS);
        if (PreviewPlot()) {
            Preview(plot, s, step, head, values);
        } else {
            Simulated(plot, step, head, values);
        }
        std::string frame(head.size() * sizeof(double) + values.size() * sizeof(float), '\0');
        std::memcpy(frame.data(), head.data(), head.size() * sizeof(double));
        std::memcpy(frame.data() + head.size() * sizeof(double), values.data(), values.size() * sizeof(float));
        return frame;
    }

    void Simulated(const PlotRequest& plot, double step, std::vector<double>& head, std::vector<float>& values) const {
#if !defined(VEXLO_USE_INSTALLED_VISA)
        sim::ChannelBlocks& blocks = simulated->Channels();
        const double t0 = simulated->Now() - plot.span;
        for (std::size_t i = 0; i < plot.channels.size(); ++i) {
            const ViUInt16 c = plot.channels[i];
            double* info = head.data() + FRAME_HEADER_DOUBLES + FRAME_CHANNEL_DOUBLES * i;
            info[0] = c;
            info[1] = blocks.OutputRange(c) == sim::Range::Current ? 1.0 : 0.0;
            float* out = values.data() + i * PLOT_POINTS;
            // The connector carries nothing while the relay is open (as the preview and vexlo scope draw it).
            if (!reg::ch_control::OUTPUT_RELAY.IsSet(blocks.Channel(c).control)) {
                info[2] = static_cast<double>(PreviewShows::RelayOpen);
                std::fill(out, out + PLOT_POINTS, 0.0f);
                continue;
            }
            info[2] = SHOWS_SIMULATED_OUTPUT;
            for (std::size_t k = 0; k < PLOT_POINTS; ++k) {
                out[k] = static_cast<float>(blocks.OutputAt(c, t0 + step * static_cast<double>(k)));
            }
        }
#else
        static_cast<void>(plot);
        static_cast<void>(step);
        static_cast<void>(head);
        static_cast<void>(values);
#endif
    }

    // Another client's change: a waveform it stored has a length the preview cannot read back; a power-up or a new
    // FPGA image (the simulated module's controls are jobs of no session) leaves every length unknown.
    void NoteForeignChange(const host::Event& e) {
        static const char* const STORES[] = {"Vexlo_WaveformSetData", "Vexlo_WaveformCreateFromFile",
                                             "Vexlo_ConfigWaveform"};
        const bool stores = std::find(std::begin(STORES), std::end(STORES), e.exportName) != std::end(STORES);
        if (stores && e.channel >= 1 && e.channel <= VEXLO_CHANNEL_COUNT) {
            unknownLengths |= 1u << e.channel;
        } else if (stores || e.session.empty() || e.exportName == "Vexlo_WriteFpgaBits") {
            unknownLengths |= 1u;
        }
    }

    // On the module's strand: what other clients' changes left unknown.
    void ApplyForeignChanges() {
        const std::uint32_t unknown = unknownLengths.exchange(0);
        for (ViUInt16 c = 0; c <= VEXLO_CHANNEL_COUNT; ++c) {
            if ((unknown & (1u << c)) == 0) continue;
            preview.LengthUnknown(c);
            for (ViUInt16 k = 1; k <= VEXLO_CHANNEL_COUNT; ++k) {
                if (c == 0 || c == k) stored[k - 1u] = StoredWaveform{};
            }
        }
    }

    // A module whose output is not observed: what each channel drives from its trigger, computed from the
    // registers the trigger latches and the waveform memory (OutputPreview).
    void Preview(const PlotRequest& plot, ModuleSession* s, double step, std::vector<double>& head,
                 std::vector<float>& values) {
        // The samples are read back once, and again only after a change made through the host: the memory port
        // is one for the module, and a transfer of another program on the module must not find its data
        // registers changed by reads of ours that nothing here asked for (another program's store is not seen
        // here at all: its length is not known either).
        ApplyForeignChanges();
        const unsigned generation = moduleChanges.load();
        if (generation != previewGeneration) {
            preview.Forget();
            previewGeneration = generation;
        }
        for (std::size_t i = 0; i < plot.channels.size(); ++i) {
            const ViUInt16 c = plot.channels[i];
            const PreviewTrace t = preview.Trace(s, c, step, values.data() + i * PLOT_POINTS, PLOT_POINTS);
            double* info = head.data() + FRAME_HEADER_DOUBLES + FRAME_CHANNEL_DOUBLES * i;
            info[0] = c;
            info[1] = t.current ? 1.0 : 0.0;
            info[2] = static_cast<double>(t.shows);
        }
    }

    host::ModuleHost& host;
    PanelOptions options;
    std::string moduleKey;
    host::Handle handle = 0;
    ViStatus openStatus = VI_SUCCESS;
#if !defined(VEXLO_USE_INSTALLED_VISA)
    sim::Module* simulated = nullptr;
#else
    const void* simulated = nullptr;
#endif
    std::unique_ptr<panel::WebServer> server;
    host::Subscription subscription;
    std::thread network;
    std::thread ticker;
    std::mutex mutex;
    std::condition_variable tickerWake;
    std::map<std::uint64_t, Client> clients;
    std::optional<LongCall> longCall;
    bool frameQueued = false;
    bool stopping = false;
    bool started = false;
    std::atomic<bool> stateQueued{false};
    std::atomic<unsigned long long> version{0};
    // The preview and what the panel's stores put in each channel, used on the module's strand only;
    // moduleChanges counts the host's change events of the module.
    OutputPreview preview;
    std::array<StoredWaveform, VEXLO_CHANNEL_COUNT> stored{};
    std::atomic<unsigned> moduleChanges{0};
    std::atomic<std::uint32_t> unknownLengths{0};  // bit c: channel c's waveform length is no longer known (0: all)
    unsigned previewGeneration = 0;
};

PanelFrontEnd::PanelFrontEnd(host::ModuleHost& h, const PanelOptions& options)
    : impl_(std::make_unique<Impl>(h, options)) {
    Impl& p = *impl_;
    p.moduleKey = host::ModuleHost::ModuleKey(options.resource);
    try {
        const host::OpenResult r = h.Open(options.resource, options.sessionName);
        if (r.status < VI_SUCCESS) {
            throw ToolError("Vexlo_Open of " + options.resource + " failed: " + StatusText(r.status));
        }
        p.handle = r.handle;
        p.openStatus = r.status;
    } catch (const host::HostError& e) {
        if (e.Why() != host::HostError::Reason::NameInUse) throw ToolError(e.what());
        p.handle = h.Attach(options.sessionName);
    }
#if !defined(VEXLO_USE_INSTALLED_VISA)
    if (SimulatedChassis() != nullptr) p.simulated = SimulatedChassis()->FindResource(options.resource.c_str());
#endif
    panel::ServerOptions web;
    web.address = options.address;
    web.port = options.port;
    web.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    try {
        p.server = std::make_unique<panel::WebServer>(web, p);
    } catch (const std::runtime_error& e) {
        static_cast<void>(h.Close(p.handle));
        throw ToolError(e.what());
    }
}

PanelFrontEnd::~PanelFrontEnd() { Stop(); }

std::string PanelFrontEnd::Address() const { return impl_->server->Address(); }

ViStatus PanelFrontEnd::OpenStatus() const { return impl_->openStatus; }

void PanelFrontEnd::Start() {
    Impl& p = *impl_;
    if (p.started) return;
    p.started = true;
    p.subscription = p.host.Subscribe([&p](const host::Event& e) {
        if (e.kind == host::EventKind::StateChanged && host::ModuleHost::ModuleKey(e.resource) == p.moduleKey) {
            ++p.moduleChanges;
            if (e.session != p.options.sessionName) p.NoteForeignChange(e);
            p.QueueState();
        }
    });
    p.network = std::thread([&p] { p.server->Run(); });
    p.ticker = std::thread([&p] { p.Tick(); });
}

void PanelFrontEnd::Stop() {
    Impl& p = *impl_;
    if (p.handle == 0) return;
    p.server->Stop();
    if (p.network.joinable()) p.network.join();
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        p.stopping = true;
    }
    p.tickerWake.notify_all();
    if (p.ticker.joinable()) p.ticker.join();
    p.subscription.Cancel();
    try {
        // The queue is first in, first out: once this has run, every job the panel queued has finished.
        host::CallInfo info;
        info.exportName = "panel.stop";
        static_cast<void>(p.host.Run(p.handle, std::move(info), [](ModuleSession*) { return VI_SUCCESS; }));
        static_cast<void>(p.host.Close(p.handle));
    } catch (const host::HostError&) {
    }
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        p.clients.clear();
        p.longCall.reset();
    }
    p.handle = 0;
}

void AddFrameRateOption(CLI::App* command, int* frameRate) {
    command
        ->add_option("--frame-rate", *frameRate,
                     "plot frames a second that the panel's page is sent (a frame of a still plot costs the page "
                     "no redraw; fewer spare a slow machine)")
        ->check(CLI::Range(MIN_FRAME_RATE, MAX_FRAME_RATE))
        ->capture_default_str();
}

void ParsePanelAddress(const std::string& text, PanelOptions* options) {
    std::string host = options->address;
    std::string port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || end == nullptr || *end != '\0' || n > 65535) {
        throw UsageError("the panel's address must be HOST:PORT or PORT (port 0 to 65535), not " + text);
    }
    options->address = host;
    options->port = static_cast<unsigned short>(n);
}

namespace {

struct PanelArgs {
    std::string listen = "127.0.0.1:0";
    bool open = false;
    bool preview = false;
    int frameRate = DEFAULT_FRAME_RATE;
};

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted = true; }

void OpenInBrowser(const std::string& url) {
#if defined(_WIN32)
    const std::string command = "start \"\" \"" + url + "\"";
#else
    const std::string command = "xdg-open '" + url + "' >/dev/null 2>&1 &";
#endif
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "vexlo: could not start a browser; open the address above\n");
    }
}

void RunPanel(Context& ctx, const PanelArgs& a) {
    PanelOptions options;
    options.resource = ctx.Options().resource;
    ParsePanelAddress(a.listen, &options);
    options.preview = a.preview;
    options.frameRate = a.frameRate;
    PrepareVisa(ctx.Options());
    host::ModuleHost host;
    {
        PanelFrontEnd panel(host, options);
        if (panel.OpenStatus() > VI_SUCCESS) {
            std::fprintf(stderr, "vexlo: warning: Vexlo_Open: %s\n", StatusText(panel.OpenStatus()).c_str());
        }
        interrupted = false;
        std::signal(SIGINT, OnInterrupt);
        std::signal(SIGTERM, OnInterrupt);
        panel.Start();
        const std::string url = panel.Address();
        std::printf("vexlo panel: %s on %s\n", options.resource.c_str(), url.c_str());
        std::fflush(stdout);
        if (a.open) OpenInBrowser(url);
        while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        panel.Stop();
        ctx.Out()["address"] = url;
    }
    host.Stop();
    std::fprintf(stderr, "vexlo panel: stopped\n");
}

}  // namespace

void AddPanelCommands(CLI::App& app, Context& ctx) {
    auto args = std::make_shared<PanelArgs>();
    CLI::App* cmd = app.add_subcommand(
        "panel", "The soft front panel: serve the module's web page on loopback and print its address with its "
                 "access token; runs until SIGINT or SIGTERM");
    cmd->add_option("--listen", args->listen,
                    "loopback address and port: 127.0.0.1:PORT, [::1]:PORT, localhost:PORT or PORT (0: a free one)")
        ->capture_default_str();
    cmd->add_flag("--open", args->open, "open the address in the desktop's browser");
    AddFrameRateOption(cmd, &args->frameRate);
    cmd->add_flag("--preview", args->preview,
                  "plot the preview computed from the settings even on the simulated module, as on a real module "
                  "(for testing the preview against the simulated output)");
    cmd->callback([&ctx, args] {
        ctx.RequireLocal("panel", "it opens the module in this process; vexlo serve --http HOST:PORT serves the "
                                  "panel beside the server");
        RunPanel(ctx, *args);
    });
}

}  // namespace vexlo::cli
