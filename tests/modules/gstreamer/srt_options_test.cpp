// SRT options text and statistics: the option text per connection mode, the values kept single
// property values, and the statistics read from structures shaped like srtsrc's.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <optional>

#include "modules/gstreamer/gstreamer_init.h"
#include "modules/gstreamer/srt_options.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using Config::SrtConnectionMode;
using Config::SrtKeyLength;
using Config::SrtSettings;

// Checks the text that srt_uri_options builds and the numbers that SrtStatistics::parse reads,
// without opening a connection. srt() fills one settings object from positional arguments whose
// defaults leave local binding, stream id and key off; the table test then compares each result
// with a full string, or with nullopt where the settings must be refused. The statistics tests
// build structures by hand through add_sender and add_receiver, then drop, retype or nest fields
// to see what a block falls back to. They need init_gstreamer first and free their outer structure
// themselves.
SrtSettings srt(SrtConnectionMode mode, std::string server, std::string local, int32_t port, bool localOnCaller = false,
                std::string streamId = "", SrtKeyLength keyLength = SrtKeyLength::no_key, std::string key = "") {
    SrtSettings s;
    s.connection_mode = mode;
    s.server_uri = std::move(server);
    s.local_address = std::move(local);
    s.listen_port = port;
    s.local_on_caller = localOnCaller;
    s.stream_id = std::move(streamId);
    s.key_length = keyLength;
    s.key = std::move(key);
    return s;
}

// Whole strings are compared, so the rows also fix the order of the parts: address, pbkeylen,
// passphrase, streamid, mode, then localaddress and localport.
TEST(SrtUriOptions, TextPerModeKeyAndStreamId) {
    // Attached before the first row runs, because the checks after the loop read what the rows
    // logged.
    TestUtil::ThreadSafeLogCapture log;
    struct Case {
        const char* name;
        SrtSettings settings;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"caller", srt(SrtConnectionMode::caller, "127.0.0.1:7001", "0.0.0.0", 9000),
              "srt://127.0.0.1:7001 mode=caller"},
             {"caller with srt://", srt(SrtConnectionMode::caller, "srt://127.0.0.1:7001", "", 0),
              "srt://127.0.0.1:7001 mode=caller"},
             {"caller binding locally", srt(SrtConnectionMode::caller, "10.1.2.3:7001", "0.0.0.0", 7002, true),
              "srt://10.1.2.3:7001 mode=caller localaddress=0.0.0.0 localport=7002"},
             {"listener", srt(SrtConnectionMode::listener, "ignored:1", "0.0.0.0", 7001),
              "srt://0.0.0.0:7001 mode=listener localaddress=0.0.0.0 localport=7001"},
             {"rendezvous", srt(SrtConnectionMode::rendezvous, "192.168.0.2:5000", "0.0.0.0", 5001),
              "srt://192.168.0.2:5000 mode=rendezvous localaddress=0.0.0.0 localport=5001"},
             {"none", srt(SrtConnectionMode::none, "x:1", "y", 2), "srt://"},
             {"stream id after the key",
              srt(SrtConnectionMode::caller, "h:1", "", 0, false, "abc", SrtKeyLength::length16, "0123456789"),
              "srt://h:1 pbkeylen=16 passphrase=0123456789 streamid=\"abc\" mode=caller"},
             {"key 24", srt(SrtConnectionMode::caller, "h:1", "", 0, false, "", SrtKeyLength::length24, "k"),
              "srt://h:1 pbkeylen=24 passphrase=k mode=caller"},
             {"key 32 and id without mode",
              srt(SrtConnectionMode::none, "", "", 0, false, "id", SrtKeyLength::length32, "k"),
              "srt:// pbkeylen=32 passphrase=k streamid=\"id\""},
             {"blank passphrase stays one value",
              srt(SrtConnectionMode::caller, "h:1", "", 0, false, "", SrtKeyLength::length16, "my pass ! x"),
              "srt://h:1 pbkeylen=16 passphrase=\"my pass ! x\" mode=caller"},
             {"blank in the address", srt(SrtConnectionMode::caller, "h:1 ! fakesink", "", 0),
              "\"srt://h:1 ! fakesink\" mode=caller"},
             {"quote in the stream id", srt(SrtConnectionMode::caller, "h:1", "", 0, false, "a\" b"), std::nullopt},
             {"backslash in the passphrase",
              srt(SrtConnectionMode::caller, "h:1", "", 0, false, "", SrtKeyLength::length16, "pass\\"), std::nullopt},
             {"unused passphrase is not looked at",
              srt(SrtConnectionMode::caller, "h:1", "", 0, false, "", SrtKeyLength::no_key, "pass\\"),
              "srt://h:1 mode=caller"},
             {"quote in the address", srt(SrtConnectionMode::caller, "h:1\"", "", 0), std::nullopt},
             {"quote in a used local address", srt(SrtConnectionMode::listener, "", "0.0.0.0\"", 1), std::nullopt},
             {"unused local address is not looked at", srt(SrtConnectionMode::caller, "h:1", "\"", 1),
              "srt://h:1 mode=caller"},
         }) {
        // Adds the row's name to a failure message; as the check below is an EXPECT, the remaining
        // rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(srt_uri_options(c.settings), c.expected);
    }
    // This message comes from the row with length16 and a trailing backslash, the only refused row
    // whose passphrase is at fault.
    EXPECT_TRUE(log.contains("The SRT passphrase holds a double quote")) << log.all();
    EXPECT_FALSE(log.contains("pass\\"));  // the field is named, its value never shown
}

