// The configurator's byte encoding against the worked byte strings, written out by hand from
// the format (little-endian fields, u32 variant indices, u64 counts, big-endian frame length).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"

namespace Mirn::configurator {
namespace {

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    return out;
}

std::vector<uint8_t> framed(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

const player::Mouse kMouse{100, 200, true, false, false};
const char* kMouseBody = "02 00 00 00 64 00 00 00 c8 00 00 00 01 00 00";

TEST(ConfiguratorMessages, WorkedPlayerEncodingsAreByteExactAndDecodeBack) {
    struct Case {
        const char* name;
        PlayerToStreamerMessage message;
        const char* body;
    };
    const Case cases[] = {
        {"mouse", kMouse, kMouseBody},
        {"view config", player::ViewConfig{1280, 720, 8.0f}, "00 00 00 00 00 05 00 00 d0 02 00 00 00 00 00 41"},
        {"view closed", player::ViewClosed{}, "01 00 00 00"},
        {"one key", player::GuiEvents{{gui::Key{65, 30, 1, 0}}},
         "03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 41 00 00 00 1e 00 00 00 01 00 00 00 00 00 00 00"},
        {"clipboard", player::Clipboard{"abc"}, "04 00 00 00 03 00 00 00 00 00 00 00 61 62 63"},
        {"every event kind",
         player::GuiEvents{{gui::MouseButton{1, 1, 4}, gui::Scroll{0.5, -2.0}, gui::Char{0x20AC}}},
         "03 00 00 00 03 00 00 00 00 00 00 00"
         " 01 00 00 00 01 00 00 00 01 00 00 00 04 00 00 00"
         " 02 00 00 00 00 00 00 00 00 00 e0 3f 00 00 00 00 00 00 00 c0"
         " 03 00 00 00 ac 20 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = hex(c.body);
        EXPECT_EQ(encode_message(c.message), body);
        EXPECT_EQ(encoded_size(c.message), body.size());
        PlayerToStreamerMessage back;
        DecodeError error;
        ASSERT_TRUE(decode_message(body, &back, &error)) << error.text;
        EXPECT_EQ(back, c.message);

        std::vector<uint8_t> frame;
        ASSERT_TRUE(write_player_frame(&frame, c.message));
        EXPECT_EQ(frame, framed(body));
        ReceiveBuffer buffer;
        buffer.append(frame.data(), frame.size());
        PlayerToStreamerMessage taken;
        EXPECT_EQ(take_player_frame(buffer, &taken, &error), FrameTake::Taken);
        EXPECT_EQ(taken, c.message);
        EXPECT_EQ(buffer.size(), 0u);
    }
}

TEST(ConfiguratorMessages, MouseFrameAndDatagramAreByteExact) {
    std::vector<uint8_t> frame;
    ASSERT_TRUE(write_player_frame(&frame, kMouse));
    EXPECT_EQ(frame, hex(std::string("00 00 00 0f ") + kMouseBody));

    PlayerToStreamerUdpMessage datagram{64511, kMouse};
    std::vector<uint8_t> bytes = encode_message(datagram);
    EXPECT_EQ(bytes, hex(std::string("ff fb ") + kMouseBody));
    EXPECT_EQ(bytes.size(), 17u);
    PlayerToStreamerUdpMessage back;
    DecodeError error;
    ASSERT_TRUE(decode_message(bytes, &back, &error)) << error.text;
    EXPECT_EQ(back, datagram);
}

TEST(ConfiguratorMessages, WorkedStreamerEncodingsAreByteExactAndDecodeBack) {
    StreamerToPlayerMessage frameMessage = streamer::VideoFrame{FrameCodec::H265, {0x00, 0x00, 0x00, 0x01, 0x40}};
    std::vector<uint8_t> frame;
    ASSERT_TRUE(write_streamer_frame(&frame, frameMessage));
    EXPECT_EQ(frame, hex("00 00 00 15 00 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 01 40"));
    ReceiveBuffer buffer;
    buffer.append(frame.data(), frame.size());
    StreamerToPlayerMessage taken;
    DecodeError error;
    ASSERT_EQ(take_streamer_frame(buffer, &taken, &error), FrameTake::Taken) << error.text;
    EXPECT_EQ(taken, frameMessage);

    StreamerToPlayerMessage clip = streamer::Clipboard{"h\xc3\xa9"};
    EXPECT_EQ(encode_message(clip), hex("01 00 00 00 03 00 00 00 00 00 00 00 68 c3 a9"));

    StreamerToPlayerUdpMessage udp{"abc"};
    std::vector<uint8_t> bytes = encode_message(udp);
    EXPECT_EQ(bytes, hex("00 00 00 00 03 00 00 00 00 00 00 00 61 62 63"));
    StreamerToPlayerUdpMessage back;
    ASSERT_TRUE(decode_message(bytes, &back, &error)) << error.text;
    EXPECT_EQ(back, udp);
}

template <typename Message>
bool decodes(const std::vector<uint8_t>& bytes, DecodeError* error) {
    Message message;
    return decode_message(bytes, &message, error);
}

TEST(ConfiguratorMessages, MalformedBodiesFailWithTheirKind) {
    struct Case {
        const char* name;
        bool (*decode)(const std::vector<uint8_t>&, DecodeError*);
        const char* bytes;
        DecodeErrorKind kind;
    };
    const Case cases[] = {
        {"mouse left byte 02", decodes<PlayerToStreamerMessage>, "02 00 00 00 64 00 00 00 c8 00 00 00 02 00 00",
         DecodeErrorKind::BoolByte},
        {"mouse middle byte ff", decodes<PlayerToStreamerMessage>, "02 00 00 00 64 00 00 00 c8 00 00 00 00 00 ff",
         DecodeErrorKind::BoolByte},
        {"player index 5", decodes<PlayerToStreamerMessage>, "05 00 00 00", DecodeErrorKind::VariantIndex},
        {"streamer index 2", decodes<StreamerToPlayerMessage>, "02 00 00 00", DecodeErrorKind::VariantIndex},
        {"frame codec 2", decodes<StreamerToPlayerMessage>, "00 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00 00",
         DecodeErrorKind::VariantIndex},
        {"udp clipboard index 1", decodes<StreamerToPlayerUdpMessage>, "01 00 00 00 00 00 00 00 00 00 00 00",
         DecodeErrorKind::VariantIndex},
        {"gui event index 4", decodes<PlayerToStreamerMessage>, "03 00 00 00 01 00 00 00 00 00 00 00 04 00 00 00",
         DecodeErrorKind::VariantIndex},
        {"clipboard count past the end", decodes<PlayerToStreamerMessage>, "04 00 00 00 04 00 00 00 00 00 00 00 61 62 63",
         DecodeErrorKind::EndOfInput},
        {"clipboard count 2^64-1", decodes<PlayerToStreamerMessage>, "04 00 00 00 ff ff ff ff ff ff ff ff 61",
         DecodeErrorKind::EndOfInput},
        {"clipboard not UTF-8", decodes<PlayerToStreamerMessage>, "04 00 00 00 02 00 00 00 00 00 00 00 c3 28",
         DecodeErrorKind::InvalidUtf8},
        {"streamer clipboard not UTF-8", decodes<StreamerToPlayerMessage>, "01 00 00 00 01 00 00 00 00 00 00 00 ff",
         DecodeErrorKind::InvalidUtf8},
        {"video frame count past the end", decodes<StreamerToPlayerMessage>,
         "00 00 00 00 00 00 00 00 ff ff ff ff 00 00 00 00 01", DecodeErrorKind::EndOfInput},
        {"events count past the end", decodes<PlayerToStreamerMessage>, "03 00 00 00 ff ff ff ff ff ff ff ff 03 00 00 00 41 00 00 00",
         DecodeErrorKind::EndOfInput},
        {"view config cut short", decodes<PlayerToStreamerMessage>, "00 00 00 00 00 05 00 00 d0 02", DecodeErrorKind::EndOfInput},
        {"empty", decodes<PlayerToStreamerMessage>, "", DecodeErrorKind::EndOfInput},
        {"datagram of one byte", decodes<PlayerToStreamerUdpMessage>, "ff", DecodeErrorKind::EndOfInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeError error;
        error.kind = static_cast<DecodeErrorKind>(99);
        EXPECT_FALSE(c.decode(hex(c.bytes), &error));
        EXPECT_EQ(error.kind, c.kind) << error.text;
        EXPECT_FALSE(error.text.empty());
    }
    DecodeError error;
    decodes<PlayerToStreamerMessage>(hex("05 00 00 00"), &error);
    EXPECT_NE(error.text.find("0 <= i < 5"), std::string::npos) << error.text;
}

TEST(ConfiguratorMessages, BytesAfterAMessageAreIgnored) {
    PlayerToStreamerMessage message;
    DecodeError error;
    ASSERT_TRUE(decode_message(hex("01 00 00 00 de ad be ef"), &message, &error));
    EXPECT_EQ(message, PlayerToStreamerMessage(player::ViewClosed{}));
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// A stream decoded into one kept message (as the connection worker does) gives what fresh
// messages give, whatever follows what: a shorter frame after a longer one, a clipboard between
// frames, an empty frame, the other codec.
TEST(ConfiguratorMessages, AKeptMessageDecodesEqualToAFreshOne) {
    const std::vector<StreamerToPlayerMessage> stream = {
        streamer::VideoFrame{FrameCodec::H264, pattern(300000, 1)},
        streamer::VideoFrame{FrameCodec::H265, pattern(1000, 2)},
        streamer::VideoFrame{FrameCodec::H264, {}},
        streamer::Clipboard{"a longer clipboard text \xe2\x82\xac"},
        streamer::Clipboard{"short"},
        streamer::VideoFrame{FrameCodec::H264, pattern(4000, 3)},
        streamer::VideoFrame{FrameCodec::H265, pattern(300001, 4)},
    };
    std::vector<uint8_t> body;  // the sender's kept buffer
    StreamerToPlayerMessage kept;
    for (size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE(i);
        encode_message(stream[i], &body);
        EXPECT_EQ(body, encode_message(stream[i]));
        DecodeError error;
        StreamerToPlayerMessage fresh;
        ASSERT_TRUE(decode_message(encode_message(stream[i]), &fresh, &error)) << error.text;
        ASSERT_TRUE(decode_message(body, &kept, &error)) << error.text;
        EXPECT_EQ(kept, fresh);
        EXPECT_EQ(kept, stream[i]);
    }

    // A shorter frame after a longer one lands in the bytes already there: no new allocation.
    StreamerToPlayerMessage reused = streamer::VideoFrame{FrameCodec::H264, pattern(300000, 5)};
    const uint8_t* before = std::get<streamer::VideoFrame>(reused).frame.data();
    encode_message(stream[1], &body);
    const uint8_t* bodyBefore = body.data();
    DecodeError error;
    ASSERT_TRUE(decode_message(body, &reused, &error)) << error.text;
    EXPECT_EQ(reused, stream[1]);
    EXPECT_EQ(std::get<streamer::VideoFrame>(reused).frame.data(), before);
    EXPECT_GE(std::get<streamer::VideoFrame>(reused).frame.capacity(), 300000u);
    encode_message(stream[2], &body);  // and the sender's buffer keeps its place as well
    EXPECT_EQ(body.data(), bodyBefore);

    // A frame cut short fails and leaves the kept message as it was.
    std::vector<uint8_t> cut = encode_message(stream[5]);
    cut.pop_back();
    EXPECT_FALSE(decode_message(cut, &reused, &error));
    EXPECT_EQ(error.kind, DecodeErrorKind::EndOfInput);
    EXPECT_EQ(reused, stream[1]);
    std::vector<uint8_t> badText = encode_message(StreamerToPlayerMessage(streamer::Clipboard{"xx"}));
    badText.back() = 0xff;
    StreamerToPlayerMessage clip = streamer::Clipboard{"before"};
    EXPECT_FALSE(decode_message(badText, &clip, &error));
    EXPECT_EQ(error.kind, DecodeErrorKind::InvalidUtf8);
    EXPECT_EQ(clip, StreamerToPlayerMessage(streamer::Clipboard{"before"}));

    // The same through frames taken from one receive buffer into one kept message.
    std::vector<uint8_t> wire;
    for (const StreamerToPlayerMessage& m : stream) ASSERT_TRUE(write_streamer_frame(&wire, m));
    ReceiveBuffer buffer;
    buffer.append(wire.data(), wire.size());
    StreamerToPlayerMessage taken;
    for (size_t i = 0; i < stream.size(); ++i) {
        ASSERT_EQ(take_streamer_frame(buffer, &taken, &error), FrameTake::Taken) << i << ": " << error.text;
        EXPECT_EQ(taken, stream[i]) << i;
    }
    EXPECT_EQ(buffer.size(), 0u);

    // The player's messages, kept the same way on the streamer's side.
    const std::vector<PlayerToStreamerMessage> player = {player::Clipboard{"a long player clipboard"}, player::Clipboard{"x"},
                                                         kMouse, player::Clipboard{""}};
    PlayerToStreamerMessage keptPlayer;
    for (const PlayerToStreamerMessage& m : player) {
        std::vector<uint8_t> bytes;
        encode_message(m, &bytes);
        ASSERT_TRUE(decode_message(bytes, &keptPlayer, &error)) << error.text;
        EXPECT_EQ(keptPlayer, m);
    }
}

TEST(ConfiguratorFrames, FourZeroBytesWaitAndAFifthFailsAsEndOfInput) {
    ReceiveBuffer buffer;
    buffer.append(hex("00 00 00 00").data(), 4);
    StreamerToPlayerMessage message;
    DecodeError error;
    EXPECT_EQ(take_streamer_frame(buffer, &message, &error), FrameTake::NeedMore);
    EXPECT_EQ(buffer.size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
        ReceiveBuffer part;
        part.append(hex("00 00 00 15").data(), n);
        EXPECT_EQ(take_streamer_frame(part, &message, &error), FrameTake::NeedMore);
    }
    uint8_t fifth = 0x01;
    buffer.append(&fifth, 1);
    EXPECT_EQ(take_streamer_frame(buffer, &message, &error), FrameTake::Failed);
    EXPECT_EQ(error.kind, DecodeErrorKind::EndOfInput);
    EXPECT_EQ(buffer.size(), 5u);  // left as it was
}

TEST(ConfiguratorFrames, TwoAndAHalfFramesGiveTwoInOrder) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_streamer_frame(&bytes, streamer::Clipboard{"first"}));
    ASSERT_TRUE(write_streamer_frame(&bytes, streamer::VideoFrame{FrameCodec::H264, std::vector<uint8_t>(1000, 7)}));
    std::vector<uint8_t> third;
    ASSERT_TRUE(write_streamer_frame(&third, streamer::Clipboard{"third"}));
    bytes.insert(bytes.end(), third.begin(), third.begin() + static_cast<ptrdiff_t>(third.size() / 2));

    ReceiveBuffer buffer;
    buffer.append(bytes.data(), bytes.size());
    std::vector<StreamerToPlayerMessage> got;
    StreamerToPlayerMessage message;
    DecodeError error;
    while (take_streamer_frame(buffer, &message, &error) == FrameTake::Taken) got.push_back(message);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], StreamerToPlayerMessage(streamer::Clipboard{"first"}));
    EXPECT_EQ(std::get<streamer::VideoFrame>(got[1]).frame.size(), 1000u);
    ASSERT_EQ(buffer.size(), third.size() / 2);
    EXPECT_TRUE(std::equal(buffer.readable().begin(), buffer.readable().end(), third.begin()));

    buffer.append(third.data() + third.size() / 2, third.size() - third.size() / 2);
    ASSERT_EQ(take_streamer_frame(buffer, &message, &error), FrameTake::Taken);
    EXPECT_EQ(message, StreamerToPlayerMessage(streamer::Clipboard{"third"}));
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ConfiguratorFrames, OneFrameByteByByteIsTakenOnceWhenComplete) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_streamer_frame(&bytes, streamer::Clipboard{"byte by byte"}));
    ReceiveBuffer buffer;
    StreamerToPlayerMessage message;
    DecodeError error;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        buffer.append(&bytes[i], 1);
        ASSERT_EQ(take_streamer_frame(buffer, &message, &error), FrameTake::NeedMore) << i;
    }
    buffer.append(&bytes.back(), 1);
    EXPECT_EQ(take_streamer_frame(buffer, &message, &error), FrameTake::Taken);
}

