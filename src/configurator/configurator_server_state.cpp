#include "configurator/configurator_server_state.h"

#include <algorithm>
#include <cstring>

#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn::configurator {

MonotonicClock clock_or_default(MonotonicClock clock) {
    if (clock) return clock;
    return [] { return time_now_ns(); };
}

// ---- SessionQueue

SessionQueue::SessionQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

bool SessionQueue::offer(std::vector<uint8_t>&& body) {
    std::lock_guard lock(mutex_);
    if (senderGone_ || receiverGone_ || entries_.size() >= kSessionQueueSlots) return false;
    entries_.push_back(std::move(body));
    if (wake_) wake_();
    return true;
}

std::optional<std::vector<uint8_t>> SessionQueue::take() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    std::vector<uint8_t> body = std::move(entries_.front());
    entries_.pop_front();
    return body;
}

bool SessionQueue::finished() {
    std::lock_guard lock(mutex_);
    return senderGone_ && entries_.empty();
}

void SessionQueue::releaseSender() {
    std::lock_guard lock(mutex_);
    if (senderGone_) return;
    senderGone_ = true;
    if (!receiverGone_ && wake_) wake_();
}

void SessionQueue::releaseReceiver() {
    std::lock_guard lock(mutex_);
    receiverGone_ = true;
    entries_.clear();
    wake_ = nullptr;  // the writer's loop may be gone from here on
}

size_t SessionQueue::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// ---- ServerState

namespace {

RemoteMouseState mouse_state(const player::Mouse& m) {
    RemoteMouseState state;
    state.x = m.x;
    state.y = m.y;
    state.left = m.left_mouse_pressed ? 1 : 0;
    state.right = m.right_mouse_pressed ? 1 : 0;
    state.middle = m.center_mouse_pressed ? 1 : 0;
    return state;
}

// Queues an encoded StreamerToPlayerMessage for the current session; dropped without one.
void queue_for_session(ServerFields& fields, std::vector<uint8_t>&& body) {
    if (fields.client_sender) fields.client_sender->offer(std::move(body));
}

}  // namespace

ServerState::ServerState(MonotonicClock clock) : clock_(std::move(clock)) { fields_.lock()->last_udp_time = clock_(); }

void ServerState::applyPlayerMessage(ServerFields& f, PlayerToStreamerMessage&& message) {
    if (auto* v = std::get_if<player::ViewConfig>(&message)) {
        if (v->width <= 0 || v->height <= 0 || v->width > kMaxViewSide || v->height > kMaxViewSide) {
            const std::pair<int32_t, int32_t> size{v->width, v->height};
            if (f.refused_view != size) {
                MIRN_LOG_WARN("Refused a configurator view of %d x %d: each side must be 1 to %d pixels", v->width,
                              v->height, kMaxViewSide);
                f.refused_view = size;
            }
            return;
        }
        f.refused_view.reset();
        f.view_config = RemotePlayerConfig{v->width, v->height, v->bitrate_mbps};
        f.view_present = true;
    } else if (std::holds_alternative<player::ViewClosed>(message)) {
        f.view_present = false;
    } else if (auto* m = std::get_if<player::Mouse>(&message)) {
        f.mouse = mouse_state(*m);
    } else if (auto* g = std::get_if<player::GuiEvents>(&message)) {
        // A host that stops taking events keeps the newest 128 and one batch.
        if (f.gui_events.size() > kKeptGuiEvents) {
            f.gui_events.erase(f.gui_events.begin(), f.gui_events.end() - static_cast<ptrdiff_t>(kKeptGuiEvents));
        }
        for (const GuiEvent& event : g->events) f.gui_events.push_back(to_window_event(event));
    } else if (auto* c = std::get_if<player::Clipboard>(&message)) {
        f.clipboard_in = std::move(c->text);
    }
}

bool ServerState::applyPlayerFrame(std::span<const uint8_t> body, DecodeError* error) {
    PlayerToStreamerMessage message;
    if (!decode_message(body, &message, error)) return false;
    auto f = fields_.lock();
    applyPlayerMessage(*f, std::move(message));
    return true;
}

