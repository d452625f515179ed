// The network manager's per-link history without links: which edits a running link takes in
// place, the packet log's pruning on a frame number that jumped back, the recording block, the
// rate smoothing and the link statistics picture worked out by hand for a few frames.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "services/network_manager/link_stat_image.h"
#include "services/network_manager/network_manager_impl.h"

namespace Mirn {
namespace {

TEST(LinkChange, OnlyDestinationAndAllowedKeysAreSoft) {
    struct Case {
        const char* name;
        void (*edit)(Config::LinkSettings&);
        LinkChange expected;
    };
    const Case cases[] = {
        {"nothing", [](Config::LinkSettings&) {}, LinkChange::none},
        {"destination_port", [](Config::LinkSettings& s) { s.destination_port = 5000; }, LinkChange::soft},
        {"destination_ip", [](Config::LinkSettings& s) { s.destination_ip = "10.0.0.2"; }, LinkChange::soft},
        {"allowed key added", [](Config::LinkSettings& s) { s.encryption_settings.allowed_public_keys.push_back("k"); },
         LinkChange::soft},
        {"port and bind_ip",
         [](Config::LinkSettings& s) {
             s.destination_port = 5000;
             s.bind_ip = "127.0.0.1";
         },
         LinkChange::hard},
        {"name", [](Config::LinkSettings& s) { s.name = "x"; }, LinkChange::hard},
        {"private key path", [](Config::LinkSettings& s) { s.encryption_settings.private_key_path = "k.json"; },
         LinkChange::hard},
        {"stun server", [](Config::LinkSettings& s) { s.p2p_settings.stun_server = "a:1"; }, LinkChange::hard},
        {"mode", [](Config::LinkSettings& s) { s.mode = Config::LinkMode::receiver; }, LinkChange::hard},
    };
    Config::LinkSettings before;
    before.encryption_settings.allowed_public_keys = {"a"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::LinkSettings now = before;
        c.edit(now);
        EXPECT_EQ(link_change(now, before), c.expected);
    }
    // A changed key inside the list is a change of allowed_public_keys too.
    Config::LinkSettings now = before;
    now.encryption_settings.allowed_public_keys[0] = "b";
    EXPECT_EQ(link_change(now, before), LinkChange::soft);
}

PacketEvent lltp(uint16_t frame, double time, int32_t count = 1) {
    PacketEvent e;
    e.type = 0;
    e.frame = frame;
    e.count = count;
    e.time = time;
    return e;
}

TEST(PacketLog, AFrameNumberThatJumpsBackDropsTheNewerFrames) {
    PacketLog log;
    append_link_events(log, {lltp(65534, 1.0), lltp(65535, 1.1), lltp(0, 1.2), lltp(1, 1.3)});
    EXPECT_EQ(log.events.size(), 4u);  // 1 is the newest across the wrap
    // The stream restarted at frame 65535: frames 0 and 1 of the old run go, of any type.
    PacketEvent audio;
    audio.type = 1;
    audio.frame = 0;
    audio.time = 1.25;
    log.events.push_back(audio);
    append_link_events(log, {lltp(65535, 2.0)});
    std::vector<uint16_t> frames;
    for (const PacketEvent& e : log.events) frames.push_back(e.frame);
    EXPECT_EQ(frames, (std::vector<uint16_t>{65534, 65535, 65535}));
    // Events without LLTP packets prune nothing.
    append_link_events(log, {audio});
    EXPECT_EQ(log.events.size(), 4u);
    drop_events_before(log, 1.5);  // the audio event (1.25) goes too, though it came last
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events.front().time, 2.0);
}

TEST(ExtendedStatsChunk, RoundTripAndLayout) {
    PacketEvent e = lltp(0x1234, 12.5, 7);
    e.type = 0x103;  // only the low byte is recorded
    e.value1 = 3;
    e.value2 = 0xBEEF;
    std::vector<uint8_t> out = {0xAA};  // appended, not replaced
    write_extended_stats_chunk(out, {{2, e}, {255, lltp(9, -1.0)}});
    ASSERT_EQ(out.size(), 1u + 8u + 40u);
    const uint8_t* chunk = out.data() + 1;
    EXPECT_EQ(std::vector<uint8_t>(chunk, chunk + 14),
              (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 2, 0x03, 0x34, 0x12, 3, 0}));
    const auto header = read_extended_stats_header(chunk, 48);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 0u);
    EXPECT_EQ(header->count, 2u);
    const ExtendedStatsRecord first = read_extended_stats_record(chunk, 0);
    EXPECT_EQ(first.link, 2);
    EXPECT_EQ(first.event.type, 3);
    EXPECT_EQ(first.event.frame, 0x1234);
    EXPECT_EQ(first.event.value1, 3);
    EXPECT_EQ(first.event.value2, 0xBEEF);
    EXPECT_EQ(first.event.count, 7);
    EXPECT_EQ(first.event.time, 12.5);
    EXPECT_EQ(read_extended_stats_record(chunk, 1).link, 255);
    EXPECT_FALSE(read_extended_stats_header(chunk, 7));
}

