#pragma once
// The station's end of the layout client's WebSocket: a listener on 127.0.0.1 (a port of the
// system's choice, the page-script port the child is started with) that takes connections only
// from processes the caller accepts (the child and the engine processes it started) offering
// the sub-protocol "mirn_layout", and only from pages of trusted origins (the handshake's
// Origin). Text messages of every connection are queued for the render thread (the oldest
// dropped beyond 256); a broadcast goes to every open connection. A connection that breaks
// the protocol is closed; others carry on.
//
// Threads: the render thread calls every method; one worker thread runs the sockets.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Mirn::Webview {

class PageScriptService {
public:
    struct Options {
        // Whether the connection from this peer port on 127.0.0.1 may be served.
        std::function<bool(uint16_t peerPort)> acceptPeer;
        std::vector<std::string> trustedOrigins;  // "scheme://host[:port]"; empty: none is served
        const char* logTarget = "webview";
    };
    struct New {
        // Empty (reason in `error`) when it cannot listen.
        static std::unique_ptr<PageScriptService> start(Options options, std::string* error);
    };
    ~PageScriptService();
    PageScriptService(const PageScriptService&) = delete;
    PageScriptService& operator=(const PageScriptService&) = delete;

    uint16_t port() const;
    // The messages that came since the last take, oldest first.
    std::vector<std::string> takeMessages();
    void broadcast(std::string text);
    uint32_t refusedConnections() const;

    struct Impl;

private:
    explicit PageScriptService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::Webview
