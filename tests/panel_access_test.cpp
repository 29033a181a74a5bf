// The panel's access checks (token, Host, Origin) and its reader of the page's messages.
#include "access_guard.h"
#include "json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexlo::panel::AccessGuard;
using vexlo::panel::Decision;
using vexlo::panel::JsonValue;
using vexlo::panel::RequestFacts;

// Thirty-two lowercase hex digits, the same form TokensAreRandomHex requires of MakeToken.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";
// The cookie's name carries the port, so the right token under vexlo_panel_9000 is refused by a
// guard for 8123. Keep this above kCases: its rows copy COOKIE during static initialisation, which
// runs in order of definition within a file.
const std::string COOKIE = std::string("vexlo_panel_8123=") + TOKEN;

struct AccessCase {
    const char* name;
    const char* method;
    std::string target;
    const char* host;
    const char* origin;
    std::string cookie;
    bool webSocket;
    Decision::Kind want;
    unsigned status;
};

// The expected status also pins which check decides first. The two POST rows differ only in
// origin: with the panel's own origin the method is refused with 405, without one the answer is
// 403, so the origin is judged before the method.
const AccessCase kCases[] = {
    // the first load: token in the query, answered with the cookie and the address without it
    {"first load", "GET", std::string("/?token=") + TOKEN, "127.0.0.1:8123", "", "", false, Decision::Kind::Redirect, 303},
    {"first load via localhost", "GET", std::string("/?token=") + TOKEN, "LocalHost:8123", "", "", false,
     Decision::Kind::Redirect, 303},
    {"later loads by cookie", "GET", "/panel.js", "127.0.0.1:8123", "", "other=1; " + COOKIE, false,
     Decision::Kind::Serve, 200},
    {"same-origin WebSocket", "GET", "/ws", "127.0.0.1:8123", "http://127.0.0.1:8123", COOKIE, true,
     Decision::Kind::Serve, 200},
    {"WebSocket with token in the query", "GET", std::string("/ws?token=") + TOKEN, "[::1]:8123", "http://[::1]:8123",
     "", true, Decision::Kind::Serve, 200},
    // no token or a wrong one
    {"no token", "GET", "/", "127.0.0.1:8123", "", "", false, Decision::Kind::Refuse, 401},
    {"wrong token", "GET", "/?token=00000000000000000000000000000000", "127.0.0.1:8123", "", "", false,
     Decision::Kind::Refuse, 401},
    {"token one short", "GET", "/", "127.0.0.1:8123", "", COOKIE.substr(0, COOKIE.size() - 1), false,
     Decision::Kind::Refuse, 401},
    {"cookie of another port", "GET", "/", "127.0.0.1:8123", "", std::string("vexlo_panel_9000=") + TOKEN, false,
     Decision::Kind::Refuse, 401},
    // DNS rebinding: a foreign name, or this name with another port
    {"foreign host", "GET", "/", "evil.example:8123", "", COOKIE, false, Decision::Kind::Refuse, 421},
    {"other port", "GET", "/", "127.0.0.1:8124", "", COOKIE, false, Decision::Kind::Refuse, 421},
    {"no host", "GET", "/", "", "", COOKIE, false, Decision::Kind::Refuse, 421},
    // another web site in the same browser
    {"foreign origin", "GET", "/", "127.0.0.1:8123", "http://evil.example", COOKIE, false, Decision::Kind::Refuse, 403},
    {"foreign origin WebSocket", "GET", "/ws", "127.0.0.1:8123", "http://evil.example", COOKIE, true,
     Decision::Kind::Refuse, 403},
    {"null origin WebSocket", "GET", "/ws", "127.0.0.1:8123", "null", COOKIE, true, Decision::Kind::Refuse, 403},
    {"https origin", "GET", "/ws", "127.0.0.1:8123", "https://127.0.0.1:8123", COOKIE, true, Decision::Kind::Refuse, 403},
    {"WebSocket without origin", "GET", "/ws", "127.0.0.1:8123", "", COOKIE, true, Decision::Kind::Refuse, 403},
    // only reads
    {"post", "POST", "/", "127.0.0.1:8123", "http://127.0.0.1:8123", COOKIE, false, Decision::Kind::Refuse, 405},
    {"post without origin", "POST", "/", "127.0.0.1:8123", "", COOKIE, false, Decision::Kind::Refuse, 403},
};