TEST(ExtendedStatsChunk, LinksPastIndex255AreLeftOutNotCast) {
    std::vector<ExtendedStatsRecord> records;
    for (size_t link : {size_t{0}, size_t{255}, size_t{256}, size_t{70000}}) {
        EXPECT_EQ(add_extended_stats_record(records, link, lltp(1, 1.0)), link <= 255) << link;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].link, 255);
}

TEST(PacketLog, TrimmedToTheNewestEvents) {
    PacketLog log;
    for (int i = 0; i < 10; ++i) log.events.push_back(lltp(1, i));
    trim_events(log, 4);
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events.front().time, 6.0);
    trim_events(log, 100);
    EXPECT_EQ(log.events.size(), 4u);
}

TEST(RateSeries, SmoothsTowardsTheRateAtTheNominalInterval) {
    RateSeries series;
    std::array<uint64_t, kCountedPacketTypes> counters{};
    // 100 bytes of LLTP per 0.05 s: 2000 B/s = 16 kbit/s once settled.
    for (int i = 1; i <= 200; ++i) {
        counters[0] = static_cast<uint64_t>(i) * 100;
        series.push(counters, 0.05f, 125.0f);
    }
    EXPECT_NEAR(series.history[0]->last(), 16.0f, 0.01f);
    EXPECT_EQ(series.history[1]->last(), 0.0f);
    EXPECT_EQ(series.history[0]->count, RateSeries::kHistory);
    // The first step moves 7 % of the way.
    RateSeries fresh;
    counters[0] = 1000;
    fresh.push(counters, 0.05f, 1.0f);
    EXPECT_NEAR(fresh.history[0]->last(), 1000 * 0.07f / 0.05f, 0.01f);
    // A counter that went back (a re-created link) gives a falling rate, not a wrapped one.
    counters[0] = 0;
    fresh.push(counters, 0.05f, 1.0f);
    EXPECT_LT(fresh.history[0]->last(), 0.0f);
    EXPECT_GT(fresh.history[0]->last(), -2000.0f);
}

struct Pixel {
    uint8_t r, g, b;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ")";
}
Pixel at(const LinkStatPicture& p, int row, int x) {
    const size_t o = (static_cast<size_t>(row) * p.width + x) * 3;
    return {p.rgb[o], p.rgb[o + 1], p.rgb[o + 2]};
}

// HSV (h, 0.7, 0.8) worked out by hand: p = 0.24, v = 0.8.
constexpr Pixel kFirstPacket{175, 204, 61};   // hue 0.2
constexpr Pixel kSecondPacket{61, 204, 175};  // hue 0.2 + 1/3 * 0.8
constexpr Pixel kThirdPacket{118, 61, 204};   // hue 0.2 + 2/3 * 0.8

TEST(LinkStatImage, ThreeFramesWorkedOutByHand) {
    // Frames 10, 11, 12 start 30 ms apart, three packets 10 ms apart each: span = 30 ms x 1.1,
    // 7727 pixels per second, so the packets sit at x 0, 77, 154 and a frame start 30 ms on at 231.
    PacketLog log;
    for (int f = 0; f < 3; ++f) {
        for (int p = 0; p < 3; ++p) log.events.push_back(lltp(static_cast<uint16_t>(10 + f), 100.0 + 0.03 * f + 0.01 * p));
    }
    OwnedRing<StreamerSample> samples(1000, StreamerSample{});
    const auto picture = paint_link_stat_image(log, *samples, 255, 350);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->rgb.size(), 255u * 350u * 3u);
    EXPECT_DOUBLE_EQ(picture->oldestStart, 100.0);
    // Row 2 is the oldest frame (no newer-frame marks, no tick).
    EXPECT_EQ(at(*picture, 2, 0), kFirstPacket);
    EXPECT_EQ(at(*picture, 2, 77), kSecondPacket);
    EXPECT_EQ(at(*picture, 2, 154), kThirdPacket);
    // The 10 ms grid (x 77, 154, 231) where no packet is, with the average interval (30 ms) in
    // red, and in rows 1 and 2 the start of the next newer frame (red 200) with its fading ramp.
    EXPECT_EQ(at(*picture, 0, 231), (Pixel{98, 48, 48}));
    EXPECT_EQ(at(*picture, 1, 231), (Pixel{200, 48, 48}));
    EXPECT_EQ(at(*picture, 1, 232), (Pixel{41 + 58, 41, 41}));
    EXPECT_EQ(at(*picture, 1, 254), (Pixel{41 + 14, 41, 41}));
    // No channel usage yet: the streamer tick sits at x 1 of the two newer rows.
    EXPECT_EQ(at(*picture, 0, 0), (Pixel{20, 20, 20}));
    EXPECT_EQ(at(*picture, 0, 1), (Pixel{240, 240, 240}));
    EXPECT_EQ(at(*picture, 0, 2), (Pixel{20, 20, 20}));
    // Everything below the kept rows is background.
    for (int row = 3; row < 350; ++row) {
        for (int x = 0; x < 255; x += 17) ASSERT_EQ(at(*picture, row, x), (Pixel{41, 41, 41})) << row << " " << x;
    }

    // Channel usage 0.5 from before the frames ended: the tick at half the frame interval.
    samples->push_back({99.0, {0, 0.5f, 0, 0, 0, 0}});
    const auto ticked = paint_link_stat_image(log, *samples, 255, 350);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(at(*ticked, 0, 115), (Pixel{240, 240, 240}));
    EXPECT_EQ(at(*ticked, 1, 115), (Pixel{240, 240, 240}));
}

