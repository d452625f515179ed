#pragma once
// The operator side of the remote-entity exchange over the com channels: requests to a peer that
// offers panorama video entities go out under "REMOTE_CONFIG_REQUEST_ID", its answers come back
// under "REMOTE_CONFIG_RESPONSE_ID", each the settings text of its record
// (config/settings_messages.h). The remote stitched video and the remote calibration source talk
// to a remote streamer through these two functions only.
//
// The trap: the nil uuid addresses every link, so a caller that has not chosen a streamer must
// not call these (its request would reach every peer and it would read every peer's answers).
//
// Render thread (the com channel manager's frame queues).

#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class ComChannelManager;
namespace Config {
struct RemoteEntityRequest;
struct RemoteEntityResponse;
}  // namespace Config

// Queues the request's text (no terminating zero) for the link; false when it could not be
// written or queued.
bool send_remote_entity_request(ComChannelManager& channels, const Config::RemoteEntityRequest& request,
                                const Uuid& link);

// The answers of the link this frame, parsed, in arrival order; empty messages and texts that do
// not parse are skipped.
std::vector<Config::RemoteEntityResponse> take_remote_entity_responses(ComChannelManager& channels, const Uuid& link);

}  // namespace Mirn
