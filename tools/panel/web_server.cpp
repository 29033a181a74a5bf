/*
 * Listens on a loopback port and runs each connection as a chain of asynchronous steps on its own
 * strand. Accept starts an HttpSession, which reads a request, asks the guard about it and then
 * answers from the embedded files, redirects, or passes its socket on to a WsSession. Each session
 * keeps itself alive through the shared pointer its pending handlers hold and goes away when no
 * step is left. The sessions share Impl, which holds the options, handler, guard and list of
 * WebSockets. The constructor binds and queues the first accept, but nothing is served until Run.
 */
#include "web_server.h"

#include "access_guard.h"
#include "assets.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace vexlo::panel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// A request whose header grows past this fails the read, and HttpSession then shuts the connection
// without an answer.
constexpr std::size_t MAX_REQUEST_HEADER_BYTES = 16 * 1024;
constexpr auto HTTP_IDLE_TIMEOUT = std::chrono::seconds(30);
// The frame being written counts too, so at most two binary entries are in a session's queue at
// once.
constexpr std::size_t MAX_QUEUED_FRAMES = 2;  // plot frames waiting for one client before new ones are dropped
constexpr const char* WEBSOCKET_PATH = "/ws";

// A field that is absent gives an empty view. The view points into the request and must not
// outlive it.
std::string_view Header(const http::request<http::empty_body>& req, http::field f) {
    const auto it = req.find(f);
    if (it == req.end()) return {};
    return {it->value().data(), it->value().size()};
}

// "/?token=abc" gives "/". Without a question mark find returns npos, and substr then keeps the
// whole target.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

// The name is accepted by comparison because make_address reads numeric addresses only. ::1 and
// the whole 127.x.y.z range count as loopback; text that is no address gives false.
bool IsLoopbackAddress(const std::string& address) {
    if (address == "localhost") return true;
    boost::system::error_code ec;
    const net::ip::address a = net::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

class WsSession;

// ioc must stay above acceptor: members are built in the order declared, and the acceptor is made
// from the context and destroyed before it.
struct WebServer::Impl {
    Impl(ServerOptions o, ConnectionHandler& h) : options(std::move(o)), handler(h), ioc(1), acceptor(ioc) {}

    void Log(const std::string& line) const {
        if (options.log) options.log(line);
    }
    void Accept();

    ServerOptions options;
    ConnectionHandler& handler;
    net::io_context ioc;
    tcp::acceptor acceptor;
    std::unique_ptr<AccessGuard> guard;
    std::atomic<std::uint64_t> nextId{1};
    // Guards sessions, which both a connection's strand and Stop's posted work touch.
    std::mutex sessionsMutex;
    // Weak pointers, so that being listed here does not keep a closed connection's session alive.
    std::vector<std::weak_ptr<WsSession>> sessions;
};

// A page's WebSocket: a read loop handing each message to the handler, and a write queue.
class WsSession : public Connection, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(WebServer::Impl& server, tcp::socket socket)
        : server_(server), ws_(std::move(socket)), id_(server.nextId++) {}

    void Start(http::request<http::empty_body> req) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(server_.options.maxMessageBytes);
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
    }

    void SendText(std::string message) override { Queue(std::move(message), false); }
    void SendFrame(std::string frame) override { Queue(std::move(frame), true); }
    [[nodiscard]] std::uint64_t Id() const override { return id_; }

    // Posted to the session's strand, where the stream is used. It closes the TCP socket with no
    // WebSocket closing handshake; a pending read then fails and leads to Finish.
    void Close() {
        net::post(ws_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

private:
    struct Outgoing {
        std::string data;
        bool binary;
    };

    // A failed handshake is only logged: the handler hears neither Opened nor Closed. Otherwise
    // reading starts after Opened has returned, so Opened comes before the first Received.
    void OnAccept(beast::error_code ec) {
        if (ec) {
            server_.Log("panel: WebSocket handshake failed: " + ec.message());
            return;
        }
        open_ = true;
        server_.handler.Opened(shared_from_this());
        Read();
    }
    void Read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnRead(ec);
        });
    }
    void OnRead(beast::error_code ec) {
        if (ec) {
            if (ec == websocket::error::message_too_big) {
                server_.Log("panel: a message over " + std::to_string(server_.options.maxMessageBytes) +
                            " bytes was refused and its connection closed");
            }
            Finish();
            return;
        }
        std::string message = beast::buffers_to_string(buffer_.data());
        // The buffer must be emptied, or the next message would be appended to this one.
        buffer_.consume(buffer_.size());
        server_.handler.Received(shared_from_this(), std::move(message));
        // The next read starts once Received has returned, so a connection's messages reach the
        // handler one at a time and in order.
        Read();
    }
    // Clearing open_ first makes Closed come at most once, and makes later sends do nothing.
    void Finish() {
        if (!open_) return;
        open_ = false;
        server_.handler.Closed(shared_from_this());
    }
    // Callers may be on other threads, so all the work is posted to the strand, and queue_,
    // queuedFrames_ and lastFrame_ need no lock. A message for a connection that is not open is
    // dropped without notice.
    void Queue(std::string data, bool frame) {
        net::post(ws_.get_executor(), [self = shared_from_this(), data = std::move(data), frame]() mutable {
            if (!self->open_) return;
            if (frame) {
                // Dropped before lastFrame_ is touched, so that lastFrame_ stays the frame the
                // page really gets.
                if (self->queuedFrames_ >= MAX_QUEUED_FRAMES) return;
                ++self->queuedFrames_;
                // The page holds the last frame it was sent (a dropped one never counts): the same again goes
                // as an empty frame, which the page counts without drawing its plot anew.
                if (data == self->lastFrame_) {
                    data.clear();
                } else {
                    self->lastFrame_ = data;
                }
            }
            self->queue_.push_back({std::move(data), frame});
            // A size of 1 means that no write was under way. With more entries OnWrite starts the
            // next one, as the stream allows a single write at a time.
            if (self->queue_.size() == 1) self->Write();
        });
    }
    // The buffer points into the front entry, which must stay in the queue until OnWrite;
    // push_back on a deque does not move it.
    void Write() {
        ws_.binary(queue_.front().binary);
        ws_.async_write(net::buffer(queue_.front().data),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
    }
    void OnWrite(beast::error_code ec) {
        if (queue_.front().binary) --queuedFrames_;
        queue_.pop_front();
        if (ec) {
            // After a failed write nothing more can be sent, so the rest is thrown away and no
            // further write starts.
            queue_.clear();
            queuedFrames_ = 0;
            return;  // the read side sees the failure too and reports the close
        }
        if (!queue_.empty()) Write();
    }

    WebServer::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<Outgoing> queue_;
    std::size_t queuedFrames_ = 0;
    std::string lastFrame_;  // the last plot frame queued with its content
    bool open_ = false;
    std::uint64_t id_;
};

