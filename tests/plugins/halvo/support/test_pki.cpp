/*
 * Creates short-lived certificate authorities and certificates with the openssl command line, in a
 * temporary folder that is deleted at process exit. The first call of test_pki() does all the work
 * and later calls share the result. The folder's path is stored in the result after every step has
 * succeeded, so an empty `dir` means that the setup failed.
 */
#include "plugins/halvo/support/test_pki.h"
#include "support/test_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace Mirn::halvo_test {
namespace {

// The command goes through the shell, so an argument with a space needs quotes, as the subject in
// make_authority() has. Its output is discarded and only exit status 0 counts as success.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next command reads it.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder of its own under /tmp, removed when the process ends.
std::string make_folder() {
    // Static because the exit handler is a plain function pointer and can capture nothing. The
    // handler is registered after the string is constructed, so it runs before the string is
    // destroyed.
    static std::string made;
    made = Mirn::TestUtil::make_temp_dir("halvo_pki");
    std::atexit([] { run("rm -rf " + made); });
    return made;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool make_authority(const std::string& dir, const std::string& name) {
    const std::string d = dir + "/" + name;
    return run("mkdir -p " + d) &&
           run("openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:secp384r1 -sha256 -nodes -days 3 -subj '/CN=Halvo Test " +
               name + "' -keyout " + d + "/ca.key -out " + d + "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext " +
               "keyUsage=critical,keyCertSign,cRLSign") &&
           run("openssl x509 -in " + d + "/ca.pem -outform DER -out " + d + "/ca.der");
}

// <dir>/<name>.{pem,key,der,pk8} issued by `authority` for `dnsName` with extended key usage `usage`.
bool issue(const std::string& dir, const std::string& authority, const std::string& name, const std::string& dnsName,
           const std::string& usage) {
    const std::string p = dir + "/" + name, ca = dir + "/" + authority;
    // The name and usage go in through this file, because `openssl x509 -req` does not copy
    // extensions from the request by default.
    write_text(p + ".ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=" + usage +
                                         "\nsubjectAltName=DNS:" + dnsName + "\n");
    return run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:secp384r1 -nodes -subj /CN=" + dnsName + " -keyout " + p +
               ".key -out " + p + ".csr") &&
           run("openssl x509 -req -sha256 -days 3 -in " + p + ".csr -CA " + ca + "/ca.pem -CAkey " + ca + "/ca.key -CAcreateserial -out " +
               p + ".pem -extfile " + p + ".ext") &&
           run("openssl x509 -in " + p + ".pem -outform DER -out " + p + ".der") &&
           run("openssl pkcs8 -topk8 -nocrypt -in " + p + ".key -outform DER -out " + p + ".pk8");
}

TestPki make_pki() {
    TestPki pki;
    const std::string dir = make_folder();
    if (dir.empty()) return pki;
    const std::string name = halvo_client::kHalvoServerName;
    // The authorities come first, as issue() signs with their files. Each bad server certificate
    // is wrong in one way: "wrong_name" has the trusted issuer but another name, "other_ca" the
    // right name but issuer "b", which clientIdentity() does not trust.
    if (make_authority(dir, "a") && make_authority(dir, "b") && issue(dir, "a", "client", "halvo-client", "clientAuth") &&
        issue(dir, "a", "server", name, "serverAuth") && issue(dir, "a", "wrong_name", "elsewhere.internal", "serverAuth") &&
        issue(dir, "b", "other_ca", name, "serverAuth"))
        pki.dir = dir;
    return pki;
}

}  // namespace

halvo_client::TlsIdentity TestPki::clientIdentity() const {
    halvo_client::TlsIdentity identity;
    identity.trustAnchor = read_bytes(dir + "/a/ca.der");
    identity.certificate = read_bytes(dir + "/client.der");
    const std::vector<uint8_t> key = read_bytes(dir + "/client.pk8");
    identity.privateKey = halvo_client::SecretBytes(key);
    return identity;
}

const TestPki& test_pki() {
    static const TestPki pki = make_pki();
    return pki;
}

}  // namespace Mirn::halvo_test
