// vexlo serve: the module server's process. Owns the module host and the gRPC server, checks its security
// options before it binds anything, keeps the simulated modules' state saved, and stops cleanly on SIGINT and
// SIGTERM.
#pragma once

#include <string>

namespace vexlo::server {

inline constexpr const char* DEFAULT_LISTEN = "127.0.0.1:50051";
inline constexpr double DEFAULT_SESSION_IDLE_SECONDS = 600.0;

struct ServeOptions {
    std::string listen = DEFAULT_LISTEN;  // host:port; port 0 picks a free one (printed)
    std::string tlsCert;                  // PEM files: the server's certificate chain and key
    std::string tlsKey;
    std::string clientCa;                 // PEM: clients must present a certificate it signed (mutual TLS)
    std::string tokenFile;                // a file whose first line is the token every call must carry
    bool allowRegisterAccess = false;
    bool simulated = false;               // the VISA calls go to this process's simulated chassis
    std::string http;                     // the soft front panel's page on this loopback host:port ("": none)
    std::string panelResource;            // the module the page shows
    int panelFrameRate = 0;               // the page's plot frames a second (0: the panel's default)
    // A client's session handle that no call has used for this long is given back (0: never), so that a
    // client that went away without closing (a killed vexlo --server) does not hold its session for ever.
    double sessionIdleSeconds = DEFAULT_SESSION_IDLE_SECONDS;
};

// Whether the host part of host:port is a loopback address (127.0.0.0/8, ::1, localhost).
[[nodiscard]] bool IsLoopbackListen(const std::string& listen);
// Why these options may not be used, before anything is bound; "" when they may.
[[nodiscard]] std::string RefusalOf(const ServeOptions& options);

// The token on the first line of a token file (the server's, and the one its clients send), without its line
// end and trailing blanks; throws std::runtime_error naming the file when it cannot be read or holds none.
[[nodiscard]] std::string ReadTokenFile(const std::string& path);

// Runs until SIGINT or SIGTERM; returns the process's exit code.
int Serve(const ServeOptions& options);

}  // namespace vexlo::server
