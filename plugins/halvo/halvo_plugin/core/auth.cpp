/*
 * Turns the four credential files into a client configuration, logs why there is none, and watches
 * the files' stamps for changes. make_client_config opens the folder once, passes that descriptor
 * to every read, and builds the configuration only when all four files gave bytes. CredentialWatch
 * looks at metadata alone and keeps the last stamps, so its answer depends on the previous call.
 */
#include "plugins/halvo/halvo_plugin/core/auth.h"

#include <sys/stat.h>
#include <unistd.h>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/core/private_files.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kAuthTag = "halvo_plugin::auth";
// The order matters: make_client_config picks files by index, and CredentialWatch keeps the stamp
// of file i at files_[i + 1], after the folder's.
constexpr const char* kCredentialFiles[] = {"trust_anchor.der", "client_certificate.der", "client_key.der", "id_token"};

bool read_credential(int folder, const std::filesystem::path& dir, const char* name, bool secret, std::vector<uint8_t>& out,
                     std::string* reason) {
    if (!read_credential_file(folder, dir, name, secret, out, reason)) return false;
    if (!out.empty()) return true;
    *reason = (dir / name).string() + " is empty";
    return false;
}

}  // namespace

void ConfigReasonLog::report(const std::string& reason) {
    if (reason == last_) return;
    last_ = reason;
    MIRN_SDK_ERROR(kAuthTag, "No Halvo client configuration: %s", reason.c_str());
}

std::optional<halvo_client::ClientConfig> make_client_config(ClientRole role, std::string* reason) {
    std::string why;
    // Callers may pass null, and every later write to *reason needs a target.
    reason = reason != nullptr ? reason : &why;
    const std::optional<std::filesystem::path> data = per_user_data_dir();
    if (!data) {
        *reason = "no per-user data folder";
        return std::nullopt;
    }
    const std::filesystem::path dir = *data / "halvo";
    const int folder = open_credential_folder(dir, reason);
    if (folder < 0) return std::nullopt;
    std::vector<uint8_t> anchor, certificate, key, token;
    // Stops at the first file that fails, so *reason is about that one; the descriptor is closed
    // either way.
    const bool read = read_credential(folder, dir, kCredentialFiles[0], false, anchor, reason) &&
                      read_credential(folder, dir, kCredentialFiles[1], false, certificate, reason) &&
                      read_credential(folder, dir, kCredentialFiles[2], true, key, reason) &&
                      read_credential(folder, dir, kCredentialFiles[3], true, token, reason);
    ::close(folder);
    if (!read) {
        std::fill(key.begin(), key.end(), 0);
        std::fill(token.begin(), token.end(), 0);
        return std::nullopt;
    }
    std::string tokenText(token.begin(), token.end());
    // A line ending would otherwise become part of the token: "abc\r\n" becomes "abc". Spaces
    // inside the text stay.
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
    // SecretBytes made its own copy, so this vector still holds the key until it is overwritten.
    std::fill(key.begin(), key.end(), 0);
    return config;
}

bool CredentialWatch::changed() {
    bool changed = first_;
    first_ = false;
    const bool found = per_user_data_dir(path_);
    // With no data folder the path is emptied, so losing the folder counts as a change once, and
    // all five stamps become absent.
    if (!found) path_.clear();
    if (path_ != folder_) {
        folder_ = path_;
        changed = true;
    }
    timespec wall{};
    if (wallClock_) wall = wallClock_();
    else ::clock_gettime(CLOCK_REALTIME, &wall);
    for (size_t i = 0; i < files_.size(); ++i) {
        path_.assign(folder_).append("/halvo");
        if (i > 0) path_.append("/").append(kCredentialFiles[i - 1]);
        struct stat st {};
        FileStamp now;
        if (found && ::lstat(path_.c_str(), &st) == 0) {
            now = FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, st.st_mtim, st.st_ctim};
            // Too fresh to tell writes apart; a time ahead of the clock is not fresh but wrong.
            const time_t age = wall.tv_sec - st.st_ctim.tv_sec;
            // For a change time of 100 s, a look at 101 s gives age 1 and reports a change, while
            // at 102 s only the stamps decide. A change time of 105 s seen at 101 s gives -4 and
            // is not fresh.
            if (age >= 0 && age < 2) changed = true;
        }
        const FileStamp& before = files_[i];
        const bool same = now.present == before.present && now.device == before.device && now.inode == before.inode &&
                          now.size == before.size && now.mode == before.mode && now.owner == before.owner &&
                          now.modified.tv_sec == before.modified.tv_sec && now.modified.tv_nsec == before.modified.tv_nsec &&
                          now.statusChanged.tv_sec == before.statusChanged.tv_sec &&
                          now.statusChanged.tv_nsec == before.statusChanged.tv_nsec;
        // There is no early return: every stamp is brought up to date in this call, so the next
        // one compares against a complete set.
        if (!same) {
            files_[i] = now;
            changed = true;
        }
    }
    return changed;
}

}  // namespace Mirn::halvo_plugin
