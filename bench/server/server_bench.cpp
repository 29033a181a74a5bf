// The module server's cost: one DC level call through a server on loopback (median and 99th percentile) beside
// the same call made locally, and a store of 1,048,576 samples through the server beside the local store. The
// server is the built vexlo serve, started on 127.0.0.1:0 with a simulated module of its own.
#include "support/opened_module.h"

#include "vexlo/v1/module.grpc.pb.h"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace v1 = vexlo::v1;
using Clock = std::chrono::steady_clock;

constexpr ViUInt32 FULL_WAVEFORM = VEXLO_WAVEFORM_MAX_SAMPLES;

// vexlo serve in a process of its own, stopped with SIGTERM at the end of the program.
class ServerProcess {
public:
    ServerProcess() {
        int out[2];
        if (pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(VEXLO_TOOL_PATH, VEXLO_TOOL_PATH, "--ephemeral", "serve", "--listen", "127.0.0.1:0",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::FILE* f = fdopen(out[0], "r");
        char line[256] = {};
        if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) std::abort();
        std::fclose(f);
        const std::string text = line;
        address_ = "127.0.0.1:" + text.substr(text.rfind(':') + 1, text.find_first_of(" \n", text.rfind(':')) - text.rfind(':') - 1);
        grpc::ChannelArguments args;
        args.SetMaxReceiveMessageSize(64 << 20);
        args.SetMaxSendMessageSize(64 << 20);
        stub_ = v1::ModuleService::NewStub(grpc::CreateCustomChannel(address_, grpc::InsecureChannelCredentials(), args));
        grpc::ClientContext ctx;
        v1::OpenRequest rq;
        rq.set_resource("PXI0::CHASSIS1::SLOT2::INSTR");
        v1::OpenResponse rs;
        if (!stub_->Open(&ctx, rq, &rs).ok() || rs.session() == 0) std::abort();
        session_ = rs.session();
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    [[nodiscard]] v1::ModuleService::Stub& Stub() { return *stub_; }
    [[nodiscard]] std::uint64_t Session() const { return session_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::unique_ptr<v1::ModuleService::Stub> stub_;
    std::uint64_t session_ = 0;
};

ServerProcess& Server() {
    static ServerProcess server;
    return server;
}

vexlo::bench::OpenedModule& Local() {
    static vexlo::bench::OpenedModule module;
    return module;
}

void Percentiles(benchmark::State& state, std::vector<double>& seconds) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
    state.counters["p99_us"] = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e6;
}

// Baseline: the driver's call in this process, on its own simulated module.
void BM_Local_ConfigureDcAmplitude(benchmark::State& state) {
    ModuleSession* s = Local().session;
    std::vector<double> seconds;
    seconds.reserve(1 << 20);
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(Vexlo_ConfigureDcAmplitude(s, 1, 5.0));
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    Percentiles(state, seconds);
}
BENCHMARK(BM_Local_ConfigureDcAmplitude)->Unit(benchmark::kMicrosecond);

// The same call through the server on loopback: a round trip, the module's queue, the driver.
void BM_Remote_ConfigureDcAmplitude(benchmark::State& state) {
    ServerProcess& server = Server();
    v1::ConfigureDcAmplitudeRequest rq;
    rq.set_session(server.Session());
    rq.set_channel(1);
    rq.set_level(5.0);
    std::vector<double> seconds;
    seconds.reserve(1 << 20);
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        grpc::ClientContext ctx;
        v1::ConfigureDcAmplitudeResponse rs;
        if (!server.Stub().ConfigureDcAmplitude(&ctx, rq, &rs).ok()) state.SkipWithError("RPC failed");
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    Percentiles(state, seconds);
}
BENCHMARK(BM_Remote_ConfigureDcAmplitude)->Unit(benchmark::kMicrosecond);

void BM_Local_WaveformSetData_1M(benchmark::State& state) {
    ModuleSession* s = Local().session;
    std::vector<ViReal64> samples(FULL_WAVEFORM, 12.5);
    for (auto _ : state) benchmark::DoNotOptimize(Vexlo_WaveformSetData(s, 2, FULL_WAVEFORM, samples.data()));
}
BENCHMARK(BM_Local_WaveformSetData_1M)->Unit(benchmark::kMillisecond);

// The remote store includes filling the request, as a client with its samples in an array does.
void BM_Remote_WaveformSetData_1M(benchmark::State& state) {
    ServerProcess& server = Server();
    std::vector<ViReal64> samples(FULL_WAVEFORM, 12.5);
    for (auto _ : state) {
        v1::WaveformSetDataRequest rq;
        rq.set_session(server.Session());
        rq.set_channel(2);
        rq.set_count(FULL_WAVEFORM);
        rq.mutable_data()->Add(samples.begin(), samples.end());
        grpc::ClientContext ctx;
        v1::WaveformSetDataResponse rs;
        if (!server.Stub().WaveformSetData(&ctx, rq, &rs).ok() || rs.status().code() != VI_SUCCESS) {
            state.SkipWithError("store failed");
        }
    }
}
BENCHMARK(BM_Remote_WaveformSetData_1M)->Unit(benchmark::kMillisecond);

}  // namespace
