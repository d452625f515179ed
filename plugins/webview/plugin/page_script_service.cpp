#include "plugins/webview/plugin/page_script_service.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/sockets.h"
#include "plugin_sdk/log.h"
#include "plugins/webview/ipc_message/origins.h"

namespace Mirn::Webview {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr const char* kProtocol = "mirn_layout";
constexpr size_t kMaxQueuedMessages = 256;
constexpr size_t kMaxMessageBytes = 1 << 20;
constexpr size_t kMaxQueuedWrites = 256;
constexpr auto kHandshakeTime = std::chrono::seconds(10);

// Whether the comma-separated list of a Sec-WebSocket-Protocol header names `protocol`.
bool offers_protocol(std::string_view header, std::string_view protocol) {
    size_t at = 0;
    while (at <= header.size()) {
        size_t end = header.find(',', at);
        if (end == std::string_view::npos) end = header.size();
        std::string_view token = header.substr(at, end - at);
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
        if (token == protocol) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

struct Session;

struct PageScriptService::Impl {
    Options options;
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread worker;
    std::set<std::shared_ptr<Session>> sessions;  // worker thread only
    std::atomic<uint32_t> refused{0};
    uint16_t port = 0;
    std::mutex inboxMutex;
    std::deque<std::string> inbox;

    void accept();
    void received(std::string text) {
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (inbox.size() >= kMaxQueuedMessages) inbox.pop_front();
        inbox.push_back(std::move(text));
    }
};

struct Session : std::enable_shared_from_this<Session> {
    Session(PageScriptService::Impl& owner, tcp::socket socket) : owner(owner), ws(std::move(socket)) {}

    void start() {
        beast::get_lowest_layer(ws).expires_after(kHandshakeTime);
        http::async_read(beast::get_lowest_layer(ws), buffer, request,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->handshake(ec); });
    }
    void handshake(beast::error_code ec) {
        if (ec) return end();
        const std::string origin(request[http::field::origin]);
        if (!websocket::is_upgrade(request) || !offers_protocol(request[http::field::sec_websocket_protocol], kProtocol) ||
            !is_trusted_address(origin, owner.options.trustedOrigins)) {
            ++owner.refused;
            MIRN_SDK_WARN(owner.options.logTarget, "Refused a page-script connection (origin \"%s\")", origin.c_str());
            return end();
        }
        beast::get_lowest_layer(ws).expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::sec_websocket_protocol, kProtocol); }));
        ws.read_message_max(kMaxMessageBytes);
        ws.async_accept(request, [self = shared_from_this()](beast::error_code e) {
            if (e) return self->end();
            self->accepted = true;
            self->read();
        });
    }
    void read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->end();
            if (self->ws.got_text()) self->owner.received(beast::buffers_to_string(self->buffer.data()));
            self->buffer.consume(self->buffer.size());
            self->read();
        });
    }
    void send(std::shared_ptr<const std::string> text) {
        if (!accepted || outgoing.size() >= kMaxQueuedWrites) return;
        outgoing.push_back(std::move(text));
        if (outgoing.size() == 1) write();
    }
    void write() {
        ws.text(true);
        ws.async_write(net::buffer(*outgoing.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->end();
            self->outgoing.pop_front();
            if (!self->outgoing.empty()) self->write();
        });
    }
    void end() {
        if (ended) return;
        ended = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        owner.sessions.erase(shared_from_this());
    }

    PageScriptService::Impl& owner;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::shared_ptr<const std::string>> outgoing;
    bool accepted = false;
    bool ended = false;
};

void PageScriptService::Impl::accept() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
        if (ec == net::error::operation_aborted) return;
        tcp::socket socket(io);
        if (!ec && Platform::take_connection_close_on_exec(acceptor, socket, ec)) {
            beast::error_code e;
            const uint16_t peerPort = socket.remote_endpoint(e).port();
            if (!e && options.acceptPeer && options.acceptPeer(peerPort)) {
                auto session = std::make_shared<Session>(*this, std::move(socket));
                sessions.insert(session);
                session->start();
            } else {
                ++refused;
                MIRN_SDK_WARN(options.logTarget, "Refused a page-script connection from another process");
                socket.close(e);
            }
        }
        accept();
    });
}

PageScriptService::PageScriptService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<PageScriptService> PageScriptService::New::start(Options options, std::string* error) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    beast::error_code ec;
    Platform::open_close_on_exec(impl->acceptor, tcp::v4(), ec);
    if (!ec) impl->acceptor.bind(tcp::endpoint(net::ip::address_v4::loopback(), 0), ec);
    if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = "listening on 127.0.0.1 for the page script: " + ec.message();
        return nullptr;
    }
    impl->port = impl->acceptor.local_endpoint(ec).port();
    Impl* raw = impl.get();
    raw->accept();
    raw->worker = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<PageScriptService>(new PageScriptService(std::move(impl)));
}

PageScriptService::~PageScriptService() {
    Impl* impl = impl_.get();
    net::post(impl->io, [impl] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        for (const auto& session : std::set<std::shared_ptr<Session>>(impl->sessions)) session->end();
        impl->io.stop();
    });
    if (impl->worker.joinable()) impl->worker.join();
}

uint16_t PageScriptService::port() const { return impl_->port; }

std::vector<std::string> PageScriptService::takeMessages() {
    std::lock_guard<std::mutex> lock(impl_->inboxMutex);
    std::vector<std::string> out(std::make_move_iterator(impl_->inbox.begin()), std::make_move_iterator(impl_->inbox.end()));
    impl_->inbox.clear();
    return out;
}

void PageScriptService::broadcast(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    Impl* impl = impl_.get();
    net::post(impl->io, [impl, shared] {
        for (const auto& session : impl->sessions) session->send(shared);
    });
}

uint32_t PageScriptService::refusedConnections() const { return impl_->refused.load(); }

}  // namespace Mirn::Webview
