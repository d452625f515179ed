#include "server_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crash_handler_server/channel.h"
#include "support/test_support.h"

extern char** environ;

namespace Mirn::CrashServerTest {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mirn-crash-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& stdoutFile, const std::string& stderrFile,
                           const std::vector<std::string>& env)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : env)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) envText.push_back(entry);
    }
    for (const std::string& extra : env) envText.push_back(extra);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Only the standard streams: a program run with few descriptors gets them all.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int rc = ::posix_spawn(&pid_, argText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "spawning " << argText[0];
    if (rc != 0) pid_ = -1;
    if (pid_ > 0) handle_ = Mirn::TestUtil::ProcessHandle(pid_);
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::string& stderrFile,
                             const std::vector<std::string>& env)
    : ChildProcess(MIRN_CRASH_HANDLER_SERVER, args, "", stderrFile, env)
{
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !status_ && handle_.signal(SIGKILL)) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout)
{
    if (status_ || pid_ <= 0) return status_;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::running()
{
    return !wait_exit(std::chrono::milliseconds(0)).has_value();
}

std::optional<ChannelClient> ChannelClient::connect(const std::string& path, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return ChannelClient(fd);
        ::close(fd);
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ChannelClient::~ChannelClient()
{
    close();
}

void ChannelClient::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ChannelClient::send_raw(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool ChannelClient::send(uint32_t kind, const std::string& body)
{
    return send_raw(CrashServer::encode_header(kind, uint32_t(body.size())) + body);
}

namespace {

// `size` bytes of `fd` before `end`; false when the stream ended first or time ran out.
bool read_exactly(int fd, unsigned char* into, size_t size, std::chrono::steady_clock::time_point end)
{
    size_t done = 0;
    while (done < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        ssize_t n = ::recv(fd, into + done, size - done, 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

uint32_t get_u32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::optional<uint32_t> ChannelClient::receive_kind(std::chrono::milliseconds timeout)
{
    unsigned char header[8];
    if (!read_exactly(fd_, header, sizeof header, std::chrono::steady_clock::now() + timeout)) return std::nullopt;
    return get_u32(header);
}

std::optional<ChannelClient::Message> ChannelClient::receive(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    unsigned char header[8];
    if (!read_exactly(fd_, header, sizeof header, end)) return std::nullopt;
    Message message;
    message.kind = get_u32(header);
    message.body.resize(get_u32(header + 4));
    if (!read_exactly(fd_, reinterpret_cast<unsigned char*>(message.body.data()), message.body.size(), end))
        return std::nullopt;
    return message;
}

CapturedStderr::CapturedStderr(const std::string& path) : path_(path)
{
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

CapturedStderr::~CapturedStderr()
{
    restore();
}

std::string CapturedStderr::text()
{
    restore();
    return read_file(path_);
}

void CapturedStderr::restore()
{
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string command_output(const std::string& command) { return Mirn::TestUtil::shell_output(command); }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t lines_with(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : lines_of(text)) count += line.find(part) != std::string::npos;
    return count;
}

std::vector<FloodRound> flood_rounds(const std::string& output)
{
    std::vector<FloodRound> rounds;
    for (const std::string& line : lines_of(output)) {
        unsigned long round = 0;
        FloodRound r;
        if (std::sscanf(line.c_str(), "round %lu open %zu answered %zu", &round, &r.open, &r.answered) == 3)
            rounds.push_back(r);
    }
    return rounds;
}

}  // namespace Mirn::CrashServerTest
