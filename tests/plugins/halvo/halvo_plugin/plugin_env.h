#pragma once
// What the Halvo plug-in tests share: a private per-user data folder and runtime folder of the
// test's own (LOCALAPPDATA, XDG_RUNTIME_DIR), the deployment's credentials written into it from
// the test authority, and small readers of the fake host's call log.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/test_pki.h"
#include "support/test_support.h"
#include "utils/plain/base64.h"

namespace Mirn::halvo_test {

class PluginEnv {
public:
    PluginEnv() {
        root_ = Mirn::TestUtil::make_temp_dir("halvo_plugin");
        root_.pop_back();
        std::filesystem::create_directories(root_ + "/data");
        std::filesystem::create_directories(root_ + "/run");
        ::chmod((root_ + "/run").c_str(), 0700);
        ::setenv("LOCALAPPDATA", (root_ + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    }
    ~PluginEnv() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string keyDir() const { return root_ + "/run/mirn_halvo/keys_streamer"; }
    std::string credentialDir() const { return root_ + "/data/mirn/halvo"; }

    // The test authority's client identity and kTestIdToken as the deployment's files.
    void writeCredentials(mode_t secretMode = 0600) const { write_credentials(credentialDir(), secretMode); }
    // The same into `dir` (the folder "halvo" of a per-user data folder).
    static void write_credentials(const std::string& dir, mode_t secretMode = 0600) {
        std::filesystem::create_directories(dir);
        const TestPki& pki = test_pki();
        copy(pki.dir + "/a/ca.der", dir + "/trust_anchor.der", 0644);
        copy(pki.dir + "/client.der", dir + "/client_certificate.der", 0644);
        copy(pki.dir + "/client.pk8", dir + "/client_key.der", secretMode);
        write(dir + "/id_token", std::string(kTestIdToken) + "\n", secretMode);
    }

    static void write(const std::string& path, const std::string& bytes, mode_t mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ::chmod(path.c_str(), mode);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // As another local user (nobody, uid 65534; the caller is root): `source` written into the
    // credentials' folder `dir` and moved over its trust anchor. The test's own folders above
    // `dir` are opened for passing (nothing above the test's root is touched); `dir` itself must
    // be open to that user already. False when the other user could not do it.
    static bool swap_anchor_as_other_user(const std::string& dir, const std::string& source) {
        std::string top = TestUtil::test_root();
        if (top.size() > 1 && top.back() == '/') top.pop_back();
        for (std::filesystem::path above = std::filesystem::path(dir).parent_path();
             above.string().size() >= top.size() && above.string().rfind(top, 0) == 0; above = above.parent_path()) {
            ::chmod(above.c_str(), 0711);
        }
        const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c "
                                    "'cat > \"$0/anchor.new\" && mv -f \"$0/anchor.new\" \"$0/trust_anchor.der\"' " +
                                    dir + " < " + source;
        return std::system(command.c_str()) == 0;
    }

private:
    static void copy(const std::string& from, const std::string& to, mode_t mode) { write(to, read(from), mode); }
    std::string root_;
};

// The calls whose text starts with `prefix`.
inline std::vector<std::string> calls_starting(const Mirn::Test::FakeHost& host, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : host.calls())
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

inline bool has_call(const Mirn::Test::FakeHost& host, const std::string& call) {
    for (const std::string& c : host.calls())
        if (c == call) return true;
    return false;
}

}  // namespace Mirn::halvo_test

namespace Mirn::halvo_test {

// The process's fake host back to a fresh streamer: no links, no project, nothing logged.
inline Mirn::Test::FakeHost& fresh_host(int32_t applicationType = 2) {
    Mirn::Test::FakeHost& host = test_host();
    host.clearLogs();
    host.clearEmptied();
    host.links.clear();
    host.remoteLinks.clear();
    host.linkError = 0;
    host.afterUpdate = nullptr;
    host.receiveAge = nullptr;
    host.streamerRunning = false;
    host.projectPath.reset();
    host.loadedProjects.clear();
    host.inputEdits.clear();
    host.pressedButtons.clear();
    host.applicationType = applicationType;
    return host;
}

// A 32-byte key as the plug-in writes it in links and settings: standard Base64 with padding.
inline std::string b64(const std::array<uint8_t, 32>& key) {
    return base64_encode_bytes(key.data(), key.size(), Base64Alphabet::StandardPadded);
}

}  // namespace Mirn::halvo_test
