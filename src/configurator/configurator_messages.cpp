#include "configurator/configurator_messages.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn::configurator {

namespace {

// Decoding never reserves from an announced count alone beyond these: a byte list grows past
// 1 MiB and an event list past 43,690 elements only as their bytes are actually there.
constexpr uint64_t kMaxReservedBytes = 1u << 20;
constexpr uint64_t kMaxReservedEvents = kMaxReservedBytes / sizeof(WindowEvent);

constexpr size_t kIndexSize = 4;
constexpr size_t kCountSize = 8;

// ---- Writing

// Appends to a vector whose capacity the caller reserved for the whole message: every byte is
// written once (no zero fill before the copy of an 8 MiB frame).
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void i32(int32_t v) { little(static_cast<uint32_t>(v), 4); }
    void u64(uint64_t v) { little(v, 8); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        little(bits, 4);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        little(bits, 8);
    }
    void boolean(bool v) { out_->push_back(v ? 1 : 0); }
    void bytes(const void* data, size_t n) {
        u64(n);
        const auto* p = static_cast<const uint8_t*>(data);
        out_->insert(out_->end(), p, p + n);
    }

private:
    void little(uint64_t v, int width) {
        uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        out_->insert(out_->end(), b, b + width);
    }
    std::vector<uint8_t>* out_;
};

size_t event_size(const GuiEvent& event) {
    struct Size {
        size_t operator()(const gui::Key&) const { return kIndexSize + 16; }
        size_t operator()(const gui::MouseButton&) const { return kIndexSize + 12; }
        size_t operator()(const gui::Scroll&) const { return kIndexSize + 16; }
        size_t operator()(const gui::Char&) const { return kIndexSize + 4; }
    };
    return std::visit(Size{}, event);
}

void write_event(Writer& w, const GuiEvent& event) {
    w.u32(static_cast<uint32_t>(event.index()));
    if (const auto* k = std::get_if<gui::Key>(&event)) {
        w.i32(k->key);
        w.i32(k->scancode);
        w.i32(k->actions);
        w.i32(k->mods);
    } else if (const auto* b = std::get_if<gui::MouseButton>(&event)) {
        w.i32(b->button);
        w.i32(b->action);
        w.i32(b->mods);
    } else if (const auto* s = std::get_if<gui::Scroll>(&event)) {
        w.f64(s->x_offset);
        w.f64(s->y_offset);
    } else {
        w.u32(std::get<gui::Char>(event).codepoint);
    }
}

void write(Writer& w, const PlayerToStreamerMessage& message) {
    w.u32(static_cast<uint32_t>(message.index()));
    if (const auto* v = std::get_if<player::ViewConfig>(&message)) {
        w.i32(v->width);
        w.i32(v->height);
        w.f32(v->bitrate_mbps);
    } else if (const auto* m = std::get_if<player::Mouse>(&message)) {
        w.i32(m->x);
        w.i32(m->y);
        w.boolean(m->left_mouse_pressed);
        w.boolean(m->right_mouse_pressed);
        w.boolean(m->center_mouse_pressed);
    } else if (const auto* g = std::get_if<player::GuiEvents>(&message)) {
        w.u64(g->events.size());
        for (const GuiEvent& event : g->events) write_event(w, event);
    } else if (const auto* c = std::get_if<player::Clipboard>(&message)) {
        w.bytes(c->text.data(), c->text.size());
    }
}

void write_video_frame(Writer& w, FrameCodec codec, std::span<const uint8_t> frame) {
    w.u32(0);  // VideoFrame
    w.u32(static_cast<uint32_t>(codec));
    w.bytes(frame.data(), frame.size());
}

void write(Writer& w, const StreamerToPlayerMessage& message) {
    if (const auto* f = std::get_if<streamer::VideoFrame>(&message)) {
        write_video_frame(w, f->codec, f->frame);
    } else {
        w.u32(static_cast<uint32_t>(message.index()));
        const std::string& text = std::get<streamer::Clipboard>(message).text;
        w.bytes(text.data(), text.size());
    }
}

// ---- Reading

