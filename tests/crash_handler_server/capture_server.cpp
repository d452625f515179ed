#include "capture_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace Mirn::CrashServerTest {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TestPki::TestPki()
{
    const std::string d = folder.path();
    std::ofstream(d + "/ext.cnf", std::ios::binary) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    ok = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
             "'/CN=Mirn crash test CA' -keyout " + d + "/ca.key -out " + ca) &&
         run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
             key + " -out " + d + "/server.csr") &&
         run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + ca + " -CAkey " + d +
             "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + cert);
}

const TestPki& pki()
{
    static TestPki instance;
    return instance;
}

CaptureServer::CaptureServer(const std::string& status)
{
    std::string portFile = out_.path() + "/port";
    std::vector<std::string> args = {"python3", MIRN_HTTPS_CAPTURE_SERVER, pki().cert, pki().key, portFile,
                                     out_.path(), status};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ), 0);
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(portFile) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    port_ = read_file(portFile);
    EXPECT_FALSE(port_.empty());
}

CaptureServer::~CaptureServer()
{
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

int CaptureServer::requests() const
{
    int n = 0;
    while (fs::exists(out_.path() + "/" + std::to_string(n + 1) + ".done")) ++n;
    return n;
}

std::string CaptureServer::head(int n) const
{
    return read_file(out_.path() + "/" + std::to_string(n) + ".head");
}

std::string CaptureServer::body(int n) const
{
    return read_file(out_.path() + "/" + std::to_string(n) + ".body");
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
