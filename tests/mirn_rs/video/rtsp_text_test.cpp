// The RTSP receiver's readers and writers of protocol text, on known answers: RFC 2617's Digest
// example, the choice among a server's challenges (never Basic when Digest is offered), the
// encoding names and parameter sets a camera's SDP gives, and replies cut at any byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirn_rs/video/rtsp_auth.h"
#include "mirn_rs/video/rtsp_message.h"
#include "mirn_rs/video/sdp.h"

namespace {

using namespace mirn_rs::video::rtsp;

// Three known answers in a row: the Digest header is parsed, then answered with fixed inputs, and
// a Basic challenge goes through the same two calls.
TEST(RtspText, DigestAnswersRfc2617sExample) {
    const std::optional<AuthChallenge> challenge = choose_challenge(
        {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""});
    ASSERT_TRUE(challenge);
    // The last two arguments are the request count and the client nonce. Both go into the hash, so
    // the published response can be reproduced only with exactly these values; the count 1 has to
    // be written as eight hex digits, nc=00000001.
    const std::string answer = authorization(*challenge, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", 1, "0a4f113b");
    EXPECT_NE(answer.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("nc=00000001"), std::string::npos) << answer;
    EXPECT_NE(answer.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos) << answer;
    // The password may enter the header only through the hash, not as text.
    EXPECT_EQ(answer.find("Circle Of Life"), std::string::npos);
    // RFC 2617's Basic example.
    const std::optional<AuthChallenge> basic = choose_challenge({"Basic realm=\"WallyWorld\""});
    ASSERT_TRUE(basic);
    // Basic is the base64 of "Aladdin:open sesame"; method, URI, count and the empty client nonce
    // play no part in it.
    EXPECT_EQ(authorization(*basic, "Aladdin", "open sesame", "DESCRIBE", "rtsp://h/s", 1, ""), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(RtspText, DigestIsPreferredAndBasicOnlyAnswersWhenAlone) {
    struct Case {
        std::vector<std::string> headers;
        int expect;  // 0 none, 1 Basic, 2 Digest
    };
    // The first two cases differ only in header order, so the choice must not depend on which
    // challenge comes first.
    const Case cases[] = {
        {{"Basic realm=\"a\"", "Digest realm=\"a\", nonce=\"n\""}, 2},
        {{"Digest realm=\"a\", nonce=\"n\"", "Basic realm=\"a\""}, 2},
        {{"Basic realm=\"a\""}, 1},
        {{"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-256", "Basic realm=\"a\""}, 0},  // no clear text to a Digest server
        {{"Digest realm=\"a\""}, 0},                                                        // no nonce
        {{"Bearer realm=\"a\""}, 0},
        {{""}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> views(c.headers.begin(), c.headers.end());
        const std::optional<AuthChallenge> chosen = choose_challenge(views);
        EXPECT_EQ(chosen ? (chosen->digest ? 2 : 1) : 0, c.expect) << c.headers.front();
    }
}

// The second payload type in the first section, 97, is not listed on its m= line and must be
// ignored although its rtpmap comes first. Types 26 and 0 have no rtpmap, so their encodings come
// from the static RTP table.
TEST(RtspText, StreamsOfACamerasDescription) {
    const std::string text =
        "v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=x\r\na=control:rtsp://cam/s\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:97 H265/90000\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 profile-level-id=42001e; sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:trackID=1\r\n"
        "m=image 0 RTP/AVP 26\r\na=control:trackID=2\r\n"
        "m=audio 0 RTP/AVP 0\r\n"
        "m=video 0 RTP/AVP 98\r\na=rtpmap:98 h265/90000\r\n";
    std::string error;
    const std::optional<SessionDescription> sdp = parse_sdp(text, error);
    ASSERT_TRUE(sdp) << error;
    EXPECT_EQ(sdp->control, "rtsp://cam/s");
    ASSERT_EQ(sdp->streams.size(), 4u);
    struct Expect {
        const char* media;
        const char* encoding;
        const char* control;
    };
    // Encodings come out in lower case whatever the SDP wrote. A section without its own a=control
    // gives an empty string, not the session's URL.
    const Expect expect[] = {{"video", "h264", "trackID=1"}, {"image", "jpeg", "trackID=2"}, {"audio", "pcmu", ""}, {"video", "h265", ""}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sdp->streams[i].media, expect[i].media) << i;
        EXPECT_EQ(sdp->streams[i].encoding, expect[i].encoding) << i;
        EXPECT_EQ(sdp->streams[i].control, expect[i].control) << i;
    }
    ASSERT_EQ(sdp->streams[0].parameterSets.size(), 2u);
    // The second set, aM48gA==, ends in base64 padding, so splitting the fmtp parameter at "="
    // must not cut the value short.
    EXPECT_EQ(sdp->streams[0].parameterSets[1], (std::vector<uint8_t>{0x68, 0xCE, 0x3C, 0x80}));
    // In order: nothing at all, no v= line in front, another version, a line without "=", and an
    // m= line that lacks its protocol and payload type.
    for (const char* bad : {"", "m=video 0 RTP/AVP 96\r\n", "v=1\r\n", "v=0\r\nnonsense\r\n", "v=0\r\nm=video 0\r\n"}) {
        EXPECT_FALSE(parse_sdp(bad, error)) << bad;
    }
}

TEST(RtspText, RepliesCutAtAnyByteComeOutWhole) {
    const std::string body = "v=0\r\n";
    // The length 7 is needed because the literal contains zero bytes and would otherwise end after
    // "$". It is split before "abc" because those letters are hex digits and would be absorbed
    // into \x03. The frame is "$", channel 0, a 16-bit length of 3 and three bytes.
    std::string stream("$\x00\x00\x03" "abc", 7);  // interleaved data first
    stream += "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 5\r\n\r\n";
    stream += body;
    // The blank line before the second reply must be skipped, and that reply has no
    // Content-Length, so its headers end it.
    stream += "\r\nRTSP/1.0 454 Session Not Found\r\nCSeq: 8\r\n\r\n";
    // Both ends are included: a cut at 0 or at the full size makes one part empty, so appending no
    // bytes is covered too.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        RtspResponseReader reader;
        std::vector<RtspResponse> out;
        std::string error;
        RtspResponse response;
        for (const std::string& part : {stream.substr(0, cut), stream.substr(cut)}) {
            reader.append(reinterpret_cast<const uint8_t*>(part.data()), part.size());
            while (reader.next(response, error) == RtspResponseReader::Result::response) out.push_back(response);
        }
        ASSERT_EQ(out.size(), 2u) << "cut at " << cut << ": " << error;
        EXPECT_EQ(out[0].cseq(), 7);
        EXPECT_EQ(out[0].body, body);
        EXPECT_EQ(out[1].status, 454);
        EXPECT_EQ(out[1].reason, "Session Not Found");
    }
}

}  // namespace