// A structure with the sender fields, the receiver fields, or both, as srtsrc reports them.
void add_sender(GstStructure* s, int64_t sent) {
    // The arguments are varargs, so each value needs the exact width of the GType before it: a
    // plain 6 is an int and would be misread as a G_TYPE_UINT64. The fixed numbers all differ,
    // which exposes two swapped fields, and 7000000000 is above 4294967295, which exposes a byte
    // count cut to 32 bits.
    gst_structure_set(s, "packets-sent", G_TYPE_INT64, sent, "packets-sent-lost", G_TYPE_INT, 2,
                      "packets-retransmitted", G_TYPE_INT, 3, "packet-ack-received", G_TYPE_INT, 4,
                      "packet-nack-received", G_TYPE_INT, 5, "send-duration-us", G_TYPE_UINT64, G_GUINT64_CONSTANT(6),
                      "bytes-sent", G_TYPE_UINT64, G_GUINT64_CONSTANT(7000000000), "bytes-retransmitted", G_TYPE_UINT64,
                      G_GUINT64_CONSTANT(8), "bytes-sent-dropped", G_TYPE_UINT64, G_GUINT64_CONSTANT(9),
                      "packets-sent-dropped", G_TYPE_INT, 10, "send-rate-mbps", G_TYPE_DOUBLE, 11.5, nullptr);
}
void add_receiver(GstStructure* s, int64_t received) {
    // Numbers from 21 up do not overlap the sender's fixed ones, so a value read from the wrong
    // block shows. Fields already in the structure stay as they are, which lets one structure hold
    // both blocks.
    gst_structure_set(s, "packets-received", G_TYPE_INT64, received, "packets-received-lost", G_TYPE_INT, 21,
                      "packet-ack-sent", G_TYPE_INT, 22, "packet-nack-sent", G_TYPE_INT, 23, "bytes-received",
                      G_TYPE_UINT64, G_GUINT64_CONSTANT(24), "bytes-received-lost", G_TYPE_UINT64,
                      G_GUINT64_CONSTANT(25), "receive-rate-mbps", G_TYPE_DOUBLE, 26.25, nullptr);
}

