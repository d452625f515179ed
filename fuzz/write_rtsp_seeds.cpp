// Seed files of the RTSP fuzz target (rtsp_reply_fuzz.cpp): replies with and without bodies and
// interleaved data, a camera's session description, URLs and authentication challenges.
// Usage: mirn_write_rtsp_seeds <folder>.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seed_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:stream=0\r\n"
        "m=image 0 RTP/AVP 26\r\na=control:stream=1\r\nm=audio 0 RTP/AVP 0\r\n";
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"reply_sdp", std::string("\x00\x10", 2) + "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Base: rtsp://h/s/\r\nContent-Length: " +
                          std::to_string(sdp.size()) + "\r\n\r\n" + sdp},
        {"reply_interleaved", std::string("\x00\x03", 2) + "$\x01\x00\x04" "abcdRTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: 12;timeout=60\r\n\r\n" +
                                  "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"},
        {"sdp", std::string("\x01\x00", 2) + sdp},
        {"url", std::string("\x02\x00", 2) + "rtsp://user:p%40ss@[::1]:8554/live/stream?x=1#f"},
        {"url_host", std::string("\x02\x00", 2) + "rtsp://Camera.local:554"},
        {"challenge", std::string("\x03\x00", 2) +
                          "Basic realm=\"cam\"\nDigest realm=\"cam\", nonce=\"abc\", qop=\"auth,auth-int\", opaque=\"o\", algorithm=MD5"},
    };
    for (const auto& [name, bytes] : seeds) {
        if (!Mirn::FuzzInput::write_seed_file(argv[1], name, std::vector<uint8_t>(bytes.begin(), bytes.end()))) return 1;
    }
    return 0;
}
