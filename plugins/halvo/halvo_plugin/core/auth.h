#pragma once
// The configuration a role's Halvo client is made with. The credentials are the deployment's,
// in the folder "halvo" of the per-user data folder: "trust_anchor.der" (the service's
// authority), "client_certificate.der", "client_key.der" (PKCS#8) and "id_token" (text, one
// line). The folder and every file must be this user's (or the administrator's) and changeable
// by nobody else, the key and the token this user's alone (mode 0600); otherwise, or when a
// file is missing or unreadable, there is no configuration and the role makes no client now.
// The vehicle side's configuration follows the host's link addresses.
//
// Threads: the plug-in's callback thread.

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_plugin {

enum class ClientRole { Operator, Vehicle };

// Nothing, with the reason (naming the folder or file) in *reason, when there is none.
std::optional<halvo_client::ClientConfig> make_client_config(ClientRole role, std::string* reason);

// The log of why a role has no configuration: a reason is logged when it differs from the last
// one logged, so a role that asks every few seconds writes one line per change, not per ask.
class ConfigReasonLog {
public:
    void report(const std::string& reason);
    void clear() { last_.clear(); }

private:
    std::string last_;
};
// Tells, without reading them, whether the credential files may have changed since the last
// look: the per-user data folder, the credentials' folder and each file's identity, size, mode,
// owner and change time (lstat; a missing file is a state of its own). A role that holds a client
// asks this before it reads the files again; unchanged stamps mean make_client_config would
// answer the same. A file changed within the last two seconds counts as changed at every look
// (its times may not yet tell two quick writes apart), so no rewrite is missed; one whose time
// lies ahead of the clock is taken as it is after one look (else it would be "fresh" at every
// look, and read every frame, until the clock caught up).
class CredentialWatch {
public:
    // `wallClock`: the real-time clock the change times are held against (the system's by default).
    CredentialWatch() = default;
    explicit CredentialWatch(std::function<timespec()> wallClock) : wallClock_(std::move(wallClock)) {}

    // True on the first call and whenever the files may differ from the previous call's.
    bool changed();

private:
    struct FileStamp {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        timespec modified{}, statusChanged{};
    };
    std::function<timespec()> wallClock_;
    bool first_ = true;
    std::string folder_;
    std::string path_;  // reused for each file's path
    std::array<FileStamp, 5> files_{};  // the folder, then the four files
};

}  // namespace Mirn::halvo_plugin
