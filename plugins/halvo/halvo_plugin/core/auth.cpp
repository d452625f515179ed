#include "plugins/halvo/halvo_plugin/core/auth.h"

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/private_files.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kTag = "halvo_plugin::auth";

bool read_credential(const std::filesystem::path& dir, const char* name, bool secret, std::vector<uint8_t>& out) {
    std::string error;
    if (read_file(dir / name, secret, out, &error) && !out.empty()) return true;
    MIRN_SDK_ERROR(kTag, "No Halvo client configuration: %s", error.empty() ? (dir / name).c_str() : error.c_str());
    return false;
}

}  // namespace

std::optional<halvo_client::ClientConfig> make_client_config(ClientRole role) {
    const std::optional<std::filesystem::path> data = per_user_data_dir();
    if (!data) {
        MIRN_SDK_ERROR(kTag, "No Halvo client configuration: no per-user data folder");
        return std::nullopt;
    }
    const std::filesystem::path dir = *data / "halvo";
    std::vector<uint8_t> anchor, certificate, key, token;
    if (!read_credential(dir, "trust_anchor.der", false, anchor) ||
        !read_credential(dir, "client_certificate.der", false, certificate) ||
        !read_credential(dir, "client_key.der", true, key) || !read_credential(dir, "id_token", true, token)) {
        return std::nullopt;
    }
    std::string tokenText(token.begin(), token.end());
    while (!tokenText.empty() && (tokenText.back() == '\n' || tokenText.back() == '\r' || tokenText.back() == ' ')) {
        tokenText.pop_back();
    }
    std::fill(token.begin(), token.end(), 0);
    const bool vehicle = role == ClientRole::Vehicle;
    halvo_client::ClientConfig config = halvo_client::ClientConfig::make(
        halvo_client::id_token_method(std::move(tokenText)),
        vehicle ? halvo_shared::ConnectionType(halvo_shared::Unit<"Vehicle">{})
                : halvo_shared::ConnectionType(halvo_shared::Unit<"Operator">{}));
    config.linkBindTracking = vehicle;
    config.identity.trustAnchor = std::move(anchor);
    config.identity.certificate = std::move(certificate);
    config.identity.privateKey = halvo_client::SecretBytes(key);
    std::fill(key.begin(), key.end(), 0);
    return config;
}

}  // namespace Mirn::halvo_plugin
