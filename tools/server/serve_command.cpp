// vexlo serve: the module server on this machine's modules (Linux: the gRPC front-end is built where Debian
// packages gRPC).
#include "commands.h"
#include "panel.h"
#include "serve.h"
#include "sim_access.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vexlo::cli {

// Registers the subcommand and returns before the command line is parsed. CLI11 writes parsed
// values through references into options, so the callback's shared_ptr copy keeps that object
// alive until the command runs; ctx is captured by reference and must outlive the parse as well.
void AddServeCommands(CLI::App& app, Context& ctx) {
    auto options = std::make_shared<server::ServeOptions>();
    CLI::App* serve = app.add_subcommand(
        "serve", "Run the module server: own the modules' driver sessions and serve them over gRPC until SIGINT "
                 "or SIGTERM (one line per session event and failure on standard error)");
    serve->add_option("--listen", options->listen,
                      "host:port to listen on (port 0 picks a free one, printed); an address other than loopback "
                      "needs --tls-cert, --tls-key and --token-file")
        ->capture_default_str();
    serve->add_option("--tls-cert", options->tlsCert, "PEM certificate chain of the server (TLS)");
    serve->add_option("--tls-key", options->tlsKey, "PEM private key of the server (TLS)");
    serve->add_option("--tls-client-ca", options->clientCa,
                      "PEM CA certificates: clients must present a certificate one of them signed (mutual TLS)");
    serve->add_option("--token-file", options->tokenFile,
                      "file whose first line is the token every call must carry (authorization: Bearer TOKEN)");
    serve->add_flag("--allow-register-access", options->allowRegisterAccess,
                    "let clients read and write module registers straight through VISA (a debugging aid)");
    serve->add_option("--session-idle", options->sessionIdleSeconds,
                      "seconds after which a client's session that no call has used is closed (0: never), so that "
                      "a client that went away without closing does not hold it for ever")
        ->check(CLI::Range(0.0, 1e9))
        ->capture_default_str();
    serve->add_option("--http", options->http,
                      "also serve the soft front panel's web page of --resource's module on this loopback "
                      "host:port (port 0 picks a free one; the address with its token is printed)");
    // Replaces the struct's 0 before the option is bound, so a run without the option still
    // carries a rate. Serve hands the rate to the panel when it is above 0.
    options->panelFrameRate = DEFAULT_FRAME_RATE;
    AddFrameRateOption(serve, &options->panelFrameRate);
    serve->callback([&ctx, options] {
        // Read here and not at registration, because the global options have their parsed values
        // once the callback runs.
        options->panelResource = ctx.Options().resource;
        // The server is the one a VEXLO_SERVER in its own environment may well name: not a refusal here.
        GlobalOptions own = ctx.Options();
        // own is a copy, so clearing the server name leaves the context's options as they were. It
        // has to happen before PrepareVisa reads them.
        own.server.clear();
        PrepareVisa(own);
        options->simulated = SimulatedChassis() != nullptr;
        const int code = server::Serve(*options);
        // Serve gives 2 for refused options or unreadable credentials and 1 for later failures. A
        // clean stop returns normally through the parser.
        if (code != 0) std::exit(code);
    });
}

}  // namespace vexlo::cli
