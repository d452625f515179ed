#pragma once
// An SRT sender for tests: gst-launch-1.0 sending 30 s of live 320 x 240 H.264 in MPEG-TS
// through srtsink on 127.0.0.1, as caller or listener, with an optional passphrase.

#include <memory>
#include <string>

#include "child_process.h"

namespace Mirn::TestUtil {

inline constexpr int32_t kSrtSenderWidth = 320;
inline constexpr int32_t kSrtSenderHeight = 240;

// `mode` "caller" or "listener" (returned once it has bound its port); the log goes to a
// temporary folder under `logName`.
std::unique_ptr<ChildProcess> start_srt_sender(const std::string& mode, int port, const std::string& passphrase,
                                               const std::string& logName);

}  // namespace Mirn::TestUtil
