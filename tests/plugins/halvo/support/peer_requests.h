#pragma once
// What a client sent the fake Halvo service after signing in, read back from its log.

#include <vector>

#include "plugins/halvo/peer_codec.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_test {

// The authenticated requests, in the order the service received them.
inline std::vector<halvo_shared::AuthenticatedClientMessage> authenticated_messages(const FakeHalvoPeer& peer) {
    std::vector<halvo_shared::AuthenticatedClientMessage> out;
    for (const PeerFrame& f : peer.frames()) {
        halvo_shared::ClientMessage message;
        if (f.body.empty() || !decode_client_message(f.body, message)) continue;
        if (const halvo_shared::Authenticated* a = message.get<halvo_shared::Authenticated>()) out.push_back(a->message);
    }
    return out;
}

// Those of one kind.
template <class T>
inline std::vector<T> sent_of(const FakeHalvoPeer& peer) {
    std::vector<T> out;
    for (const halvo_shared::AuthenticatedClientMessage& m : authenticated_messages(peer))
        if (const T* value = m.get<T>()) out.push_back(*value);
    return out;
}

}  // namespace Mirn::halvo_test
