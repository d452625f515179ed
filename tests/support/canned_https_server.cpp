/*
 * Runs a Python HTTPS server as a child process and exchanges files with it in one temporary
 * folder. Replies, handshake delays and a marker are written there; the port, the connection count
 * and the logs of handshakes and requests are read back. test_pki makes the certificate files the
 * constructor hands to the server, so it comes first. The last two functions build complete HTTP
 * replies as text.
 */
#include "support/canned_https_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

// POSIX leaves it to the program to declare this; the server inherits the environment through it.
extern char** environ;

namespace Mirn::TestUtil {
namespace {

// The command goes through the shell with its output discarded, so only success or failure is
// known.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// The objects of a file of one JSON object a line, as the server appends them.
std::vector<nlohmann::json> json_lines(const std::string& file) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_text(file));
    std::string line;
    while (std::getline(lines, line)) {
        // With exceptions off, a bad line gives a discarded value instead of throwing.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.is_object()) out.push_back(std::move(j));  // else a line still being written
    }
    return out;
}

}  // namespace

// Makes one set of files per name and process, under the lock, so a second caller waits for the
// finished set. The reference stays valid as entries are held by pointer and not removed. A failed
// set is kept as well, with `ok` false, and is not tried again.
const TestPki& test_pki(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TestPki>> made;
    std::lock_guard lock(mutex);
    std::unique_ptr<TestPki>& pki = made[name];
    if (pki) return *pki;
    pki = std::make_unique<TestPki>();
    const std::string d = make_temp_dir(("pki_" + name).c_str());
    pki->ca = d + "/ca.pem";
    pki->cert = d + "/server.pem";
    pki->key = d + "/server.key";
    // TLS clients check the address they connect to against these names, and host() uses
    // 127.0.0.1.
    write_text(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Makes a self-signed CA, then the server's key and signing request, then the certificate
    // signed by that CA. Each step needs files from those before, so the first failure ends the
    // chain.
    pki->ok = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                  "'/CN=Mirn test CA " + name + "' -keyout " + d + "/ca.key -out " + pki->ca) &&
              run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
                  pki->key + " -out " + d + "/server.csr") &&
              run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + pki->ca + " -CAkey " + d +
                  "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + pki->cert);
    return *pki;
}

CannedHttpsServer::CannedHttpsServer(const TestPki& pki) : folder_(make_temp_dir("https_server")) {
    // Written before the start, so the reply file exists by the first request.
    writeReplies();
    // Debian's interpreter by its path: the python3 first on PATH may be another one.
    std::vector<std::string> args = {"/usr/bin/python3", MIRN_CANNED_HTTPS_SERVER, pki.cert, pki.key, folder_};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn;
    // the list ends with a null.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        // Keeps the destructor from signalling or waiting for a process that never started.
        pid_ = -1;
        return;
    }
    handle_ = ProcessHandle(pid_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The port file tells that the server is up. After 30 seconds without it the constructor still
    // returns normally, with port_ not set here.
    while (std::chrono::steady_clock::now() < end) {
        const std::string port = read_text(folder_ + "/port");
        if (!port.empty()) {
            port_ = std::atoi(port.c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CannedHttpsServer::~CannedHttpsServer() {
    // The wait reaps the child, and happens only if the signal was sent: waiting for a server not
    // told to stop could block.
    if (pid_ > 0 && handle_.signal(SIGTERM)) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string CannedHttpsServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

// Sets the steps for a path, replacing earlier ones, then rewrites the whole reply file. `steps`
// is moved only when no entry took a copy.
void CannedHttpsServer::serve(const std::string& path, std::vector<Step> steps) {
    bool replaced = false;
    for (auto& [p, s] : replies_) {
        if (p == path) {
            s = steps;
            replaced = true;
        }
    }
    if (!replaced) replies_.emplace_back(path, std::move(steps));
    writeReplies();
}

void CannedHttpsServer::writeReplies() const {
    nlohmann::json all = nlohmann::json::object();
    for (const auto& [path, steps] : replies_) {
        nlohmann::json list = nlohmann::json::array();
        for (const Step& s : steps) {
            // Each step yields one action, sleep before hold before send. A step with both sleepS
            // and send writes only the sleep, so a delayed reply takes two steps.
            if (s.sleepS > 0) list.push_back({{"sleep", s.sleepS}});
            else if (!s.hold.empty()) list.push_back({{"hold", s.hold}});
            else list.push_back({{"send", s.send}});
        }
        all[path] = list;
    }
    // Replaced whole: the server reads it at every request.
    write_text(folder_ + "/replies.json.tmp", all.dump());
    // A rename within one folder is atomic, so a reader sees the old file or the new one, never
    // half of it.
    std::rename((folder_ + "/replies.json.tmp").c_str(), (folder_ + "/replies.json").c_str());
}

void CannedHttpsServer::delayHandshakes(const std::vector<double>& seconds) {
    write_text(folder_ + "/handshakes.json.tmp", nlohmann::json(seconds).dump());
    std::rename((folder_ + "/handshakes.json.tmp").c_str(), (folder_ + "/handshakes.json").c_str());
}

void CannedHttpsServer::freshCertificates() { write_text(folder_ + "/fresh", "1"); }

int CannedHttpsServer::connections() const { return std::atoi(read_text(folder_ + "/connections").c_str()); }

// Reads the whole log anew at each call. Missing fields take the defaults given here.
std::vector<CannedHttpsServer::Handshake> CannedHttpsServer::handshakes() const {
    std::vector<Handshake> out;
    for (const nlohmann::json& j : json_lines(folder_ + "/handshakes.jsonl")) {
        out.push_back({j.value("connection", 0), j.value("done", false), j.value("error", "")});
    }
    return out;
}

std::vector<CannedHttpsServer::Request> CannedHttpsServer::requests() const {
    std::vector<Request> out;
    for (const nlohmann::json& j : json_lines(folder_ + "/requests.jsonl")) {
        // The log line names a file in the folder that holds the body; an empty name means no
        // body.
        const std::string body = j.value("body", "");
        out.push_back({j.value("target", ""), j.value("head", ""), body.empty() ? "" : read_text(folder_ + "/" + body),
                       j.value("time", 0.0)});
    }
    return out;
}

// `headers` is put between the fixed lines, so each line in it must end with \r\n, as in
// "Location: /b\r\n". Content-Length counts bytes.
std::string http_reply(int status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: application/json\r\n" +
           headers + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// `chunk` must be above zero, or the loop would not advance. Sizes are written in hexadecimal: 20
// bytes in chunks of 16 give "10" and "4".
std::string http_chunked_reply(int status, const std::string& body, size_t chunk) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunk) {
        const size_t n = std::min(chunk, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    // The zero-length chunk ends the body; an empty body is just that.
    return out + "0\r\n\r\n";
}

}  // namespace Mirn::TestUtil
