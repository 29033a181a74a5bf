/*
 * Decides whether one request may reach the panel, from its headers and target alone: Check tests
 * the Host, then the Origin, then the method, then the token, and the first test that fails gives
 * the refusal and its status. A page load with the right token in its query is answered with a
 * redirect to the same target without it; later requests pass on the cookie. The guard keeps only
 * the token and the port, and no request changes them. Check only returns a Decision; setting the
 * cookie and sending the answer are left to its caller.
 */
#include "access_guard.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace vexlo::panel {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, and a plain char above 0x7F can be negative,
        // hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

Decision Refuse(unsigned status, std::string reason) {
    Decision d;
    d.kind = Decision::Kind::Refuse;
    d.status = status;
    d.reason = std::move(reason);
    return d;
}

// The target without its token parameter (other parameters kept).
std::string WithoutToken(std::string_view target) {
    const std::size_t q = target.find('?');
    std::string out(target.substr(0, q));
    if (q == std::string_view::npos) return out;
    std::string_view query = target.substr(q + 1);
    std::string kept;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (part.substr(0, part.find('=')) != "token" && !part.empty()) {
            if (!kept.empty()) kept += '&';
            kept += part;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    if (!kept.empty()) out += "?" + kept;
    return out;
}

}  // namespace

AccessGuard::AccessGuard(std::string token, unsigned short port) : token_(std::move(token)), port_(port) {}

std::string AccessGuard::CookieName() const { return "vexlo_panel_" + std::to_string(port_); }

std::string AccessGuard::SetCookieHeader() const {
    // HttpOnly: the page's script never needs it; SameSite=Strict: no other site's request carries it.
    return CookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

// The whole text must match, port included: with port 8080, "LOCALHOST:8080" passes, while
// "localhost", "localhost:80801" and an empty host fail.
bool AccessGuard::HostAllowed(std::string_view host) const {
    const std::string port = ":" + std::to_string(port_);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (EqualNoCase(host, std::string(name) + port)) return true;
    }
    return false;
}

bool AccessGuard::OriginAllowed(std::string_view origin) const {
    constexpr std::string_view scheme = "http://";
    // The length test comes first so that something is left after the scheme; "null", which
    // browsers send for opaque origins, fails here.
    if (origin.size() <= scheme.size() || !EqualNoCase(origin.substr(0, scheme.size()), scheme)) return false;
    return HostAllowed(origin.substr(scheme.size()));
}

bool AccessGuard::CookieHasToken(std::string_view cookie) const {
    const std::string name = CookieName();
    bool found = false;
    while (!cookie.empty()) {
        const std::size_t semi = cookie.find(';');
        const std::string_view pair = Trim(cookie.substr(0, semi));
        const std::size_t eq = pair.find('=');
        // The name must match exactly, case included. The scan goes on after a match, and one
        // matching pair is enough when the name occurs twice.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name && SameSecret(pair.substr(eq + 1), token_)) {
            found = true;
        }
        if (semi == std::string_view::npos) break;
        cookie.remove_prefix(semi + 1);
    }
    return found;
}

Decision AccessGuard::Check(const RequestFacts& r) const {
    if (!HostAllowed(r.host)) {
        return Refuse(421, "the Host header must name this panel (127.0.0.1, localhost or [::1] with port " +
                               std::to_string(port_) + ")");
    }
    const bool reads = r.method == "GET" || r.method == "HEAD";
    if (!r.origin.empty() && !OriginAllowed(r.origin)) {
        return Refuse(403, "requests from another web site are refused (Origin " + std::string(r.origin) + ")");
    }
    // Only a plain GET or HEAD may come without an Origin, since browsers commonly leave it out of
    // ordinary page loads.
    if (r.origin.empty() && (r.webSocket || !reads)) {
        return Refuse(403, "a WebSocket or changing request must name its Origin");
    }
    if (!reads) return Refuse(405, "the panel answers GET only; its controls talk over the WebSocket");
    const std::size_t q = r.target.find('?');
    std::string queryToken;
    const bool inQuery = q != std::string_view::npos && QueryValue(r.target.substr(q + 1), "token", &queryToken);
    if (inQuery) {
        // A token in the query is decisive: a wrong one is refused even when the cookie holds the
        // right one.
        if (!SameSecret(queryToken, token_)) return Refuse(401, "wrong token: use the address the panel printed");
        // Browsers do not follow a redirect during a WebSocket handshake, so the upgrade is served
        // directly.
        if (r.webSocket) return Decision{Decision::Kind::Serve, 200, {}, {}};
        Decision d;
        d.kind = Decision::Kind::Redirect;
        d.status = 303;
        d.location = WithoutToken(r.target);
        return d;
    }
    if (!CookieHasToken(r.cookie)) {
        return Refuse(401, "no token: open the address the panel printed (it carries the token)");
    }
    return Decision{Decision::Kind::Serve, 200, {}, {}};
}

std::string MakeToken() {
    std::random_device source;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        // The zero padding keeps each part at eight digits, so four parts always make 32; the
        // ninth byte is for the terminator.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        token += part;
    }
    return token;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // A length difference is recorded before the loop, which runs over a only: for "ab" against
    // "abc" the loop finds nothing and this 1 alone makes the result false.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    }
    return diff == 0;
}

// The first parameter of that name wins, and its value is returned as written, without
// percent-decoding. A bare name with no '=' counts as found with an empty value; when nothing
// matches, *value is left untouched.
bool QueryValue(std::string_view query, std::string_view name, std::string* value) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const std::size_t eq = part.find('=');
        if (part.substr(0, eq) == name) {
            *value = eq == std::string_view::npos ? std::string() : std::string(part.substr(eq + 1));
            return true;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return false;
}

}  // namespace vexlo::panel
