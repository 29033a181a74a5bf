// The panel's HTTP and WebSocket server (Boost.Beast over Asio, one network thread): serves the embedded page,
// checks every request and upgrade with the AccessGuard, and hands WebSocket messages to a handler. What the
// messages mean is the handler's business; the server only moves them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexlo::panel {

// One page (a WebSocket client). Send* may be called from any thread; messages leave in the order sent.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void SendText(std::string message) = 0;
    // A plot frame: dropped rather than queued while the client is still behind on earlier frames, so a slow
    // client never makes the server hold more than a few frames for it. A frame equal to the last one the client
    // was sent goes as an empty binary message ("unchanged"), so a still plot costs neither bytes nor a redraw.
    virtual void SendFrame(std::string frame) = 0;
    [[nodiscard]] virtual std::uint64_t Id() const = 0;
};

class ConnectionHandler {
public:
    virtual ~ConnectionHandler() = default;
    // On the network thread; they must not block.
    virtual void Opened(const std::shared_ptr<Connection>& connection) = 0;
    virtual void Received(const std::shared_ptr<Connection>& connection, std::string message) = 0;
    virtual void Closed(const std::shared_ptr<Connection>& connection) = 0;
};

struct ServerOptions {
    std::string address = "127.0.0.1";  // loopback only: 127.0.0.1, ::1 or localhost
    unsigned short port = 0;             // 0: a free port
    std::size_t maxMessageBytes = 32u << 20;  // a waveform file of the largest waveform, as text, with room
    std::function<void(const std::string&)> log;  // one line per refusal and per connection
};

class WebServer {
public:
    // Binds at once; throws std::runtime_error naming the address and the reason (also for a non-loopback one).
    WebServer(ServerOptions options, ConnectionHandler& handler);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    [[nodiscard]] unsigned short Port() const;
    // "http://127.0.0.1:PORT/?token=..." : the address to open.
    [[nodiscard]] std::string Address() const;

    // Serves until Stop (from any thread, or a signal handler's thread).
    void Run();
    void Stop();

    struct Impl;  // the sessions reach the server's state through it

private:
    std::unique_ptr<Impl> impl_;
};

// Whether a listen address is a loopback one (the only kind the panel binds).
[[nodiscard]] bool IsLoopbackAddress(const std::string& address);

}  // namespace vexlo::panel