void ServerState::receiveUdpMessages(ConfiguratorLinkPort& port) {
    auto f = fields_.lock();
    std::vector<uint8_t> payload;
    PlayerToStreamerUdpMessage datagram;
    while (port.nextPlayerDatagram(&payload)) {
        DecodeError error;
        if (!decode_message(payload, &datagram, &error)) continue;
        const uint16_t ahead = static_cast<uint16_t>(datagram.sequence_no - f->udp_last_sequence);
        const bool fresh = ahead >= 1 && ahead <= 32768;
        if (!fresh && f->udp_rejected <= kStaleDropsBeforeAccept) {
            ++f->udp_rejected;
            continue;
        }
        f->udp_recent = true;
        f->last_udp_time = clock_();
        f->udp_last_sequence = datagram.sequence_no;
        f->udp_rejected = 0;
        applyPlayerMessage(*f, std::move(datagram.message));
    }
    if (f->udp_recent && clock_() - f->last_udp_time > kUdpSilenceNs) {
        f->view_present = false;
        f->udp_recent = false;
    }
    if (f->clipboard_out) {
        std::vector<uint8_t> body;
        encode_message(StreamerToPlayerUdpMessage{std::move(*f->clipboard_out)}, &body);
        f->clipboard_out.reset();
        port.sendClipboardRecord(body);
    }
}

void ServerState::sendVideoFrame(const uint8_t* data, int32_t length, int32_t codec) {
    std::shared_ptr<SessionQueue> queue;
    {
        auto f = fields_.lock();
        if (!f->view_present || !f->client_sender) return;
        queue = f->client_sender;
    }
    // The frame is copied once, into its encoding, outside the lock: a session that changes
    // meanwhile finds this frame offered to a queue that has closed, which drops it.
    std::vector<uint8_t> body;
    encode_video_frame(codec == 1 ? FrameCodec::H265 : FrameCodec::H264,
                       std::span<const uint8_t>(data, static_cast<size_t>(length)), &body);
    queue->offer(std::move(body));
}

void ServerState::setClipboard(const char* text) {
    std::string repaired = repair_utf8(text);
    auto f = fields_.lock();
    if (!f->view_present) return;
    if (f->client_sender) queue_for_session(*f, encode_message(StreamerToPlayerMessage{streamer::Clipboard{repaired}}));
    f->clipboard_out = std::move(repaired);
}

bool ServerState::takeClipboard(char* buffer, int32_t capacity) {
    auto f = fields_.lock();
    if (!f->clipboard_in) return false;
    copy_clipboard_text(*f->clipboard_in, buffer, capacity);
    f->clipboard_in.reset();
    return true;
}

void ServerState::takeEvents(WindowEvent* events, int32_t* count) {
    auto f = fields_.lock();
    const size_t n = std::min(f->gui_events.size(), static_cast<size_t>(std::max(*count, 0)));
    std::copy_n(f->gui_events.begin(), n, events);
    f->gui_events.erase(f->gui_events.begin(), f->gui_events.begin() + static_cast<ptrdiff_t>(n));
    *count = static_cast<int32_t>(n);
}

RemoteMouseState ServerState::mouse() { return fields_.lock()->mouse; }
RemotePlayerConfig ServerState::viewConfig() { return fields_.lock()->view_config; }
bool ServerState::isActive() { return fields_.lock()->remote_active; }
bool ServerState::isReceivingUdp() { return fields_.lock()->udp_recent; }

void ServerState::updateActive() {
    auto f = fields_.lock();
    f->remote_active = f->view_present;
}

void ServerState::registerSession(const std::shared_ptr<SessionQueue>& queue) {
    auto f = fields_.lock();
    // The session before sends what it has queued and ends its writer.
    if (f->client_sender) f->client_sender->releaseSender();
    f->client_sender = queue;
}

void ServerState::endSession(const std::shared_ptr<SessionQueue>& queue, const std::string& peer) {
    auto f = fields_.lock();
    queue->releaseSender();
    // A session that a later one replaced leaves the later one's queue and view alone.
    if (f->client_sender == queue) {
        f->client_sender.reset();
        f->view_present = false;
    }
    MIRN_LOG_INFO("Configurator Client Disconnected: %s", peer.c_str());
}

}  // namespace Mirn::configurator