// The instantiated suite is registered as Cases/Access, so the plain TEST(Access, ...) cases below
// can share the name without using this fixture.
class Access : public testing::TestWithParam<AccessCase> {};

TEST_P(Access, Decides) {
    const AccessCase& c = GetParam();
    // A fresh guard for each row keeps the cases independent. Host, origin and cookie name are all
    // judged against port 8123.
    const AccessGuard guard(TOKEN, 8123);
    RequestFacts r;
    r.method = c.method;
    r.target = c.target;
    r.host = c.host;
    r.origin = c.origin;
    r.cookie = c.cookie;
    r.webSocket = c.webSocket;
    const Decision d = guard.Check(r);
    EXPECT_EQ(d.kind, c.want);
    EXPECT_EQ(d.status, c.status) << d.reason;
    if (d.kind == Decision::Kind::Refuse) {
        EXPECT_FALSE(d.reason.empty());
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names:
// "same-origin WebSocket" becomes same_origin_WebSocket, and two rows differing only in
// punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, Access, testing::ValuesIn(kCases), [](const auto& param) {
    std::string n = param.param.name;
    // std::isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

// The token sits between two other parameters, so exactly one separator must go with it.
TEST(Access, RedirectDropsOnlyTheToken) {
    const AccessGuard guard(TOKEN, 8123);
    RequestFacts r;
    r.method = "GET";
    const std::string target = std::string("/index.html?a=1&token=") + TOKEN + "&b=2";
    r.target = target;
    r.host = "127.0.0.1:8123";
    const Decision d = guard.Check(r);
    ASSERT_EQ(d.kind, Decision::Kind::Redirect);
    EXPECT_EQ(d.location, "/index.html?a=1&b=2");
    // The header must start with the very cookie the table's rows send, or the load after the
    // redirect would be refused. HttpOnly hides it from page scripts, and SameSite=Strict keeps
    // browsers from attaching it to cross-site requests.
    EXPECT_EQ(guard.SetCookieHeader(), COOKIE + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(Access, TokensAreRandomHex) {
    const std::string a = vexlo::panel::MakeToken();
    const std::string b = vexlo::panel::MakeToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(JsonReader, ReadsMessages) {
    std::string error;
    // In a raw string the backslashes reach the parser untouched, so it is the reader that decodes
    // the escapes.
    const auto v = JsonValue::Parse(R"({"id": 7, "call": "Vexlo_ConfigureDcAmplitude",
        "args": {"channel": 3, "level": -2.5e-1, "name": "a\"b\u00e9\ud83d\ude00", "lines": [1, 0, true, null]}})",
                                    &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->Find("id")->Number(), 7);
    const JsonValue* args = v->Find("args");
    ASSERT_NE(args, nullptr);
    // -0.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(args->Find("level")->Number(), -0.25);
    // U+00E9 becomes C3 A9. The surrogate pair combines to 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600, four bytes in UTF-8.
    EXPECT_EQ(args->Find("name")->String(), "a\"b\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_EQ(args->Find("lines")->Items().size(), 4u);
    EXPECT_TRUE(args->Find("lines")->Items()[2].Bool());
    EXPECT_EQ(args->Find("missing"), nullptr);
}

TEST(JsonReader, RefusesMalformedText) {
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "\"open", "01x", "1e999", "tru",
                             "{\"a\":1} x", "\"\\ud800\"", "\"\\q\"", "\"a\nb\""}) {
        std::string error;
        EXPECT_FALSE(JsonValue::Parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // The brackets are also never closed, so refusal alone would prove little; the word "deeply"
    // in the error shows that the nesting limit stopped the parse, not the end of the text.
    std::string deep(1000, '[');
    std::string error;
    EXPECT_FALSE(JsonValue::Parse(deep, &error));
    EXPECT_NE(error.find("deeply"), std::string::npos);
}

}  // namespace
