/*
 * Builds a DNS server that stays mute and the scripts that send a program to it. The constructor
 * binds a UDP socket and writes a resolv.conf naming its address; each failing step leaves its
 * reason in why_ and returns early. wrapper() relies on that file, so it is for a valid object.
 */
#include "support/silent_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace Mirn::TestUtil {

SilentResolver::SilentResolver(const std::string& folder, const std::string& options) : folder_(folder) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
        why_ = "no mount namespace for the resolver";
        return;
    }
    // Held open unread until the destructor: queries are accepted without a reply, whereas a
    // closed port would refuse them at once and end the wait early.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        why_ = "no UDP socket for the resolver";
        return;
    }
    // An address of 127/8 of its own, so tests side by side each have theirs.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50 && server_.empty(); ++attempt) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl((127u << 24) | (1u + random() % 250u) << 16 | (random() % 256u) << 8 | (1u + random() % 250u));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char text[INET_ADDRSTRLEN];
            server_ = ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        }
    }
    if (server_.empty()) {
        why_ = "no address of 127/8 for the silent resolver";
        return;
    }
    resolvConf_ = folder_ + "/resolv.conf";
    std::ofstream(resolvConf_) << "nameserver " << server_ << "\noptions " << options << "\n";
}

SilentResolver::~SilentResolver() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SilentResolver::wrapper(const std::string& program, const std::string& name) const {
    const std::string path = folder_ + "/" + name;
    // In the inner sh, $0 is the resolv.conf path and $@ the program with its arguments.
    std::ofstream(path) << "#!/bin/sh\nexec unshare -m --propagation private sh -c "
                           "'mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"' '"
                        << resolvConf_ << "' '" << program << "' \"$@\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace Mirn::TestUtil
