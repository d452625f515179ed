#pragma once
// The LLTP source's receive statistics as the streamer feedback reads them: the link's last 64
// frames and every sender interface's, with each packet's interface as a position in the
// interface list. Any thread (works on copies).

#include "utils/receive_stats_utils.h"

namespace Mirn {

struct LltpReceiveStatistics;

ReceiveStatistics receive_statistics_of(const LltpReceiveStatistics& source);

}  // namespace Mirn
