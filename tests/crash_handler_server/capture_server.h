#pragma once
// The crash report upload's real peer for the tests: a local HTTPS server (python3's ssl,
// https_capture_server.py) that records every request, with a certificate for 127.0.0.1 from a
// test CA made once per test process with the openssl command. The server under test trusts
// that CA through MIRN_CRASH_SERVER_CA_FILE.

#include <string>
#include <vector>

#include <sys/types.h>

#include "server_process.h"

namespace Mirn::CrashServerTest {

struct TestPki {
    TempFolder folder;
    std::string ca = folder.path() + "/ca.pem";
    std::string cert = folder.path() + "/server.pem";
    std::string key = folder.path() + "/server.key";
    bool ok = false;
    TestPki();
};
const TestPki& pki();

class CaptureServer {
public:
    // Answers every request with `status`.
    explicit CaptureServer(const std::string& status);
    ~CaptureServer();
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;
    std::string url() const { return "https://127.0.0.1:" + port_ + "/api/7/minidump?sentry_key=test"; }
    // Requests completely received so far, and the head and (de-chunked) body of request n (from 1).
    int requests() const;
    std::string head(int n) const;
    std::string body(int n) const;

private:
    TempFolder out_;
    pid_t pid_ = -1;
    std::string port_;
};

// The parts of a multipart form: each part's header lines and its content.
struct Part {
    std::string headers;
    std::string content;
};
std::vector<Part> split_form(const std::string& head, const std::string& body);

}  // namespace Mirn::CrashServerTest