class Reader {
public:
    Reader(std::span<const uint8_t> bytes, DecodeError* error) : at_(bytes.data()), end_(bytes.data() + bytes.size()), error_(error) {}

    size_t remaining() const { return static_cast<size_t>(end_ - at_); }

    bool u16(uint16_t* v) {
        uint64_t x;
        if (!little(2, &x)) return false;
        *v = static_cast<uint16_t>(x);
        return true;
    }
    bool u32(uint32_t* v) {
        uint64_t x;
        if (!little(4, &x)) return false;
        *v = static_cast<uint32_t>(x);
        return true;
    }
    bool i32(int32_t* v) {
        uint32_t x;
        if (!u32(&x)) return false;
        *v = static_cast<int32_t>(x);
        return true;
    }
    bool u64(uint64_t* v) { return little(8, v); }
    bool f32(float* v) {
        uint32_t bits;
        if (!u32(&bits)) return false;
        std::memcpy(v, &bits, 4);
        return true;
    }
    bool f64(double* v) {
        uint64_t bits;
        if (!u64(&bits)) return false;
        std::memcpy(v, &bits, 8);
        return true;
    }
    bool boolean(bool* v) {
        if (!need(1)) return false;
        uint8_t b = *at_;
        if (b > 1) return fail(DecodeErrorKind::BoolByte, "bool byte " + std::to_string(b) + ", not 0 or 1");
        ++at_;
        *v = b == 1;
        return true;
    }
    bool index(uint32_t variants, uint32_t* v) {
        if (!u32(v)) return false;
        if (*v >= variants) {
            return fail(DecodeErrorKind::VariantIndex,
                        "variant index " + std::to_string(*v) + ": 0 <= i < " + std::to_string(variants));
        }
        return true;
    }
    bool byte_list(std::vector<uint8_t>* out) {
        uint64_t n;
        if (!u64(&n)) return false;
        // The body is in memory whole: a count past its end fails before anything is allocated.
        if (!need(n)) return false;
        out->assign(at_, at_ + n);
        at_ += n;
        return true;
    }
    bool text(std::string* out) {
        uint64_t n;
        if (!u64(&n)) return false;
        if (!need(n)) return false;
        std::string_view view(reinterpret_cast<const char*>(at_), static_cast<size_t>(n));
        if (!is_valid_utf8(view)) return fail(DecodeErrorKind::InvalidUtf8, "text of " + std::to_string(n) + " bytes is not UTF-8");
        out->assign(view);
        at_ += n;
        return true;
    }
    bool fail(DecodeErrorKind kind, std::string text) {
        if (error_ != nullptr) *error_ = DecodeError{kind, std::move(text)};
        return false;
    }

private:
    bool need(uint64_t n) {
        if (n <= remaining()) return true;
        return fail(DecodeErrorKind::EndOfInput,
                    "end of input: " + std::to_string(n) + " bytes needed, " + std::to_string(remaining()) + " left");
    }
    bool little(int width, uint64_t* v) {
        if (!need(static_cast<uint64_t>(width))) return false;
        uint64_t x = 0;
        for (int i = 0; i < width; ++i) x |= static_cast<uint64_t>(at_[i]) << (8 * i);
        at_ += width;
        *v = x;
        return true;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    DecodeError* error_;
};

// Fills the alternative *out already holds in place, so its byte vector or text keeps its
// capacity (a stream of frames decoded into one kept message allocates only when a frame is
// larger than every one before); else a fresh one that replaces *out on success. read_fields
// changes its target only once nothing can fail any more, so a failure leaves *out as it was.
template <typename Alternative, typename Variant, typename ReadFields>
bool read_into(Variant* out, ReadFields&& read_fields) {
    if (auto* kept = std::get_if<Alternative>(out)) return read_fields(*kept);
    Alternative fresh;
    if (!read_fields(fresh)) return false;
    *out = std::move(fresh);
    return true;
}

bool read_event(Reader& r, GuiEvent* out) {
    uint32_t index;
    if (!r.index(4, &index)) return false;
    switch (index) {
        case 0: {
            gui::Key k;
            if (!r.i32(&k.key) || !r.i32(&k.scancode) || !r.i32(&k.actions) || !r.i32(&k.mods)) return false;
            *out = k;
            return true;
        }
        case 1: {
            gui::MouseButton b;
            if (!r.i32(&b.button) || !r.i32(&b.action) || !r.i32(&b.mods)) return false;
            *out = b;
            return true;
        }
        case 2: {
            gui::Scroll s;
            if (!r.f64(&s.x_offset) || !r.f64(&s.y_offset)) return false;
            *out = s;
            return true;
        }
        default: {
            gui::Char c;
            if (!r.u32(&c.codepoint)) return false;
            *out = c;
            return true;
        }
    }
}

bool read(Reader& r, PlayerToStreamerMessage* out) {
    uint32_t index;
    if (!r.index(5, &index)) return false;
    switch (index) {
        case 0: {
            player::ViewConfig v;
            if (!r.i32(&v.width) || !r.i32(&v.height) || !r.f32(&v.bitrate_mbps)) return false;
            *out = v;
            return true;
        }
        case 1:
            *out = player::ViewClosed{};
            return true;
        case 2: {
            player::Mouse m;
            if (!r.i32(&m.x) || !r.i32(&m.y) || !r.boolean(&m.left_mouse_pressed) || !r.boolean(&m.right_mouse_pressed) ||
                !r.boolean(&m.center_mouse_pressed)) {
                return false;
            }
            *out = m;
            return true;
        }
        case 3: {
            uint64_t count;
            if (!r.u64(&count)) return false;
            player::GuiEvents g;
            // The smallest event is 8 bytes: a count past that fails on its own, but the
            // reservation must not trust it either.
            g.events.reserve(static_cast<size_t>(std::min<uint64_t>({count, kMaxReservedEvents, r.remaining() / 8})));
            for (uint64_t i = 0; i < count; ++i) {
                GuiEvent event;
                if (!read_event(r, &event)) return false;
                g.events.push_back(event);
            }
            *out = std::move(g);
            return true;
        }
        default:
            return read_into<player::Clipboard>(out, [&r](player::Clipboard& c) { return r.text(&c.text); });
    }
}

bool read(Reader& r, StreamerToPlayerMessage* out) {
    uint32_t index;
    if (!r.index(2, &index)) return false;
    if (index == 0) {
        uint32_t codec;
        if (!r.index(2, &codec)) return false;
        return read_into<streamer::VideoFrame>(out, [&r, codec](streamer::VideoFrame& f) {
            if (!r.byte_list(&f.frame)) return false;
            f.codec = static_cast<FrameCodec>(codec);
            return true;
        });
    }
    return read_into<streamer::Clipboard>(out, [&r](streamer::Clipboard& c) { return r.text(&c.text); });
}

}  // namespace

