#pragma once
// The configuration a role's Halvo client is made with. The credentials are the deployment's,
// in the folder "halvo" of the per-user data folder: "trust_anchor.der" (the service's
// authority), "client_certificate.der", "client_key.der" (PKCS#8) and "id_token" (text, one
// line). The key and the token must be this user's alone (mode 0600); otherwise, or when a file
// is missing or unreadable, there is no configuration (reason logged) and the role makes no
// client now. The vehicle side's configuration follows the host's link addresses.
//
// Threads: the plug-in's callback thread.

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_plugin {

enum class ClientRole { Operator, Vehicle };

std::optional<halvo_client::ClientConfig> make_client_config(ClientRole role);

// Tells, without reading them, whether the credential files may have changed since the last
// look: the per-user data folder and each file's identity, size, mode, owner and change time
// (lstat; a missing file is a state of its own). A role that holds a client asks this before
// it reads the files again; unchanged stamps mean make_client_config would answer the same.
// A file changed within the last two seconds counts as changed at every look (its times may
// not yet tell two quick writes apart), so no rewrite is missed.
class CredentialWatch {
public:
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
    bool first_ = true;
    std::string folder_;
    std::string path_;  // reused for each file's path
    std::array<FileStamp, 4> files_{};
};

}  // namespace Mirn::halvo_plugin
