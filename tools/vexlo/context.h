// What every subcommand shares: the global options, the module session (opened on first use and closed at the
// end), the check of each export's status, and output in text or JSON.
#pragma once

#include <vexlo/vexlo.h>

#include "json.h"
#include "support/explain.h"

#include <initializer_list>

#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vexlo::cli {

inline constexpr const char* DEFAULT_RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR";

// Exit codes of the tool.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_CALL_FAILED = 1;  // an export returned an error status
inline constexpr int EXIT_USAGE = 2;        // the command line or its values were not understood
inline constexpr int EXIT_TEST_FAILED = 3;  // a self-test ran and reported a failure

// An export returned an error status: the tool stops and reports it, with the explanation of the refusal (the
// argument to blame, its value, the valid range, what usually helps).
class CallFailed : public std::runtime_error {
public:
    CallFailed(std::string exportName, ViStatus status, support::Explanation why);
    [[nodiscard]] const std::string& ExportName() const { return export_; }
    [[nodiscard]] ViStatus Status() const { return status_; }
    [[nodiscard]] const support::Explanation& Why() const { return why_; }

private:
    std::string export_;
    ViStatus status_;
    support::Explanation why_;
};

// A value the tool itself refuses (before any export is called).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Some other failure of the tool (a file it cannot write, no simulated module behind VISA).
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::string resource = DEFAULT_RESOURCE;
    bool json = false;
    bool ephemeral = false;  // the simulated module does not keep its state in the state file
    std::string server;      // --server / VEXLO_SERVER: refused (subcommands do not run through a server yet)
    bool quiet = false;      // no progress display
};

class Context {
public:
    explicit Context(GlobalOptions& options) : options_(options) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    [[nodiscard]] const GlobalOptions& Options() const { return options_; }
    [[nodiscard]] bool JsonOutput() const { return options_.json; }

    // The session on --resource, opened by the first call (with progress when the open is long: the first open
    // after power-up runs the module's start-up sequence and reset).
    [[nodiscard]] ModuleSession* Session();
    // The VISA instrument session behind it (Vexlo_QueryVisaInstrHandler).
    [[nodiscard]] ViSession Instrument();
    // Closes the session and the resource manager (also done by the destructor).
    void Close();
    // The same at the end of a command that went well: a failing close of the resource manager throws
    // CallFailed. With the simulated module that close saves its state, so the command's changes were not kept.
    void CloseChecked();

    // The result of an export: an error throws CallFailed, explained from the call's arguments as the export
    // names them ({"channel", 3}, {"level", 5.0}); a warning is reported on standard error and the tool goes on.
    // Returns the status.
    ViStatus Check(const char* exportName, ViStatus status, std::initializer_list<support::CallArg> args = {});

    // Output: the JSON document (printed by Finish when --json), or text lines printed at once otherwise.
    [[nodiscard]] cli::Json& Out() { return out_; }
    void Text(const std::string& line) const;
    void Finish();

    // Whether progress may be shown (standard error is a terminal and not --quiet).
    [[nodiscard]] bool ShowProgress() const;

private:
    GlobalOptions& options_;
    ViSession rm_ = 0;
    bool rmOpen_ = false;
    ModuleSession* session_ = nullptr;
    cli::Json out_ = cli::Json::MakeObject();
    std::vector<std::string> warnings_;
    bool failed_ = false;  // an error was reported: a close that fails for the same reason says nothing new
};

// "VI_ERROR_TMO (0xBFFF0015): the module or one of its flash devices ...", from the shared status table.
[[nodiscard]] std::string StatusText(ViStatus status);
[[nodiscard]] cli::Json StatusJson(ViStatus status);

}  // namespace vexlo::cli

namespace vexlo::cli {

// A self-test ran and reported a failure (exit code 3; the output is complete).
class TestFailed : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "self-test failed"; }
};

}  // namespace vexlo::cli