// One HTTP connection: requests in turn (keep-alive), each checked, answered from the embedded files or
// upgraded to the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebServer::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

    void Start() { Read(); }

private:
    void Read() {
        // A parser reads one message only, so each request gets a fresh one. buffer_ is kept, as
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(MAX_REQUEST_HEADER_BYTES);
        stream_.expires_after(HTTP_IDLE_TIMEOUT);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        // The client's close, the idle time-out and a malformed request all end here, without an
        // answer.
        if (ec) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        http::request<http::empty_body> req = parser_->release();
        // The views in facts point into req, which must live until the checks and the answer are
        // done.
        const std::string_view target(req.target().data(), req.target().size());
        RequestFacts facts;
        const std::string method(req.method_string());
        facts.method = method;
        facts.target = target;
        facts.host = Header(req, http::field::host);
        facts.origin = Header(req, http::field::origin);
        facts.cookie = Header(req, http::field::cookie);
        facts.webSocket = websocket::is_upgrade(req);
        // Asked before any routing, so files, unknown paths and WebSocket upgrades all pass the
        // same check.
        const Decision d = server_.guard->Check(facts);
        if (d.kind == Decision::Kind::Refuse) {
            server_.Log("panel: refused " + method + " " + std::string(PathOf(target)) + ": " + d.reason);
            Answer(req, static_cast<http::status>(d.status), "text/plain; charset=utf-8", d.reason + "\n", {});
            return;
        }
        if (d.kind == Decision::Kind::Redirect) {
            Answer(req, http::status::see_other, "text/plain; charset=utf-8", "", d.location);
            return;
        }
        if (facts.webSocket) {
            if (PathOf(target) != WEBSOCKET_PATH) {
                Answer(req, http::status::not_found, "text/plain; charset=utf-8", "no WebSocket here\n", {});
                return;
            }
            // The socket moves to the WsSession. No further read is started here, so this
            // HttpSession ends when the handler returns.
            auto ws = std::make_shared<WsSession>(server_, stream_.release_socket());
            {
                const std::lock_guard<std::mutex> lock(server_.sessionsMutex);
                // Entries of ended sessions are cleared out on each upgrade, which keeps the list
                // from growing with every page load.
                std::erase_if(server_.sessions, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
                server_.sessions.push_back(ws);
            }
            ws->Start(std::move(req));
            return;
        }
        const Asset* asset = FindAsset(PathOf(target));
        if (asset == nullptr) {
            Answer(req, http::status::not_found, "text/plain; charset=utf-8", "not found\n", {});
            return;
        }
        Answer(req, http::status::ok, asset->contentType, asset->body, {});
    }

    void Answer(const http::request<http::empty_body>& req, http::status status, std::string_view type,
                std::string_view body, const std::string& location) {
        // Shared because the write finishes after Answer returns; the completion handler holds the
        // response until then.
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::server, "vexlo-panel");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("X-Frame-Options", "DENY");
        res->set("Referrer-Policy", "no-referrer");
        // Asked of the acceptor rather than the options, where the port may be 0 for a free one.
        const std::string port = std::to_string(server_.acceptor.local_endpoint().port());
        // Everything comes from here; nothing from elsewhere, no inline script, no framing by another site.
        res->set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self' ws://127.0.0.1:" + port + " ws://localhost:" + port +
                     " ws://[::1]:" + port + "; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
                     "form-action 'none'");
        if (!location.empty()) {
            res->set(http::field::location, location);
            // The cookie goes out with a redirect only.
            res->set(http::field::set_cookie, server_.guard->SetCookieHeader());
        }
        if (req.method() != http::verb::head) res->body() = std::string(body);
        res->prepare_payload();
        // HEAD is answered with an empty body but the length GET would have. It must come after
        // prepare_payload, which would set 0.
        if (req.method() == http::verb::head) res->content_length(body.size());
        res->keep_alive(req.keep_alive());
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            // The next request is read only after this answer is written, so answers cannot
            // overlap or change order.
            self->Read();
        });
    }

    WebServer::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
};

