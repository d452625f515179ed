#include "plugins/halvo/halvo_plugin/core/auth.h"

#include <sys/stat.h>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/private_files.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kTag = "halvo_plugin::auth";
constexpr const char* kCredentialFiles[] = {"trust_anchor.der", "client_certificate.der", "client_key.der", "id_token"};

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
    if (!read_credential(dir, kCredentialFiles[0], false, anchor) || !read_credential(dir, kCredentialFiles[1], false, certificate) ||
        !read_credential(dir, kCredentialFiles[2], true, key) || !read_credential(dir, kCredentialFiles[3], true, token)) {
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

bool CredentialWatch::changed() {
    bool changed = first_;
    first_ = false;
    const bool found = per_user_data_dir(path_);
    if (!found) path_.clear();
    if (path_ != folder_) {
        folder_ = path_;
        changed = true;
    }
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    for (size_t i = 0; i < files_.size(); ++i) {
        path_.assign(folder_).append("/halvo/").append(kCredentialFiles[i]);
        struct stat st {};
        FileStamp now;
        if (found && ::lstat(path_.c_str(), &st) == 0) {
            now = FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, st.st_mtim, st.st_ctim};
            if (wall.tv_sec - st.st_ctim.tv_sec < 2) changed = true;  // too fresh to tell writes apart
        }
        const FileStamp& before = files_[i];
        const bool same = now.present == before.present && now.device == before.device && now.inode == before.inode &&
                          now.size == before.size && now.mode == before.mode && now.owner == before.owner &&
                          now.modified.tv_sec == before.modified.tv_sec && now.modified.tv_nsec == before.modified.tv_nsec &&
                          now.statusChanged.tv_sec == before.statusChanged.tv_sec &&
                          now.statusChanged.tv_nsec == before.statusChanged.tv_nsec;
        if (!same) {
            files_[i] = now;
            changed = true;
        }
    }
    return changed;
}

}  // namespace Mirn::halvo_plugin
