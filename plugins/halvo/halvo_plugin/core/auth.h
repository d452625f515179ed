#pragma once
// The configuration a role's Halvo client is made with. The credentials are the deployment's,
// in the folder "halvo" of the per-user data folder: "trust_anchor.der" (the service's
// authority), "client_certificate.der", "client_key.der" (PKCS#8) and "id_token" (text, one
// line). The key and the token must be this user's alone (mode 0600); otherwise, or when a file
// is missing or unreadable, there is no configuration (reason logged) and the role makes no
// client now. The vehicle side's configuration follows the host's link addresses.
//
// Threads: the plug-in's callback thread.

#include <optional>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_plugin {

enum class ClientRole { Operator, Vehicle };

std::optional<halvo_client::ClientConfig> make_client_config(ClientRole role);

}  // namespace Mirn::halvo_plugin