TEST(ConfiguratorFrames, LengthAboveTheLimitFailsAtOnce) {
    StreamerToPlayerMessage message;
    PlayerToStreamerMessage playerMessage;
    DecodeError error;
    ReceiveBuffer exact;
    exact.append(hex("01 00 00 01").data(), 4);  // 16 MiB + 1, no body yet
    EXPECT_EQ(take_streamer_frame(exact, &message, &error), FrameTake::Failed);
    EXPECT_EQ(take_player_frame(exact, &playerMessage, &error), FrameTake::Failed);
    ReceiveBuffer huge;
    huge.append(hex("ff ff ff ff 00").data(), 5);
    EXPECT_EQ(take_streamer_frame(huge, &message, &error), FrameTake::Failed);

    // The largest video frame fits.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(write_streamer_frame(&bytes, streamer::VideoFrame{FrameCodec::H264, std::vector<uint8_t>(8388608, 1)}));
    EXPECT_EQ(bytes.size(), 4u + 8388624u);
    ReceiveBuffer big;
    big.append(bytes.data(), bytes.size());
    EXPECT_EQ(take_streamer_frame(big, &message, &error), FrameTake::Taken);
}

TEST(ConfiguratorDatagrams, FortyEventsBecomeSixteenSixteenEightWithConsecutiveNumbers) {
    player::GuiEvents events;
    for (uint32_t i = 0; i < 40; ++i) events.events.push_back(gui::Char{0x41 + i});
    uint16_t next = 65534;  // crosses the wrap
    std::vector<std::vector<uint8_t>> datagrams = player_datagrams(events, &next);
    ASSERT_EQ(datagrams.size(), 3u);
    const size_t sizes[] = {16, 16, 8};
    const uint16_t numbers[] = {65534, 65535, 0};
    uint32_t codepoint = 0x41;
    for (size_t i = 0; i < 3; ++i) {
        PlayerToStreamerUdpMessage datagram;
        DecodeError error;
        ASSERT_TRUE(decode_message(datagrams[i], &datagram, &error)) << error.text;
        EXPECT_EQ(datagram.sequence_no, numbers[i]);
        const auto& part = std::get<player::GuiEvents>(datagram.message).events;
        ASSERT_EQ(part.size(), sizes[i]);
        for (const GuiEvent& event : part) EXPECT_EQ(std::get<gui::Char>(event).codepoint, codepoint++);
        EXPECT_LE(datagrams[i].size(), 334u);
    }
    EXPECT_EQ(next, 1);

    // Over TLS the same message is one frame.
    std::vector<uint8_t> frame;
    ASSERT_TRUE(write_player_frame(&frame, events));
    ReceiveBuffer buffer;
    buffer.append(frame.data(), frame.size());
    PlayerToStreamerMessage message;
    DecodeError error;
    ASSERT_EQ(take_player_frame(buffer, &message, &error), FrameTake::Taken);
    EXPECT_EQ(std::get<player::GuiEvents>(message).events.size(), 40u);

    uint16_t first = kFirstSequenceNo;
    std::vector<std::vector<uint8_t>> one = player_datagrams(kMouse, &first);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], hex(std::string("ff fb ") + kMouseBody));
}

TEST(ConfiguratorMessages, WindowEventsConvertBothWays) {
    const GuiEvent events[] = {gui::Key{65, 30, 1, 2}, gui::MouseButton{2, 0, 1}, gui::Scroll{1.5, -0.25}, gui::Char{0x1F600}};
    for (const GuiEvent& event : events) {
        GuiEvent back;
        ASSERT_TRUE(from_window_event(to_window_event(event), &back));
        EXPECT_EQ(back, event);
    }
    GuiEvent unused;
    EXPECT_FALSE(from_window_event(WindowEvent::windowFocusEvent(true), &unused));
}

}  // namespace
}  // namespace Mirn::configurator
