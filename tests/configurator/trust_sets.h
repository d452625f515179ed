#pragma once
// The configurator trust material of a test process, made once by scripts/configurator-trust.sh
// (the test executable defines MIRN_TRUST_SCRIPT): authorities "a" and "b", each with a streamer
// certificate for "configurator.mirn" (server/) and a station certificate (client/, with its
// server_name), plus PEM copies of every end's certificate and key for openssl's tools.

#include <gtest/gtest.h>

#include <string>

#include "support/media_tools.h"
#include "support/test_support.h"

namespace Mirn::TestUtil {

// <root>/a/server, <root>/a/client, <root>/a/ca/ca.pem, the same under b/; empty (with the
// failure recorded) when the script or openssl failed.
inline const std::string& configurator_trust_root() {
    static const std::string root = [] {
        const std::string dir = make_temp_dir("configurator_trust_sets");
        for (const char* set : {"a", "b"}) {
            const std::string out = dir + "/" + set;
            if (!run_program({MIRN_TRUST_SCRIPT, out, "configurator.mirn", "station.mirn"})) return std::string();
            for (const char* end : {"server", "client"}) {
                const std::string e = out + "/" + end + "/";
                if (!run_program({"openssl", "x509", "-inform", "DER", "-in", e + "certificate.der", "-out", e + "certificate.pem"}) ||
                    !run_program({"openssl", "pkey", "-inform", "DER", "-in", e + "private_key.der", "-out", e + "private_key.pem"})) {
                    return std::string();
                }
            }
        }
        return dir;
    }();
    EXPECT_FALSE(root.empty()) << "scripts/configurator-trust.sh failed";
    return root;
}

}  // namespace Mirn::TestUtil
