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
    auto child = std::make_unique<ChildProcess>(argv, make_temp_dir("srt") + "/" + logName);
    EXPECT_TRUE(child->started());
    return child;
}

}  // namespace Mirn::TestUtil