// One structure passes through four states here: sender only, receiver incomplete, both complete,
// and sender with a mistyped field. Each step builds on the one before, so their order matters.
TEST(SrtStatistics, BlocksArePresentOnlyWhenComplete) {
    ASSERT_TRUE(init_gstreamer());
    // Null input is allowed and gives the default statistics, compared as a whole.
    EXPECT_EQ(SrtStatistics::parse(nullptr), SrtStatistics{});

    // These three values belong to neither block, so they must be read even while the receiver
    // block is absent.
    GstStructure* s = gst_structure_new("application/x-srt-statistics", "negotiated-latency-ms", G_TYPE_INT, 120,
                                        "bandwidth-mbps", G_TYPE_DOUBLE, 1000.0, "rtt-ms", G_TYPE_DOUBLE, 0.25, nullptr);
    add_sender(s, 1);
    SrtStatistics stats = SrtStatistics::parse(s);
    // The flag is inverted: 0 means that the block was found complete, 1 that it was not.
    EXPECT_EQ(stats.senderAbsent, 0);
    EXPECT_EQ(stats.packetsSent, 1);
    EXPECT_EQ(stats.packetsSentLost, 2);
    EXPECT_EQ(stats.packetsRetransmitted, 3);
    EXPECT_EQ(stats.packetAckReceived, 4);
    EXPECT_EQ(stats.packetNackReceived, 5);
    EXPECT_EQ(stats.sendDurationUs, 6u);
    EXPECT_EQ(stats.bytesSent, 7000000000u);
    EXPECT_EQ(stats.bytesRetransmitted, 8u);
    EXPECT_EQ(stats.bytesSentDropped, 9u);
    EXPECT_EQ(stats.packetsSentDropped, 10);
    EXPECT_DOUBLE_EQ(stats.sendRateMbps, 11.5);
    EXPECT_EQ(stats.receiverAbsent, 1);  // no receiver fields: only "Tx:" is shown
    EXPECT_EQ(stats.packetsReceived, 0);
    EXPECT_EQ(stats.negotiatedLatencyMs, 120);
    EXPECT_DOUBLE_EQ(stats.bandwidthMbps, 1000.0);
    EXPECT_DOUBLE_EQ(stats.rttMs, 0.25);

    // One receiver field missing: the whole block is absent with zero numbers.
    add_receiver(s, 40);
    // The other six receiver fields remain, among them packets-received with 40, so the zeros
    // below show that parse does not hand out part of a block.
    gst_structure_remove_field(s, "packet-nack-sent");
    stats = SrtStatistics::parse(s);
    EXPECT_EQ(stats.receiverAbsent, 1);
    EXPECT_EQ(stats.packetsReceived, 0);
    EXPECT_EQ(stats.receiveRateMbps, 0.0);

    // Restoring this one field makes the block whole again, which proves that its removal alone
    // had hidden the rest.
    gst_structure_set(s, "packet-nack-sent", G_TYPE_INT, 23, nullptr);
    stats = SrtStatistics::parse(s);
    EXPECT_EQ(stats.receiverAbsent, 0);
    EXPECT_EQ(stats.packetsReceived, 40);
    EXPECT_EQ(stats.packetsReceivedLost, 21);
    EXPECT_EQ(stats.packetAckSent, 22);
    EXPECT_EQ(stats.packetNackSent, 23);
    EXPECT_EQ(stats.bytesReceived, 24u);
    EXPECT_EQ(stats.bytesReceivedLost, 25u);
    EXPECT_DOUBLE_EQ(stats.receiveRateMbps, 26.25);

    // A field of the wrong type counts as missing.
    gst_structure_set(s, "packets-sent", G_TYPE_INT, 1, nullptr);
    // Setting the field again replaced its type as well as its value: the name is still present,
    // but as a G_TYPE_INT where the block needs a G_TYPE_INT64.
    EXPECT_EQ(SrtStatistics::parse(s).senderAbsent, 1);
    gst_structure_free(s);
}

// The three connection values are not independent: without negotiated-latency-ms, a valid
// bandwidth of 10.0 and rtt of 3.0 are both reported as 0. A zero here can therefore mean "not
// read" as well as a measured zero.
TEST(SrtStatistics, MissingLatencyLeavesTheLaterValuesAtZero) {
    ASSERT_TRUE(init_gstreamer());
    GstStructure* s = gst_structure_new("application/x-srt-statistics", "bandwidth-mbps", G_TYPE_DOUBLE, 10.0,
                                        "rtt-ms", G_TYPE_DOUBLE, 3.0, nullptr);
    const SrtStatistics stats = SrtStatistics::parse(s);
    EXPECT_EQ(stats.negotiatedLatencyMs, 0);
    EXPECT_EQ(stats.bandwidthMbps, 0.0);
    EXPECT_EQ(stats.rttMs, 0.0);
    gst_structure_free(s);
}

