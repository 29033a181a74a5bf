// vexlo: the command-line tool of the Vexlo module, one subcommand per task, over the library's exports.
// Without --resource it works on the module in the default slot; with the simulated VISA that module is
// simulated and keeps its state between runs.
#include "commands.h"
#include "input.h"
#include "tool.h"

#include "access/visa.h"

#include <CLI/CLI.hpp>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#include <algorithm>
#include <functional>
#include <regex>
#include <string_view>
#include <vector>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

using namespace vexlo::cli;

namespace {

constexpr const char* FOOTER =
    "Exit codes: 0 success (warnings are printed and still exit 0), 1 an export failed (its name, status name, "
    "meaning and hex value are printed), 2 bad command line, 3 a self-test reported a failure.\n";

int Fail(const Context& ctx, int code, Json error, const std::string& text) {
    std::fflush(stdout);  // what was printed before comes before the error line when both go to one file
    std::fprintf(stderr, "vexlo: %s\n", text.c_str());
    if (ctx.JsonOutput()) {
        Json doc = Json::MakeObject();
        doc["error"] = std::move(error);
        std::printf("%s\n", doc.Dump().c_str());
    }
    return code;
}

// CLI11 words its refusals in its own way ("Value 9 not in range 0 to 8", "saw not in {sine,square}"); the
// tool says them as it says its own ("9 is not one of 0 to 8", "'saw' is not one of sine, square").
std::string InToolStyle(std::string text) {
    static const std::regex range(R"(Value (\S+) not in range (\S+) to (\S+))");
    static const std::regex member(R"((\S+) not in \{([^}]*)\})");
    text = std::regex_replace(text, range, "$1 is not one of $2 to $3");
    std::smatch m;
    if (std::regex_search(text, m, member)) {
        std::string set = m[2].str();
        for (std::size_t at = set.find(','); at != std::string::npos; at = set.find(',', at + 2)) {
            set.replace(at, 1, ", ");
        }
        text = m.prefix().str() + "'" + m[1].str() + "' is not one of " + set + m.suffix().str();
    }
    return text;
}

// The output was all written (a full disk or a closed pipe behind standard output is a failure of the command).
bool OutputWritten() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    std::fprintf(stderr, "vexlo: cannot write standard output: %s\n", std::strerror(errno));
    return false;
}

// CLI11 takes "-inf" or "-nan" for an option it does not know; say what the tool makes of such a value.
void ExplainNonFiniteArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string lower = argv[i];
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "-inf" || lower == "-infinity" || lower.rfind("-nan", 0) == 0) {
            std::fprintf(stderr, "vexlo: '%s' is no value the tool takes: numbers are finite and decimal\n", argv[i]);
        }
    }
}

// The file a function was loaded from, or a placeholder where the platform does not say.
std::string LibraryOf(const void* function, const char* otherwise) {
#if defined(_WIN32)
    static_cast<void>(function);
    return otherwise;
#else
    Dl_info info{};
    if (dladdr(function, &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
    return otherwise;
#endif
}

// vexlo --version: the tool, the driver library and the VISA library the VISA calls bind to.
std::string VersionText() {
    return std::string("vexlo ") + VEXLO_TOOL_VERSION + "\n" +
           "driver library  " + LibraryOf(reinterpret_cast<const void*>(&Vexlo_Open), "Vexlo_Fundamental.dll") +
           "\n" + "VISA library    " + LibraryOf(reinterpret_cast<const void*>(&viOpen), "visa64.dll");
}

// The closest subcommand name to a mistyped one (edit distance), for "did you mean".
std::string ClosestName(const std::string& typed, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const std::string& name : names) {
        std::vector<std::size_t> row(name.size() + 1);
        for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= typed.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == name[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        if (row[name.size()] < bestDistance) {
            bestDistance = row[name.size()];
            best = name;
        }
    }
    return bestDistance <= std::max<std::size_t>(2, typed.size() / 2) ? best : std::string();
}

// The first word that is not a global option must be a subcommand: name an unknown one as unknown.
void CheckSubcommand(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> names;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool serverOption = word.rfind("--server", 0) == 0 && word.find('=') == std::string::npos;
        if (word == "--resource" || word == "-r" || serverOption) {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        if (std::find(names.begin(), names.end(), word) != names.end()) return;
        const std::string closest = ClosestName(word, names);
        throw UsageError("unknown subcommand '" + word + "'" + (closest.empty() ? "" : "; did you mean '" + closest + "'?") +
                         " (vexlo --help lists them)");
    }
}

}  // namespace

namespace vexlo::cli {

int FailToStart(int argc, char** argv, const std::string& reason) {
    std::fprintf(stderr, "vexlo: %s\n", reason.c_str());
    if (std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string_view(word) == "--json"; })) {
        Json error = Json::MakeObject();
        error["tool"] = reason;
        Json doc = Json::MakeObject();
        doc["error"] = std::move(error);
        std::printf("%s\n", doc.Dump().c_str());
    }
    return EXIT_CALL_FAILED;
}

