#include "plugins/halvo/halvo_client/client_state.h"

namespace Mirn::halvo_client {

std::string AuthState::text() const {
    if (std::holds_alternative<NotAttempted>(value)) return "Authentication not yet attempted";
    if (const auto* sent = std::get_if<Sent>(&value)) return "Authentication sent to " + sent->serverAddress.text() + ", no answer yet";
    if (const auto* refusal = std::get_if<ValidationError>(&value)) return "Validation error: " + refusal->text;
    return "Connected to " + std::get<Authenticated>(value).serverAddress.text();
}

}  // namespace Mirn::halvo_client
