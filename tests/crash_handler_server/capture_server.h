#pragma once
// The crash report upload's real peer for the tests: the tests' HTTPS server answering uploads
// to the minidump endpoint and recording each one, with a certificate for 127.0.0.1 from a test
// CA of the test process. The server under test trusts that CA through MIRN_CRASH_SERVER_CA_FILE.

#include <string>
#include <vector>

#include "support/canned_https_server.h"

namespace Mirn::CrashServerTest {

const TestUtil::TestPki& pki();

class CaptureServer {
public:
    // Answers every upload with `status` (for example "200").
    explicit CaptureServer(const std::string& status);
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;
    std::string url() const;
    // Requests received so far, and the head and (de-chunked) body of request n (from 1).
    int requests() const;
    std::string head(int n) const;
    std::string body(int n) const;

private:
    TestUtil::CannedHttpsServer https_;
};

// The parts of a multipart form: each part's header lines and its content.
struct Part {
    std::string headers;
    std::string content;
};
std::vector<Part> split_form(const std::string& head, const std::string& body);

}  // namespace Mirn::CrashServerTest
