// What the scope captured: the outputs of some channels sampled at a fixed step, and how to write them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexlo::cli {

struct ChannelTrace {
    unsigned channel = 0;
    bool current = false;        // amperes (current mode) or volts
    bool connected = true;       // relay closed; an open relay drives nothing
    std::string description;     // "1 kHz, 10 V peak to peak around 15 V; sample period 2 µs", "DC 5 V"; "; " parts
    std::vector<double> values;  // volts or amperes, one per time step
};

struct Capture {
    std::string title;  // names the module
    double start = 0.0; // seconds, of the first sample (relative to the capture's time origin)
    double step = 0.0;  // seconds between samples
    std::size_t samples = 0;
    bool triggerAtStart = false;  // time 0 is the instant of the channels' last trigger (marked on the plot)
    std::vector<ChannelTrace> channels;
};

// CSV: a header "time_s,ch1_V,ch3_A", then one row per sample, numbers in full precision.
void WriteCsv(const Capture& capture, const std::string& path);
// A plot with axes, units, grid, a legend entry per channel and the title: PNG or SVG by the path's extension.
// Volts and milliamperes get a panel each when both are present.
void WritePlot(const Capture& capture, const std::string& path);

}  // namespace vexlo::cli
