// Who may reach the panel. The page is served on loopback without TLS, so the address alone keeps other machines
// out; what keeps other programs and web sites of this machine out is checked on every request and WebSocket
// upgrade:
//   - Host names this server (127.0.0.1, localhost or [::1] with its port): a foreign name is a DNS rebinding;
//   - Origin, when the browser sends one, is this server: another web site open in the same browser cannot drive
//     the module (a WebSocket upgrade and any request that changes something must carry it);
//   - the random token of the printed address, in the query of the first load (answered with a cookie and a
//     redirect that takes it out of the address bar) and in that cookie afterwards.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::panel {

// The parts of a request the decision rests on; empty views for headers that are absent.
struct RequestFacts {
    std::string_view method;  // "GET"
    std::string_view target;  // "/index.html?token=..."
    std::string_view host;
    std::string_view origin;
    std::string_view cookie;  // the whole Cookie header
    bool webSocket = false;   // an upgrade request
};

struct Decision {
    enum class Kind {
        Serve,     // go ahead
        Redirect,  // the token came in the query of a page load: set the cookie and load `location` without it
        Refuse,    // answer `status` with `reason`
    };
    Kind kind = Kind::Refuse;
    unsigned status = 403;
    std::string reason;    // for the refusal's body and the log
    std::string location;  // Redirect: the target without the token
};

class AccessGuard {
public:
    AccessGuard(std::string token, unsigned short port);

    [[nodiscard]] Decision Check(const RequestFacts& request) const;

    [[nodiscard]] const std::string& Token() const { return token_; }
    // The cookie carries the port in its name: browsers keep cookies per host, not per port, and two panels on
    // one machine must not overwrite each other's.
    [[nodiscard]] std::string CookieName() const;
    [[nodiscard]] std::string SetCookieHeader() const;

private:
    [[nodiscard]] bool HostAllowed(std::string_view host) const;
    [[nodiscard]] bool OriginAllowed(std::string_view origin) const;
    [[nodiscard]] bool CookieHasToken(std::string_view cookie) const;

    std::string token_;
    unsigned short port_;
};

// 32 hexadecimal digits from the system's random source.
[[nodiscard]] std::string MakeToken();
// Comparison whose time does not depend on where the texts differ.
[[nodiscard]] bool SameSecret(std::string_view a, std::string_view b);
// The value of `name` in a query string ("a=1&token=x"), or nullopt-like empty with found=false.
[[nodiscard]] bool QueryValue(std::string_view query, std::string_view name, std::string* value);

}  // namespace vexlo::panel
