#include "platform/spout_sender.h"

namespace Mirn {

// Spout exists on Windows only.
std::unique_ptr<SpoutSender> SpoutSender::open() { return nullptr; }

}  // namespace Mirn
