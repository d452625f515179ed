#include "plugins/mcp/plugin/src/vehicle/ecu.h"

#include <atomic>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/sockets.h"
#include "plugin_sdk/log.h"
#include "plugins/mcp/mcp_shared/ack_time.h"
#include "plugins/mcp/plugin/src/operator/sender.h"
#include "plugins/mcp/plugin/src/utils/echo_gauge.h"
#include "plugins/mcp/plugin/src/utils/frames.h"
#include "plugins/mcp/plugin/src/utils/peer_backlog.h"
#include "plugins/mcp/plugin/src/utils/timing.h"

namespace Mirn::Mcp {
namespace {

constexpr const char* kLinkTarget = "mcp::vehicle::ecu";
constexpr const char* kWriterTarget = "mcp::vehicle::receiver::api";
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
using asio::ip::tcp;

// The command the writer keeps between forwarded controls.
struct CurrentCommand {
    bool fault = false;
    uint64_t ackTimeReturned = 0;
    uint32_t ackTimeReturnedMac = 0;
    std::optional<mcp::Controller> controller = neutral_controller();
    std::optional<nlohmann::json> clientUserData;
};

// What the read loop and the writer of one connection share (on the runtime's one thread).
struct Progress {
    SteadyClock::time_point start = SteadyClock::now();  // the writer's ack clock starts here
    EchoGauge gauge;
    asio::steady_timer* holding = nullptr;  // the writer's timer while it holds back
    uint64_t nowMs() const { return whole_ms(SteadyClock::now() - start); }
};

}  // namespace

std::string ecu_command_json(const std::optional<mcp::Controller>& controller, uint32_t latencyMs, bool fault,
                             uint32_t faultSet, uint64_t ackTime, uint32_t ackTimeMac,
                             const std::optional<nlohmann::json>& clientUserData) {
    std::string out;
    out.reserve(512);
    out += "{\"controller\":";
    out += controller ? mcp::controller_to_json_text(*controller) : "null";
    out += ",\"telemetry\":{\"latency\":" + std::to_string(latencyMs) + ",\"fault\":" + (fault ? "true" : "false") +
           ",\"fault_reason\":" + nlohmann::json(receiver_fault_reason(faultSet)).dump() + "}";
    out += ",\"ack_time\":" + std::to_string(ackTime) + ",\"ack_time_mac\":" + std::to_string(ackTimeMac);
    out += ",\"client_user_data\":" + (clientUserData ? clientUserData->dump() : std::string("null")) + "}";
    return out;
}

struct EcuLink::Impl {
    EcuLinkConfig config;
    LinkShare share;
    std::shared_ptr<EcuStatus> status;
    std::atomic<bool> running{true};
    asio::steady_timer* waitingWriter = nullptr;  // runtime thread only
    asio::io_context io{1};                       // after what its coroutines use
    std::thread thread;

    asio::awaitable<void> run() {
        tcp::acceptor acceptor(io);
        asio::error_code ec;
        // Without a port no vehicle computer this run; the control thread reports it.
        if (!listen_on(acceptor, config.host, config.port)) co_return;
        while (running.load()) {
            auto [waitEc] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
            tcp::socket socket(io);
            if (waitEc || !Platform::take_connection_close_on_exec(acceptor, socket, ec)) continue;
            socket.set_option(tcp::no_delay(true), ec);
            // The writer holds while this kernel's congestion window is full (see writer()): the
            // window must open to what a longer round trip holds at once and shrink only on loss.
            const std::string congestion = use_reno_congestion_control(socket.native_handle());
            MIRN_SDK_DEBUG(kLinkTarget, "Vehicle TCP link congestion control: %s",
                           congestion.empty() ? "unknown" : congestion.c_str());
            // The writer writes only what the socket takes at once (see writer()).
            socket.non_blocking(true, ec);
            share.connected->store(true);
            const auto peer = socket.remote_endpoint(ec);
            MIRN_SDK_INFO(kLinkTarget, "Vehicle TCP client connected from: %s:%u", peer.address().to_string().c_str(),
                          static_cast<unsigned>(peer.port()));
            using namespace asio::experimental::awaitable_operators;
            Progress progress{.gauge = EchoGauge(config.latencyLimitMs.value_or(500))};
            const auto outcome = co_await (connection(socket, progress) || writer(socket, progress));
            const std::string error = outcome.index() == 0 ? std::get<0>(outcome) : std::get<1>(outcome);
            MIRN_SDK_ERROR(kLinkTarget, "Vehicle TCP client connection error: %s", error.c_str());
            socket.close(ec);
            share.connected->store(false);
        }
    }