// ---- Window records

WindowEvent to_window_event(const GuiEvent& event) {
    if (const auto* k = std::get_if<gui::Key>(&event)) return WindowEvent::keyEvent(k->key, k->scancode, k->actions, k->mods);
    if (const auto* b = std::get_if<gui::MouseButton>(&event)) return WindowEvent::mouseButtonEvent(b->button, b->action, b->mods);
    if (const auto* s = std::get_if<gui::Scroll>(&event)) return WindowEvent::scrollEvent(s->x_offset, s->y_offset);
    return WindowEvent::charEvent(std::get<gui::Char>(event).codepoint);
}

bool from_window_event(const WindowEvent& e, GuiEvent* out) {
    switch (e.kind) {
        case WindowEventKind::KeyEvent:
            *out = gui::Key{e.payload.key.key, e.payload.key.scancode, e.payload.key.actions, e.payload.key.mods};
            return true;
        case WindowEventKind::MouseButtonEvent:
            *out = gui::MouseButton{e.payload.mouse_button.button, e.payload.mouse_button.action, e.payload.mouse_button.mods};
            return true;
        case WindowEventKind::ScrollEvent:
            *out = gui::Scroll{e.payload.scroll.x, e.payload.scroll.y};
            return true;
        case WindowEventKind::CharEvent:
            *out = gui::Char{e.payload.character.c};
            return true;
        default:
            return false;
    }
}