int RunTool(int argc, char** argv) {
    GlobalOptions options;
    CLI::App app{"vexlo: open a Vexlo 16-channel DAC module, show and change its settings, run it"};
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(FOOTER);
    app.add_option("--resource,-r", options.resource, "VISA resource name of the module")->capture_default_str();
    app.add_flag("--json", options.json, "machine-readable output (JSON on standard output)");
    app.add_flag("--quiet,-q", options.quiet, "no progress display");
    app.add_flag("--ephemeral", options.ephemeral,
                 "simulated module: start from the factory and keep nothing (otherwise its state persists under "
                 "$XDG_STATE_HOME/vexlo-sim/, or where VEXLO_SIM_STATE says)");
    app.add_option("--server", options.server,
                   "run the subcommand on a module server's modules (vexlo serve), host:port (also VEXLO_SERVER)")
        ->envname("VEXLO_SERVER");
    app.add_option("--server-token-file", options.serverTokenFile,
                   "file whose first line is the server's token (also VEXLO_SERVER_TOKEN_FILE)")
        ->envname("VEXLO_SERVER_TOKEN_FILE");
    app.add_option("--server-ca", options.serverCa,
                   "PEM CA certificates that signed the server's: TLS (also VEXLO_SERVER_CA)")
        ->envname("VEXLO_SERVER_CA");
    app.add_option("--server-cert", options.serverCert,
                   "PEM certificate of this client, for a server with mutual TLS (also VEXLO_SERVER_CERT)")
        ->envname("VEXLO_SERVER_CERT");
    app.add_option("--server-key", options.serverKey, "PEM private key of --server-cert (also VEXLO_SERVER_KEY)")
        ->envname("VEXLO_SERVER_KEY");
    app.add_option("--server-name", options.serverName,
                   "the name the server's certificate carries, when not the host of --server (also VEXLO_SERVER_NAME)")
        ->envname("VEXLO_SERVER_NAME");

    Context ctx(options);
    AddInfoCommands(app, ctx);
    AddMaintenanceCommands(app, ctx);
    AddAnalogCommands(app, ctx);
    AddWaveformCommands(app, ctx);
    AddTimingCommands(app, ctx);
    AddStorageCommands(app, ctx);
    AddRegisterCommands(app, ctx);
    AddSimCommands(app, ctx);
    AddScopeCommands(app, ctx);
    AddDemoCommands(app, ctx);
    AddPanelCommands(app, ctx);
    AddCompletionCommands(app, ctx);
    AddTraceCommands(app, ctx);
    AddDoctorCommands(app, ctx);
#if defined(VEXLO_CLI_WITH_SERVE_COMMAND)
    AddServeCommands(app, ctx);
#endif
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) sub->footer(FOOTER);
    MakeNumbersDecimal(app);
    app.set_version_flag("--version", std::function<std::string()>(VersionText),
                         "the tool's version, the driver library and the VISA library in use");

    try {
        CheckSubcommand(app, argc, argv);
        app.parse(argc, argv);
        // Closed first: with the simulated module the close saves its state, and a save that fails fails the
        // command (its output then says so instead of showing the changes as made).
        ctx.CloseChecked();
        ctx.Finish();
        return OutputWritten() ? EXIT_OK : EXIT_CALL_FAILED;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e) == 0 ? EXIT_OK : EXIT_USAGE;  // --help, --version
        const std::string text = InToolStyle(e.what());
        Json error = Json::MakeObject();
        error["usage"] = text;
        const int code = Fail(ctx, EXIT_USAGE, std::move(error), text + " (--help shows the usage)");
        ExplainNonFiniteArgument(argc, argv);
        return code;
    } catch (const CallFailed& e) {
        Json error = StatusJson(e.Status());
        error["export"] = e.ExportName();
        const vexlo::support::Explanation& why = e.Why();
        error["text"] = why.text;
        error["reason"] = why.reason;
        if (!why.argument.empty()) error["argument"] = why.argument;
        if (!why.value.empty()) error["value"] = why.value;
        if (!why.valid.empty()) error["valid"] = why.valid;
        if (!why.hint.empty()) error["hint"] = why.hint;
        return Fail(ctx, EXIT_CALL_FAILED, std::move(error), e.what());
    } catch (const TestFailed&) {
        ctx.Finish();
        return EXIT_TEST_FAILED;
    } catch (const UsageError& e) {
        Json error = Json::MakeObject();
        error["usage"] = e.what();
        return Fail(ctx, EXIT_USAGE, std::move(error), e.what());
    } catch (const std::exception& e) {
        Json error = Json::MakeObject();
        error["tool"] = e.what();
        return Fail(ctx, EXIT_CALL_FAILED, std::move(error), e.what());
    }
}

}  // namespace vexlo::cli
