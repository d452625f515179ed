#include "capture_server.h"

#include <gtest/gtest.h>

namespace Mirn::CrashServerTest {

namespace {

constexpr const char* kUploadPath = "/api/7/minidump";

}  // namespace

const TestUtil::TestPki& pki()
{
    return TestUtil::test_pki("crash");
}

CaptureServer::CaptureServer(const std::string& status) : https_(pki())
{
    EXPECT_TRUE(https_.running());
    https_.serve(kUploadPath, TestUtil::http_reply(std::stoi(status), "ok"));
}

std::string CaptureServer::url() const
{
    return "https://" + https_.host() + kUploadPath + "?sentry_key=test";
}

int CaptureServer::requests() const
{
    return static_cast<int>(https_.requests().size());
}

std::string CaptureServer::head(int n) const
{
    return https_.requests().at(static_cast<size_t>(n - 1)).head;
}

std::string CaptureServer::body(int n) const
{
    return https_.requests().at(static_cast<size_t>(n - 1)).body;
}

std::vector<Part> split_form(const std::string& head, const std::string& body)
{
    std::vector<Part> parts;
    size_t b = head.find("boundary=");
    if (b == std::string::npos) return parts;
    size_t end = head.find("\r\n", b);
    std::string boundary = "--" + head.substr(b + 9, end - b - 9);
    size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        pos += boundary.size();
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF
        size_t next = body.find("\r\n" + boundary, pos);
        if (next == std::string::npos) break;
        std::string whole = body.substr(pos, next - pos);
        size_t split = whole.find("\r\n\r\n");
        parts.push_back({whole.substr(0, split), whole.substr(split + 4)});
        pos = next + 2;
    }
    return parts;
}

}  // namespace Mirn::CrashServerTest