// ---- Sizes

size_t encoded_size(const PlayerToStreamerMessage& message) {
    switch (message.index()) {
        case 0: return 16;
        case 1: return 4;
        case 2: return 15;
        case 3: {
            size_t size = kIndexSize + kCountSize;
            for (const GuiEvent& event : std::get<player::GuiEvents>(message).events) size += event_size(event);
            return size;
        }
        default: return kIndexSize + kCountSize + std::get<player::Clipboard>(message).text.size();
    }
}

size_t encoded_size(const StreamerToPlayerMessage& message) {
    if (const auto* f = std::get_if<streamer::VideoFrame>(&message)) return kIndexSize + kIndexSize + kCountSize + f->frame.size();
    return kIndexSize + kCountSize + std::get<streamer::Clipboard>(message).text.size();
}

size_t encoded_size(const StreamerToPlayerUdpMessage& message) { return kIndexSize + kCountSize + message.text.size(); }

size_t encoded_size(const PlayerToStreamerUdpMessage& message) { return 2 + encoded_size(message.message); }

// ---- Encoding

void append_encoding(const PlayerToStreamerMessage& message, std::vector<uint8_t>* out) {
    Writer w(out);
    write(w, message);
}

void append_encoding(const StreamerToPlayerMessage& message, std::vector<uint8_t>* out) {
    Writer w(out);
    write(w, message);
}

void encode_message(const PlayerToStreamerMessage& message, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(encoded_size(message));
    append_encoding(message, out);
}

void encode_message(const StreamerToPlayerMessage& message, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(encoded_size(message));
    append_encoding(message, out);
}

void encode_video_frame(FrameCodec codec, std::span<const uint8_t> frame, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(kIndexSize * 2 + kCountSize + frame.size());
    Writer w(out);
    write_video_frame(w, codec, frame);
}

void encode_message(const StreamerToPlayerUdpMessage& message, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(encoded_size(message));
    Writer w(out);
    w.u32(0);
    w.bytes(message.text.data(), message.text.size());
}

void encode_message(const PlayerToStreamerUdpMessage& message, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(encoded_size(message));
    Writer w(out);
    w.u16(message.sequence_no);
    write(w, message.message);
}

namespace {
template <typename Message>
std::vector<uint8_t> encode(const Message& message) {
    std::vector<uint8_t> out;
    encode_message(message, &out);
    return out;
}
}  // namespace

std::vector<uint8_t> encode_message(const PlayerToStreamerMessage& message) { return encode(message); }
std::vector<uint8_t> encode_message(const StreamerToPlayerMessage& message) { return encode(message); }
std::vector<uint8_t> encode_message(const StreamerToPlayerUdpMessage& message) { return encode(message); }
std::vector<uint8_t> encode_message(const PlayerToStreamerUdpMessage& message) { return encode(message); }

void copy_clipboard_text(const std::string& text, char* buffer, int32_t capacity) {
    MIRN_ASSERT(capacity >= 1);
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// ---- Decoding

bool decode_message(std::span<const uint8_t> bytes, PlayerToStreamerMessage* out, DecodeError* error) {
    Reader r(bytes, error);
    return read(r, out);
}

bool decode_message(std::span<const uint8_t> bytes, StreamerToPlayerMessage* out, DecodeError* error) {
    Reader r(bytes, error);
    return read(r, out);
}

bool decode_message(std::span<const uint8_t> bytes, StreamerToPlayerUdpMessage* out, DecodeError* error) {
    Reader r(bytes, error);
    uint32_t index;
    if (!r.index(1, &index)) return false;
    return r.text(&out->text);
}

bool decode_message(std::span<const uint8_t> bytes, PlayerToStreamerUdpMessage* out, DecodeError* error) {
    Reader r(bytes, error);
    if (!r.u16(&out->sequence_no)) return false;
    return read(r, &out->message);
}

}  // namespace Mirn::configurator
