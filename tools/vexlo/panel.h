// The soft front panel as a front-end of a module host: the module's web page, served on loopback, whose calls
// go into the module's queue of the host beside every other front-end's (the gRPC service of vexlo serve), and
// whose pages hear of every change to the module, whoever made it. `vexlo panel` runs one on a host of its own;
// `vexlo serve --http ADDRESS` adds one to the server's host.
#pragma once

#include "module_host.h"

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace vexlo::cli {

// How often the page's plot is sent (a frame equal to the last one costs the page no redraw): 25 a second
// unless the operator asks for fewer, to spare a slow or battery-powered machine, or more.
inline constexpr int DEFAULT_FRAME_RATE = 25;
inline constexpr int MIN_FRAME_RATE = 1;
inline constexpr int MAX_FRAME_RATE = 50;

struct PanelOptions {
    std::string resource;                // the module the page shows
    std::string address = "127.0.0.1";   // loopback only: 127.0.0.1, ::1 or localhost
    unsigned short port = 0;             // 0: a free port
    std::string sessionName = "panel";   // the host session it opens, or attaches to when it is open already
    // Plot the preview computed from the module's settings even when the module is simulated (as the page of a
    // real module always does), so that the preview can be checked against the simulated output.
    bool preview = false;
    int frameRate = DEFAULT_FRAME_RATE;  // plot frames a second, MIN_FRAME_RATE to MAX_FRAME_RATE
};

// --frame-rate on a command that serves the page (vexlo panel, vexlo serve --http), into *frameRate.
void AddFrameRateOption(CLI::App* command, int* frameRate);

// "127.0.0.1:8080", "[::1]:0", "localhost:8080" or a port alone: the address and port of PanelOptions.
// Throws UsageError when the text is neither.
void ParsePanelAddress(const std::string& text, PanelOptions* options);

class PanelFrontEnd {
public:
    // Opens (or attaches to) its session on the host and binds its port; throws ToolError naming what failed
    // (a refused open with its status, an address that is not loopback, a port in use).
    PanelFrontEnd(host::ModuleHost& host, const PanelOptions& options);
    ~PanelFrontEnd();  // Stop()
    PanelFrontEnd(const PanelFrontEnd&) = delete;
    PanelFrontEnd& operator=(const PanelFrontEnd&) = delete;

    // "http://127.0.0.1:PORT/?token=...": the address to open, with its access token.
    [[nodiscard]] std::string Address() const;
    // The open's status (VI_WARN_CONFIG_NLOADED when the module runs on default calibration), or VI_SUCCESS for
    // an attach.
    [[nodiscard]] ViStatus OpenStatus() const;

    // Serves on a thread of its own until Stop: closes every page, lets the calls it queued finish, gives its
    // session back.
    void Start();
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vexlo::cli