// Takes one connection, gives it a strand of its own and arms itself again. A failed accept does
// not end the loop unless the acceptor has been closed.
void WebServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec != net::error::operation_aborted) Log("panel: accept failed: " + ec.message());
            if (!acceptor.is_open()) return;
        } else {
            // A call's result and the module's new state leave one after the other: without this the second
            // would wait for the browser's delayed acknowledgement of the first (Nagle's algorithm, some 40 ms).
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(*this, std::move(socket))->Start();
        }
        Accept();
    });
}

WebServer::WebServer(ServerOptions options, ConnectionHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {
    const std::string& address = impl_->options.address;
    if (!IsLoopbackAddress(address)) {
        throw std::runtime_error("the panel listens on loopback only (127.0.0.1, ::1 or localhost), not on " +
                                 address + ": it has no TLS; reach it from another machine through an SSH tunnel");
    }
    boost::system::error_code ec;
    // localhost means the IPv4 address here, so the server does not listen on ::1 under that name.
    const net::ip::address ip = net::ip::make_address(address == "localhost" ? "127.0.0.1" : address, ec);
    const tcp::endpoint endpoint(ip, impl_->options.port);
    // Reads ec through its reference, so it reports the step that has just failed.
    auto fail = [&](const char* what) {
        throw std::runtime_error(std::string("cannot ") + what + " " + address + " port " +
                                 std::to_string(impl_->options.port) + ": " + ec.message());
    };
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (ec) fail("open a socket for");
    impl_->acceptor.bind(endpoint, ec);
    if (ec) fail("listen on");
    impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) fail("listen on");
    // Made after the bind, since it needs the real port, and before Accept, since each request
    // uses it.
    impl_->guard = std::make_unique<AccessGuard>(MakeToken(), impl_->acceptor.local_endpoint().port());
    impl_->Accept();
}

WebServer::~WebServer() = default;

unsigned short WebServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WebServer::Address() const {
    const net::ip::address a = impl_->acceptor.local_endpoint().address();
    const std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    return "http://" + host + ":" + std::to_string(Port()) + "/?token=" + impl_->guard->Token();
}

void WebServer::Run() { impl_->ioc.run(); }

// Only posts the work, so it returns at once; the acceptor is closed on the thread that runs Run,
// which then returns.
void WebServer::Stop() {
    net::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        const std::lock_guard<std::mutex> lock(impl->sessionsMutex);
        for (const auto& w : impl->sessions) {
            if (auto s = w.lock()) s->Close();
        }
        impl->ioc.stop();
    });
}

}  // namespace vexlo::panel
