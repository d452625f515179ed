#include "srt_sender.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace Mirn::TestUtil {

// Parameter sets with every key frame (the receiver joins mid-stream) and seven transport
// packets per SRT message (larger messages do not pass SRT's live mode).
std::unique_ptr<ChildProcess> start_srt_sender(const std::string& mode, int port, const std::string& passphrase,
                                               const std::string& logName) {
    std::vector<std::string> argv = {
        "gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "num-buffers=900", "!",
        "video/x-raw,format=I420,width=320,height=240,framerate=30/1", "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast",
        "key-int-max=10", "!", "h264parse", "config-interval=-1", "!", "mpegtsmux", "alignment=7", "!", "srtsink",
        "uri=srt://127.0.0.1:" + std::to_string(port), "mode=" + mode, "latency=50"};
    if (mode == "listener") {
        // A listener binds its local address and port, not the URI's.
        argv.push_back("localaddress=127.0.0.1");
        argv.push_back("localport=" + std::to_string(port));
    }
    if (!passphrase.empty()) {
        argv.push_back("pbkeylen=16");
        argv.push_back("passphrase=" + passphrase);  // one argument: blanks stay in the value
    }
    const std::string log = make_temp_dir("srt") + "/" + logName;
    auto child = std::make_unique<ChildProcess>(argv, log);
    EXPECT_TRUE(child->started());
    // A listener is ready to be called once its socket is bound: gst-launch-1.0 takes a while to
    // get there on a loaded machine, and a caller that comes first is refused.
    if (mode == "listener" && child->started()) {
        const auto bound = [port] { return port_bound("/proc/net/udp", static_cast<uint16_t>(port)); };
        EXPECT_TRUE(wait_for([&] { return bound() || child->exited(); }, 30.0) && bound())
            << "the SRT listener did not bind port " << port << "; its output:\n" << read_text(log);
    }
    return child;
}

}  // namespace Mirn::TestUtil
