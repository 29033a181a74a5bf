// The main of each of the tool's programs, compiled for each: vexlo, and on Linux where gRPC is built, the whole
// tool vexlo-remote that vexlo runs for a command line that may need the module server's half (server_half.h).
#include "context.h"
#include "tool.h"

#if defined(VEXLO_CLI_SERVER_HALF_APART)
#include "serve.h"
#include "server_half.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#endif

namespace vexlo::cli {

#if defined(VEXLO_CLI_SERVER_HALF_APART)

namespace {

constexpr const char* NOT_LOADED =
    "the module server's half of the tool is not loaded in this program (vexlo-remote runs the commands that use it)";

// Replaces this process with the whole tool, with the same arguments (its name included) and environment: beside
// this program in the build tree, in lib-exec's vexlo/ folder when installed. Returns only when it could not,
// with the reason.
std::string RunServerHalf(char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string("cannot find this program's own file (/proc/self/exe): ") + ec.message();
    const fs::path beside = self.parent_path() / SERVER_HALF_FILE;
    const fs::path installed = (self.parent_path() / VEXLO_SERVER_HALF_FROM_BINDIR).lexically_normal();
    for (const fs::path& program : {beside, installed}) {
        if (access(program.c_str(), F_OK) != 0) continue;
        execv(program.c_str(), argv);
        return "cannot run " + program.string() + ", the tool's module server half: " + std::strerror(errno);
    }
    return "this command needs the tool's module server half (vexlo serve, --server, VEXLO_SERVER), and it is not "
           "installed: there is no " + installed.string() + " (nor " + beside.string() +
           "); reinstall vexlo, or unset VEXLO_SERVER";
}

}  // namespace

// Never reached: a command line that may reach these runs in the whole tool instead (NeedsServerHalf).
std::unique_ptr<RemoteModules> ConnectToServer(const GlobalOptions&) { throw ToolError(NOT_LOADED); }

}  // namespace vexlo::cli

namespace vexlo::server {

int Serve(const ServeOptions&) { throw cli::ToolError(cli::NOT_LOADED); }

}  // namespace vexlo::server

namespace vexlo::cli {

#elif !defined(VEXLO_CLI_WITH_SERVER)

std::unique_ptr<RemoteModules> ConnectToServer(const GlobalOptions& options) {
    throw UsageError("--server " + options.server + " (or VEXLO_SERVER): this vexlo is built without the module "
                     "server's client (no gRPC is packaged for MinGW-w64); run vexlo on a Linux machine, or use "
                     "Python's vexlo.remote, or unset VEXLO_SERVER");
}

#endif

}  // namespace vexlo::cli

int main(int argc, char** argv) {
#if defined(VEXLO_CLI_SERVER_HALF_APART)
    // First of all, before anything is read (standard input included) or written: the whole tool then runs the
    // command line afresh, as if it had been started itself.
    if (vexlo::cli::NeedsServerHalf(argc, argv, std::getenv("VEXLO_SERVER"))) {
        return vexlo::cli::FailToStart(argc, argv, vexlo::cli::RunServerHalf(argv));
    }
#endif
    return vexlo::cli::RunTool(argc, argv);
}
