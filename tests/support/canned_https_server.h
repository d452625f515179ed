#pragma once
// The tests' HTTPS server (canned_https_server.py, python3's http.server and ssl): canned
// replies per request path, written as raw bytes, so a test can serve correct replies, redirects,
// any status, stalls and broken framing; every request it gets (any method) is recorded with its
// body, de-chunked, before the reply goes out. Its certificate is
// for 127.0.0.1 and localhost, signed by a certificate authority made for the test process
// with openssl (never a trusted root of the system), so clients trust it only when told to.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

// A certificate authority of the test process and a server certificate it signed.
struct TestPki {
    std::string ca;    // PEM certificate of the authority
    std::string cert;  // the server's certificate (127.0.0.1, localhost)
    std::string key;   // the server's private key
    bool ok = false;
};

// Made once per process and name: distinct names are distinct authorities.
const TestPki& test_pki(const std::string& name);

class CannedHttpsServer {
public:
    struct Step {
        std::string send;   // bytes written as they are
        double sleepS = 0;  // or a pause before the next step
        std::string hold = {};  // or a wait until a file of this path exists (at most 120 s)
    };
    struct Request {
        std::string target;  // path and query as sent
        std::string head;    // request line and headers, each line ending in "\r\n"
        std::string body;    // as sent, de-chunked; empty without one
        double time = 0.0;   // when it came, seconds since 1970 (the system clock)
    };

    struct Handshake {
        int connection = 0;  // counted from the server's start, from 1
        bool done = false;   // or it failed: the client refused the certificate or went away
        std::string error;   // the server's exception when it failed
    };

    explicit CannedHttpsServer(const TestPki& pki);
    ~CannedHttpsServer();
    CannedHttpsServer(const CannedHttpsServer&) = delete;
    CannedHttpsServer& operator=(const CannedHttpsServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string host() const;

    // The reply to a request of `path` (the target without its query) from now on.
    void serve(const std::string& path, std::vector<Step> steps);
    void serve(const std::string& path, const std::string& reply) { serve(path, {Step{reply}}); }
    std::vector<Request> requests() const;
    // The server's Nth connection (counted from its start) waits `seconds[N-1]` before its TLS
    // handshake, as a slow server or link would; the connections after the list wait none.
    void delayHandshakes(const std::vector<double>& seconds);
    // Each connection from now on presents a new self-signed certificate of its own (127.0.0.1,
    // localhost) in place of the authority's.
    void freshCertificates();
    // The connections the server has accepted so far (each counts before its handshake's wait).
    int connections() const;
    // The handshakes that ended so far, in the order they ended.
    std::vector<Handshake> handshakes() const;

private:
    void writeReplies() const;

    std::string folder_;
    pid_t pid_ = -1;
    ProcessHandle handle_;  // signals reach this server or none
    int port_ = 0;
    std::vector<std::pair<std::string, std::vector<Step>>> replies_;
};

// A whole HTTP/1.1 reply with a Content-Length; `headers` are extra lines, each ending in "\r\n".
std::string http_reply(int status, const std::string& body, const std::string& headers = "");
// A reply whose body is sent in chunks of `chunk` bytes.
std::string http_chunked_reply(int status, const std::string& body, size_t chunk);

}  // namespace Mirn::TestUtil
