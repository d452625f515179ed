#pragma once
// The error of the client's requests. A failed request has queued nothing and changed nothing;
// SendError hands back the message that found the request queue closed. Any thread.

#include <optional>
#include <string>

#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

struct HalvoClientError {
    enum class Kind { IoError, SendError, TlsError, AddressError, AuthenticationError };
    Kind kind = Kind::AuthenticationError;
    std::string detail;                                 // IoError, TlsError, AddressError
    std::optional<halvo_shared::ClientMessage> unsent;  // SendError

    // "Io Error: `<detail>`", "SendError: `channel closed`", "TlsError <detail>",
    // "AddressError <detail>", "Halvo Client is not authenticated".
    std::string text() const;

    static HalvoClientError notAuthenticated() { return {Kind::AuthenticationError, {}, {}}; }
    static HalvoClientError sendFailed(halvo_shared::ClientMessage message) { return {Kind::SendError, {}, std::move(message)}; }
    static HalvoClientError io(std::string text) { return {Kind::IoError, std::move(text), {}}; }
};

// Empty on success.
using RequestResult = std::optional<HalvoClientError>;

}  // namespace Mirn::halvo_client
