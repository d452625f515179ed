#include "plugins/halvo/halvo_client/client_config.h"

#include "plugins/halvo/halvo_client/resolve.h"
#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_client {

std::shared_ptr<const ClientSystem> system_services() {
    static const std::shared_ptr<const ClientSystem> services = std::make_shared<const ClientSystem>(
        ClientSystem{[] { return Clock::now(); }, &resolve_with_system});
    return services;
}

ClientConfig ClientConfig::make(halvo_shared::AuthenticationMethod method, halvo_shared::ConnectionType type) {
    ClientConfig config;
    config.authenticationMethod = std::move(method);
    config.bindList = {BindEntry{ipv4_any(), ""}};
    config.connectionType = std::move(type);
    return config;
}

std::string ClientConfig::text() const {
    return "Halvo Client Config with auth method " + halvo_shared::to_text(authenticationMethod) + " for connection type " +
           halvo_shared::to_text(connectionType);
}

const ClientSystem& ClientConfig::services() const { return system ? *system : *system_services(); }

bool ClientConfig::operator==(const ClientConfig& other) const {
    return authenticationMethod == other.authenticationMethod && bindList == other.bindList &&
           connectionType == other.connectionType && linkBindTracking == other.linkBindTracking &&
           identity == other.identity && serverName == other.serverName && relayPingPort == other.relayPingPort &&
           system == other.system;
}

halvo_shared::AuthenticationMethod id_token_method(std::string token) {
    return halvo_shared::AuthenticationMethod(halvo_shared::Value<"IdToken", halvo_shared::SecretText>{{std::move(token)}});
}

}  // namespace Mirn::halvo_client