    // Ends only with an error: end of stream, a read error, or a body that is no answer.
    asio::awaitable<std::string> connection(tcp::socket& socket, Progress& progress) {
        std::vector<uint8_t> body;
        for (;;) {
            if (const asio::error_code ec = co_await read_frame(socket, body, kLinkTarget)) co_return io_error_text(ec);
            std::string error;
            auto answer = mcp::vehicle_response_from_json_text(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), &error);
            if (!answer) co_return "Json(" + error + ")";
            progress.gauge.echoed(answer->ack_time, progress.nowMs());
            // A writer held back by a computer that was behind goes on at once.
            if (progress.holding != nullptr && progress.gauge.maySend(progress.nowMs())) progress.holding->cancel();
            if (answer->vehicle_user_data) {
                std::lock_guard lock(status->mutex);
                status->position = answer->vehicle_user_data->pos;
                status->userData = answer->vehicle_user_data->user_data;
            }
            share.responses->trySend(std::move(*answer));
        }
    }

    asio::awaitable<std::string> writer(tcp::socket& socket, Progress& progress) {
        const auto origin = progress.start;
        auto tracker = mcp::AckTracker::create(config.latencyLimitMs, [origin] { return SteadyClock::now() - origin; });
        if (!tracker) co_return std::string("Other(no random bytes for the stamp key)");
        FaultSet& faults = *share.faults;
        CurrentCommand current;
        FrameWriter out;
        const auto start = SteadyClock::now();
        // The kernel's count is exact for a computer on this machine only (see peer_backlog.h).
        const bool localPeer = local_peer_backlog_bytes(socket.native_handle()).has_value();
        asio::steady_timer timer(io);
        struct Registration {
            Impl& impl;
            Progress& progress;
            ~Registration() {
                impl.waitingWriter = nullptr;
                progress.holding = nullptr;
            }
        } registration{*this, progress};
        waitingWriter = &timer;
        // A pass without a control is due on the writer's own 10 ms grid (next_command_due).
        auto due = start + kCommandPeriod;
        for (;;) {
            std::optional<ForwardedControl> control = share.controls->tryTake();
            if (!control) {
                // Woken early by the control thread's post when a record arrives.
                timer.expires_at(due);
                co_await timer.async_wait(kTuple);
                control = share.controls->tryTake();
            }
            due = start + next_command_due(due - start, SteadyClock::now() - start, control.has_value());
            if (control) {
                const bool stale = SteadyClock::now() - control->receiveTime > kMaxControlAge;
                if (stale)
                    MIRN_SDK_ERROR(kWriterTarget, "Error: Internal message queue for Control thread -> TCP thread have "
                                                  "messages that are older than %lld ns",
                                   static_cast<long long>(kMaxControlAge.count()));
                set_fault(faults, mcp::ReceiverFault::InternalError1, stale);
                current.fault = control->fault;
                current.ackTimeReturned = control->ack_time_returned;
                current.ackTimeReturnedMac = control->ack_time_returned_mac;
                current.controller = control->controller_input;
                current.clientUserData = control->client_user_data;
                std::lock_guard lock(status->mutex);
                status->senderFault = control->fault;
                status->operatorTimestamp = control->operator_timestamp;
                status->clientUserData = control->client_user_data;
            }
            const mcp::AckTracker::Update step = tracker->update(current.ackTimeReturned, current.ackTimeReturnedMac);
            set_fault(faults, mcp::ReceiverFault::HighLatency, step.high_latency);
            set_fault(faults, mcp::ReceiverFault::LatencyLoopNotClosed, step.loop_not_closed);
            if (whole_ms(SteadyClock::now() - start) <= 9) continue;
            // What a link that broke off left in this kernel must never reach the computer late
            // (TCP would deliver it after its back-off, seconds old): once the oldest command not
            // echoed is older than the latency limit while this kernel retransmits for want of
            // acknowledgements, the connection ends at once, its queue dropped (the computer
            // connects again). A computer that stalls has its kernel acknowledge on and keeps the
            // connection; its stall leaves it the bound's worth (echo_gauge.h).
            if (const auto oldest = progress.gauge.oldestUnechoed();
                !localPeer && oldest && step.now - std::min(step.now, *oldest) > tracker->latencyLimit() &&
                retransmitting(socket.native_handle())) {
                drop_unsent_at_close(socket.native_handle());
                co_return io_error_text(asio::error::timed_out);
            }
            const uint32_t faultSet = faults.load();
            if (faultSet != 0) {
                current.fault = true;
                current.controller = neutral_controller();
            }
            // A command goes out only while the computer's program keeps up, judged by what it has
            // read: one it would read late is replaced by the next pass's newer one, never
            // queued behind it (the control queue's 4 records bound what waits between operator
            // and computer). On this machine the kernel's count is exact, and a command goes out
            // once the computer has read every one before. On another machine the echoes say
            // what it read (echo_gauge.h); before its first answer, once its kernel acknowledged
            // the one before. A frame the socket took only in part is finished first.
            if (const asio::error_code ec = out.writeSome(socket)) co_return io_error_text(ec);
            // A peer on this machine may be a relay (a port forward, a container's proxy) that
            // reads promptly for a computer behind it: its echoes are judged as well.
            const int fd = socket.native_handle();
            const size_t localBacklog = localPeer ? local_peer_backlog_bytes(fd).value_or(0) : 0;
            const bool echoesLag = progress.gauge.knows() && !progress.gauge.maySend(step.now);
            // A command written while this kernel's congestion window is full waits here (the window
            // starts small again after a pause: at 190 ms one way commands queued so were read
            // 0.9 s after they were written).
            const bool behind = out.busy() || (localPeer                ? localBacklog > 0 || echoesLag
                                               : progress.gauge.knows() ? echoesLag || send_window_full(fd)
                                                                        : unacknowledged_bytes(fd) > 0);
            progress.holding = behind && (!localPeer || localBacklog == 0) ? &timer : nullptr;
            // No hold lasts: once none went out for the bound, a command goes anyway, neutral and
            // marked as a fault, since what the computer does with it is not known (it may read on
            // without answering). One that stopped reading finds these behind what it had; one on
            // this machine that stopped reading is sent nothing (the kernel's count is exact).
            const bool keepAlive = behind && !out.busy() && localBacklog == 0 && progress.gauge.knows() &&
                                   progress.gauge.keepAliveDue(step.now);
            if (behind && !keepAlive) continue;
            // Echoes that took longer than the latency limit say that what goes out now is read
            // later than that, whatever its latency field says: neutral, marked as a fault.
            const bool late = progress.gauge.knows() && progress.gauge.echoesPastLimit();
            const bool neutral = keepAlive || late;
            const std::optional<mcp::Controller> controller = neutral ? neutral_controller() : current.controller;
            const std::string text = ecu_command_json(controller, step.latency, current.fault || neutral, faultSet,
                                                      step.now, step.time_mac, current.clientUserData);
            {
                std::lock_guard lock(status->mutex);
                status->lastCommand = controller;
                status->receiverFault = faultSet != 0;
            }
            out.begin(text);
            progress.gauge.sent(step.now);
            if (const asio::error_code ec = out.writeSome(socket)) co_return io_error_text(ec);
        }
    }
};

EcuLink::EcuLink(EcuLinkConfig config, LinkShare share, std::shared_ptr<EcuStatus> status)
    : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    impl_->share = std::move(share);
    impl_->status = std::move(status);
    Impl* impl = impl_.get();
    impl->share.controls->setWake([impl] {
        asio::post(impl->io, [impl] {
            if (impl->waitingWriter != nullptr) impl->waitingWriter->cancel();
        });
    });
    start_runner(impl->io, impl->thread, [impl] { return impl->run(); });
}

EcuLink::~EcuLink() {
    impl_->share.controls->setWake(nullptr);
    impl_->running.store(false);
    stop_runner(impl_->io, impl_->thread);
    impl_->share.connected->store(false);
}

}  // namespace Mirn::Mcp
