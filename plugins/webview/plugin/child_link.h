#pragma once
// The station's end of one web view's link: a TCP listener on 127.0.0.1 (a port of the
// system's choice), the webview_child process it starts (the marker, the link port, the
// page-script port, the host's version), and the connection from that child. Only the child's
// own connection is taken: one from any other process is closed at once and logged. Commands
// queued by the render thread go out in order while connected (a new connection first gets the
// last Setup, Navigate and Focused again); a Heartbeat goes out each second; reply lines are
// read and handed to the render thread. The child's browser loop answers the heartbeats: one
// that has answered and then answers none for 5 s hangs (stopped, or stuck in its loop), and is
// logged and killed; one that never answered since the station asked it for its page is ended
// as hung at its start (see child_link.cpp). A child that ends (killed, crashed, hung, or ended itself
// when the station fell silent) is seen within 0.1 s, logged, and started again on the same
// ports after a back-off (at once, then after 0.5 s doubling up to 30 s while children keep
// ending within a minute of their start). Stopping sends Quit, gives the child 2 s to end, then kills it, and always reaps it.
//
// The page-script port is the layout client's WebSocket service (page_script_service.h), for the
// engine processes under the child and pages of the trusted origins.
//
// Threads: the render thread calls every method; one worker thread runs the sockets.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/webview/ipc_message/messages.h"
#include "plugins/webview/plugin/page_script_service.h"

namespace Mirn::Webview {

class ChildLink {
public:
    struct Options {
        std::string childPath;  // the webview_child executable
        std::string version;    // the host's version text
        const char* logTarget = "webview";
        // "NAME=value" entries that the child's environment gets in addition to (or in place of)
        // the station's.
        std::vector<std::string> environment;
        std::string trustedOrigins;  // the layout client's pages (origins.h's list text)
    };
    struct New {
        // Empty (reason in `error`) when the listeners or the child cannot be started.
        static std::unique_ptr<ChildLink> start(const Options& options, std::string* error);
    };
    ~ChildLink();  // stop()
    ChildLink(const ChildLink&) = delete;
    ChildLink& operator=(const ChildLink&) = delete;

    void send(WebviewCommand command);
    std::vector<WebviewReply> takeReplies();
    pid_t childPid() const;
    PageScriptService& pageScript();  // until stop()
    uint16_t linkPort() const;
    bool connected() const;
    struct Status {
        bool connected = false;
        bool restarting = false;  // a child ended and the next one is not connected yet
        uint32_t restarts = 0;    // children started after the first
        std::string lastEnd;      // how the last one ended ("killed by signal 9"), empty before
    };
    Status status() const;
    // Connections refused because they came from another process.
    uint32_t refusedConnections() const;
    // Quit, then the child's end within 2 s (killed after that) and the worker's.
    void stop();

    struct Impl;

private:
    explicit ChildLink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The folder of the file of the library (or executable) image that contains `address`, a link
// to that file followed, with a trailing "/"; empty when unknown.
std::string image_folder_of(const void* address);

}  // namespace Mirn::Webview