TEST(LinkStatImage, NewestFirstAcrossTheWrapAndNeedsThreeFrames) {
    PacketLog log;
    log.events = {lltp(65535, 5.00), lltp(0, 5.02)};
    OwnedRing<StreamerSample> samples(1000, StreamerSample{});
    EXPECT_FALSE(paint_link_stat_image(log, *samples, 255, 350));
    log.events.push_back(lltp(1, 5.04));
    // A frame a second later gets the brighter rows of a new second: 5.x, 5.x, then 6.x.
    log.events.push_back(lltp(2, 6.0));
    const auto picture = paint_link_stat_image(log, *samples, 255, 350);
    ASSERT_TRUE(picture);
    EXPECT_DOUBLE_EQ(picture->oldestStart, 5.0);  // frame 65535 is the oldest, not the newest
    EXPECT_EQ(at(*picture, 3, 0), kFirstPacket);
    EXPECT_EQ(at(*picture, 1, 100), (Pixel{51, 51, 51}));  // row 1 (frame 1) starts second 5 again
    // More frames than rows: only the newest rows are kept.
    const auto small = paint_link_stat_image(log, *samples, 255, 2);
    ASSERT_TRUE(small);
    EXPECT_DOUBLE_EQ(small->oldestStart, 5.04);
}

TEST(LinkStatImage, TimesAndCountsFromThePeerNeverLeaveThePicture) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][3] = {{1.0, 1.0, 1.0}, {nan, 2.0, 3.0}, {1e300, -1e300, 0.0}, {-5.0, 1e18, 7.0}};
    for (const auto& times : cases) {
        PacketLog log;
        for (int f = 0; f < 3; ++f) log.events.push_back(lltp(static_cast<uint16_t>(f), times[f], f == 1 ? 0 : -3));
        PacketEvent other;
        other.type = 3;
        other.time = 1.0;
        log.events.push_back(other);
        OwnedRing<StreamerSample> samples(1000, StreamerSample{0.0, {0, nan, 0, 0, 0, 0}});
        const auto picture = paint_link_stat_image(log, *samples, 255, 350);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->rgb.size(), 255u * 350u * 3u);
    }
}

TEST(LinkStatImage, RandomLogsFromThePeerPaintWithinThePicture) {
    // Frame numbers anywhere in the range or close together, counts of any sign, times with
    // extremes among them, pictures of any small size: every call returns (the sanitizer builds
    // check the writes).
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> frame(0, 65535), small(0, 6), count(-5, 5), pick(0, 9);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    const double extremes[] = {0.0, 1e308, -1e308, 1e-300, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    int painted = 0;
    for (int iteration = 0; iteration < 300; ++iteration) {
        PacketLog log;
        for (int i = 0, n = 3 + small(rng) * 10; i < n; ++i) {
            PacketEvent e;
            e.type = small(rng) < 4 ? 0 : small(rng);
            e.frame = static_cast<uint16_t>(iteration % 2 ? frame(rng) : 100 + small(rng));
            e.count = count(rng);
            e.time = pick(rng) == 0 ? extremes[small(rng) % 6] : 100.0 + jitter(rng);
            log.events.push_back(e);
        }
        OwnedRing<StreamerSample> samples(1000, StreamerSample{});
        samples->push_back({100.0, {0, static_cast<float>(jitter(rng)), 0, 0, 0, 0}});
        const int32_t width = 1 + small(rng) * 60;
        const int32_t rows = 1 + small(rng) * 70;
        if (const auto picture = paint_link_stat_image(log, *samples, width, rows)) {
            ++painted;
            ASSERT_EQ(picture->rgb.size(), static_cast<size_t>(width) * rows * 3);
        }
    }
    EXPECT_GT(painted, 100);
}

}  // namespace
}  // namespace Mirn