TEST(SrtStatistics, ListenerReportsTheFirstCallersBlocks) {
    ASSERT_TRUE(init_gstreamer());
    GstStructure* s = gst_structure_new("application/x-srt-statistics", "negotiated-latency-ms", G_TYPE_INT, 80,
                                        "bandwidth-mbps", G_TYPE_DOUBLE, 5.0, "rtt-ms", G_TYPE_DOUBLE, 1.5, nullptr);
    add_sender(s, 111);  // replaced by the caller's blocks
    // The callers' structures carry no latency, bandwidth or rtt, so the 80 and 1.5 expected below
    // can only come from the outer structure.
    GstStructure* first = gst_structure_new_empty("application/x-srt-statistics");
    add_sender(first, 222);
    add_receiver(first, 333);
    GstStructure* second = gst_structure_new_empty("application/x-srt-statistics");
    add_sender(second, 444);
    // GValueArray is deprecated in GLib, but the "callers" field is built as one here, so the
    // warnings are silenced for this stretch alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* callers = g_value_array_new(3);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);  // not a structure: skipped
    // Append stores a copy, so v can be unset and used again. The unset is required, since
    // g_value_init expects an empty value.
    g_value_array_append(callers, &v);
    g_value_unset(&v);
    for (GstStructure* caller : {first, second}) {
        g_value_init(&v, GST_TYPE_STRUCTURE);
        // Hands the structure over to v. Append then copies it and the unset frees the original,
        // so `first` and `second` must not be used or freed after this loop.
        g_value_take_boxed(&v, caller);
        g_value_array_append(callers, &v);
        g_value_unset(&v);
    }
    g_value_init(&v, g_value_array_get_type());
    g_value_take_boxed(&v, callers);
    // Moves the value, and with it the array, into the structure, so v is not unset this time.
    gst_structure_take_value(s, "callers", &v);
    G_GNUC_END_IGNORE_DEPRECATIONS

    const SrtStatistics stats = SrtStatistics::parse(s);
    EXPECT_EQ(stats.senderAbsent, 0);
    // 222 shows three things at once: the integer entry was skipped and did not end the search,
    // the outer 111 was replaced, and the second caller's 444 was neither chosen nor added.
    EXPECT_EQ(stats.packetsSent, 222);
    EXPECT_EQ(stats.receiverAbsent, 0);
    EXPECT_EQ(stats.packetsReceived, 333);
    EXPECT_EQ(stats.negotiatedLatencyMs, 80);
    EXPECT_DOUBLE_EQ(stats.rttMs, 1.5);
    // Frees the array and the callers' copies along with the outer structure.
    gst_structure_free(s);
}

TEST(SrtDisplayNames, Tables) {
    EXPECT_STREQ(srt_connection_mode_display_name(SrtConnectionMode::none), "None");
    EXPECT_STREQ(srt_connection_mode_display_name(SrtConnectionMode::caller), "Caller");
    EXPECT_STREQ(srt_connection_mode_display_name(SrtConnectionMode::listener), "Listener");
    EXPECT_STREQ(srt_connection_mode_display_name(SrtConnectionMode::rendezvous), "Rendezvous");
    EXPECT_STREQ(srt_key_length_display_name(SrtKeyLength::no_key), "No Encryption");
    EXPECT_STREQ(srt_key_length_display_name(SrtKeyLength::length16), "AES-128 (length 16)");
    EXPECT_STREQ(srt_key_length_display_name(SrtKeyLength::length24), "AES-192 (length 24)");
    EXPECT_STREQ(srt_key_length_display_name(SrtKeyLength::length32), "AES-256 (length 32)");
    // The value 9 matches no enumerator and must stop the process. EXPECT_EXIT runs the call in a
    // child process, so the test itself survives, and looks for the message in the child's stderr.
    EXPECT_EXIT(srt_connection_mode_display_name(static_cast<SrtConnectionMode>(9)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
