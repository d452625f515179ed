#pragma once
// A name service that never answers, as a DNS server that is down or cut off: a UDP socket of the
// test's on 127.x.y.z:53 that reads nothing, a resolv.conf that names it, and a wrapper script
// that runs a program in a mount namespace of its own whose /etc/resolv.conf is that file. Every
// lookup of a name the hosts file lacks then takes the resolver's whole time-out (its options
// line says how long). Needs mount namespaces (root): valid() is false without them, with why().

#include <string>

namespace Mirn::TestUtil {

class SilentResolver {
public:
    // Writes resolv.conf into `folder` with `options` ("timeout:5 attempts:2").
    SilentResolver(const std::string& folder, const std::string& options);
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    bool valid() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& server() const { return server_; }  // the socket's address
    // A script in the folder that runs `program` with the script's own arguments under this
    // resolver; its path.
    std::string wrapper(const std::string& program, const std::string& name) const;

private:
    std::string folder_;
    std::string resolvConf_;
    std::string server_;
    std::string why_;
    int fd_ = -1;
};

}  // namespace Mirn::TestUtil
