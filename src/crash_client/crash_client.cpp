#include "crash_client/crash_client.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash_client/crash_hook.h"
#include "crash_client/crash_log.h"
#include "crash_handler_server/channel.h"
#include "crash_handler_server/dump_folder.h"
#include "platform/child_reaper.h"
#include "platform/platform.h"
#include "utils/plain/uuid_text.h"
#include "utils/log.h"
#include "utils/str.h"
#include "utils/thread.h"

extern char** environ;

namespace Mirn::CrashClient {

namespace {

using namespace CrashServer;

void put_u32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

void write_stderr(const std::string& text)
{
    std::string line = text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

std::optional<std::string> new_socket_name(std::string& error)
{
    std::optional<std::string> folder = private_socket_folder(error);
    if (!folder) return std::nullopt;
    uint8_t bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        error = "no random bytes: " + Platform::system_error_message(errno);
        return std::nullopt;
    }
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[kUuidTextLength + 1];
    uuid_text_write(bytes, text);
    return *folder + text;
}

std::string default_server_path()
{
    std::string self = Platform::executable_path();
    if (self.empty()) return {};
    return (std::filesystem::path(self).parent_path() / "mirn_crash_handler_server").string();
}

bool spawn_crash_server(const std::string& serverPath, const std::string& socketName,
                        const std::string& applicationName, std::string& error, pid_t* serverPid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams reach the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = serverPath, socket = socketName, name = applicationName;
    char* argv[] = {program.data(), socket.data(), name.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = Platform::system_error_message(rc) + " (" + serverPath + ")";
        return false;
    }
    // The server reads this process's memory for the dump: allow it where Yama restricts
    // ptrace to ancestors (EINVAL: no Yama, nothing to allow).
    ::prctl(PR_SET_PTRACER, pid, 0, 0, 0);
    if (serverPid) *serverPid = pid;
    return true;
}

bool end_crash_server(pid_t pid, std::chrono::milliseconds limit, std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            error = "the crash handler server " + std::to_string(pid) +
                    " could not be waited for: " + Platform::system_error_message(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = "the crash handler server " + std::to_string(pid) + " still ran " + std::to_string(limit.count()) +
            " ms after the station closed its connection, and was killed";
    return false;
}

int connect_with_retry(const std::string& socketName, std::string& error, int* attempts)
{
    int made = 0;
    int fd = -1;
    while (true) {
        ++made;
        if (!is_valid_utf8(socketName)) {
            error = "path is not utf-8";
        } else if (socketName.size() > kMaxSocketPathBytes) {
            error = "specified path is too long";
        } else {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                error = Platform::system_error_message(errno);
            } else {
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::memcpy(addr.sun_path, socketName.data(), socketName.size());
                if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
                error = Platform::system_error_message(errno);
                ::close(fd);
                fd = -1;
            }
        }
        if (made >= kConnectAttempts) break;
        std::this_thread::sleep_for(kConnectPause);
    }
    if (attempts) *attempts = made;
    return fd;
}

namespace {

// Whether the child `pid` still runs; an ended one is left for its reaper (WNOWAIT).
bool child_runs(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_pid == 0;
}

}  // namespace

int connect_to_started_server(const std::string& socketName, pid_t pid, std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + kServerListenLimit;
    while (true) {
        const int fd = connect_with_retry(socketName, error);
        if (fd >= 0 || pid <= 0) return fd;
        // The last attempt's error stands, as for a server that was not started here.
        if (!child_runs(pid) || std::chrono::steady_clock::now() >= deadline) return -1;
    }
}

namespace {

// The crash folder for the crash path, with its terminator.
char g_crashFolder[4096];

}  // namespace

void remember_crash_folder(const std::string& folder)
{
    if (folder.size() >= sizeof g_crashFolder) return;
    std::memcpy(g_crashFolder, folder.c_str(), folder.size() + 1);
}

bool find_dump_since(long since, char* path, size_t room)
{
    if (g_crashFolder[0] == '\0' || room == 0) return false;
    const int folder = ::open(g_crashFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char entries[4096];
    char best[256] = "";
    long bestTime = -1;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            at += length;
            const size_t nameLength = ::strnlen(name, 256);
            if (nameLength < 5 || nameLength >= sizeof best || std::strcmp(name + nameLength - 4, ".dmp") != 0) continue;
            struct stat st {};
            if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (st.st_mtim.tv_sec < since || st.st_mtim.tv_sec < bestTime) continue;
            bestTime = st.st_mtim.tv_sec;
            std::memcpy(best, name, nameLength + 1);
        }
    }
    ::close(folder);
    if (bestTime < 0) return false;
    const size_t folderLength = std::strlen(g_crashFolder), nameLength = std::strlen(best);
    if (folderLength + 1 + nameLength + 1 > room) return false;
    std::memcpy(path, g_crashFolder, folderLength);
    path[folderLength] = '/';
    std::memcpy(path + folderLength + 1, best, nameLength + 1);
    return true;
}

std::unique_ptr<CrashHandlerClient> CrashHandlerClient::create(const CrashInfo& info, const std::string& socketName,
                                                               std::string& error, const CrashServerStart* server)
{
    int fd = server ? connect_to_started_server(socketName, server->pid, error) : connect_with_retry(socketName, error);
    if (fd < 0) return nullptr;
    std::unique_ptr<CrashHandlerClient> client(new CrashHandlerClient());
    client->connection_ = std::make_shared<CrashHandlerConnection>(fd);
    client->info_ = info;
    remember_crash_folder(crash_dir().string());
    RenewServer renew;
    ReapServer reap;
    if (server) {
        client->server_ = *server;
        client->serverPid_ = server->pid;
        CrashHandlerClient* self = client.get();
        renew = [self](unsigned failedGeneration, std::string& said) {
            if (self->requesting_.load()) return RenewResult::Current;
            return self->renew_server(failedGeneration, said);
        };
        reap = [self] { self->reap_ended_server(); };
        if (::sem_init(&client->renewWanted_, 0, 0) == 0) {
            client->renewalMade_ = true;
            client->renewal_ = std::thread([self] { self->renewal_thread(); });
        }
    }
    client->keepalive_ = start_keepalive(client->connection_, std::move(renew), std::move(reap));
    auto onCrash = [](void* user, uint64_t record, uint32_t pid, uint32_t tid, uint32_t code) {
        return static_cast<CrashHandlerClient*>(user)->on_crash(record, pid, tid, code);
    };
    if (!install_crash_hook(onCrash, client.get(), error)) return nullptr;
    client->hookAttached_ = true;
    if (!client->send_crash_info(info, error)) return nullptr;  // the destructor releases what was made
    return client;
}

CrashHandlerClient::~CrashHandlerClient()
{
    keepalive_ = KeepaliveGuard();  // stops and joins the thread
    if (renewal_.joinable()) {
        renewalStop_ = true;
        ::sem_post(&renewWanted_);
        renewal_.join();
    }
    // The hook goes before the connection: a crash on another thread meanwhile finds neither.
    if (hookAttached_) remove_crash_hook();
    if (renewalMade_) ::sem_destroy(&renewWanted_);
    connection_.reset();
}

void CrashHandlerClient::renewal_thread()
{
    set_thread_name("Crash Handler Renewal");
    renewalThreadId_ = pid_t(::syscall(SYS_gettid));
    for (;;) {
        if (::sem_wait(&renewWanted_) != 0) continue;  // EINTR
        if (renewalStop_.load()) break;
        // The server is started before anything is logged: the crashed thread may hold the log's locks.
        std::string said;
        const RenewResult renewed = renew_server(renewFor_.load(), said);
        if (renewed == RenewResult::Current || renewed == RenewResult::NotWanted) continue;
        // Written as the crash path writes: the crashed thread may hold the log's and standard
        // error's locks, and these lines are what tells that the crash is being reported.
        const int reason = renewReason_.load();
        char scratch[32];
        constexpr std::string_view where = "src/crash_client/crash_client renewal_thread()";
        (CrashLogLine(where, "warning") << "Crash reporting has stopped: the crash handler server is gone ("
                                         << (reason != 0 ? error_description(reason, scratch) : "it closed the connection")
                                         << "); a new one is started")
            .write();
        if (renewed == RenewResult::Renewed) {
            (CrashLogLine(where, "info") << "Crash reporting is back: " << said).write();
        } else {
            (CrashLogLine(where, "warning") << "A new crash handler server could not be started (" << said << ")")
                .write();
        }
    }
}

void CrashHandlerClient::ask_renewal(unsigned generation, int reason)
{
    if (!renewalMade_ || pid_t(::syscall(SYS_gettid)) == renewalThreadId_.load()) return;
    crashedThread_ = pid_t(::syscall(SYS_gettid));
    renewFor_ = generation;
    renewReason_ = reason;
    ::sem_post(&renewWanted_);
}

RenewResult CrashHandlerClient::renew_server(unsigned failedGeneration, std::string& said)
{
    std::unique_lock renewing(renewMutex_, std::defer_lock);
    while (!renewing.try_lock()) {
        // A renewer that crashed meanwhile (the keep-alive thread) never lets go: the crash
        // path's renewal goes on without it.
        const pid_t holder = renewHolder_.load();
        if (holder != 0 && holder == crashedThread_.load()) break;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    renewHolder_ = pid_t(::syscall(SYS_gettid));
    const RenewResult renewed = renew_server_now(failedGeneration, said);
    renewHolder_ = 0;
    return renewed;
}

void CrashHandlerClient::reap_ended_server()
{
    std::unique_lock renewing(renewMutex_, std::try_to_lock);
    if (!renewing.owns_lock()) return;
    const pid_t pid = serverPid_.load();
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) serverPid_ = 0;
}

RenewResult CrashHandlerClient::renew_server_now(unsigned failedGeneration, std::string& said)
{
    if (answered_.load()) return RenewResult::NotWanted;
    if (connection_->generation() != failedGeneration) return RenewResult::Current;
    // The one that went is reaped (one that still runs, frozen, is killed): no zombie stays.
    if (const pid_t old = serverPid_.exchange(0); old > 0) {
        std::string ignored;
        end_crash_server(old, kServerEndLimit, ignored);
    }
    std::optional<std::string> socketName = new_socket_name(said);
    if (!socketName) return RenewResult::Failed;
    pid_t pid = 0;
    if (!spawn_crash_server(server_->program, *socketName, server_->applicationName, said, &pid))
        return RenewResult::Failed;
    const int fd = connect_to_started_server(*socketName, pid, said);
    if (fd < 0 || !connection_->replace(fd)) {
        if (fd >= 0) said = "the new connection could not take the old one's place";
        Platform::reap_when_ended(pid);  // it ends itself: nobody keeps it alive
        return RenewResult::Failed;
    }
    serverPid_ = pid;
    CrashInfo info;
    {
        std::lock_guard lock(infoMutex_);
        info = info_;
    }
    const std::string json = crash_info_to_json(info);
    if (!connection_->send(CLIENT_INFO_KIND + USER_KIND_OFFSET, json.data(), uint32_t(json.size()))) {
        said = "the crash information could not be sent to the new server: " + Platform::system_error_message(errno);
        return RenewResult::Failed;
    }
    said = "a new crash handler server (process " + std::to_string(pid) + ") has the crash information";
    return RenewResult::Renewed;
}

bool CrashHandlerClient::new_server_came(unsigned generation) const
{
    if (!server_) return false;
    for (int waited = 0; waited < int(kNewServerWait.count()) * 50; ++waited) {
        if (connection_->generation() != generation) return true;
        timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return connection_->generation() != generation;
}

bool CrashHandlerClient::send_crash_info(const CrashInfo& info, std::string& error)
{
    {
        std::lock_guard lock(infoMutex_);
        info_ = info;
    }
    const std::string json = crash_info_to_json(info);
    if (connection_->send(CLIENT_INFO_KIND + USER_KIND_OFFSET, json.data(), uint32_t(json.size()))) return true;
    error = Platform::system_error_message(errno);
    return false;
}

namespace {

enum class ReadEnd { Complete, Closed, Failed, TimedOut };

// Reads `size` bytes before `deadline`; the bytes read go to `got`, the error number of a
// failed read to `error`. Signal-safe: poll and recv only.
ReadEnd read_before(int fd, unsigned char* into, size_t size, std::chrono::steady_clock::time_point deadline,
                    size_t& got, int& error)
{
    got = 0;
    while (got < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ReadEnd::TimedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            error = errno;
            return ReadEnd::Failed;
        }
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return ReadEnd::Failed;
        }
        if (n == 0) return ReadEnd::Closed;
        got += size_t(n);
    }
    return ReadEnd::Complete;
}

uint32_t get_u32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The crash path's own line when the dump did not come about, naming the crash's signal: in the
// log and on standard error.
CrashLogLine unsaved_crash_line(uint64_t record)
{
    CrashLogLine line("src/crash_client/crash_client on_crash()");
    line << "The crash of this program (" << crash_signal_of(record) << ") could not be saved (no dump, no report): ";
    return line;
}

}  // namespace

bool CrashHandlerClient::on_crash(uint64_t exceptionPointers, uint32_t processId, uint32_t threadId,
                                  uint32_t exceptionCode)
{
    // The lines that led up to the crash go to the log's file before the crash path's own.
    write_log_at_crash();
    write_abort_report(exceptionPointers, "src/crash_client/crash_client on_crash()");
    struct Requesting {
        std::atomic<bool>& flag;
        ~Requesting() { flag = false; }
    } requesting{requesting_};
    requesting_ = true;
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    unsigned char body[kDumpRequestSize];
    put_u32(body, uint32_t(exceptionPointers));
    put_u32(body + 4, uint32_t(exceptionPointers >> 32));
    put_u32(body + 8, processId);
    put_u32(body + 12, threadId);
    put_u32(body + 16, exceptionCode);
    char scratch[32];
    const int fd = connection_->socket();
    unsigned char header[8];
    size_t got = 0;
    int error = 0;
    // A server that went while the station stood still (its keep-alive found it gone, or does
    // now) is replaced by the keep-alive thread: the request goes to the new one, once.
    for (int attempt = 0;; ++attempt) {
        const unsigned generation = connection_->generation();
        // From before the request: the server counts the same wait from when it read it.
        const auto deadline = std::chrono::steady_clock::now() + kCrashAckLimit;
        if (!connection_->send(DUMP_REQUEST_KIND, body, sizeof body)) {
            const int sendError = errno;
            if (attempt == 0) ask_renewal(generation, sendError);
            if (attempt == 0 && new_server_came(generation)) continue;
            (unsaved_crash_line(exceptionPointers) << "the dump request could not be sent to the crash handler server: "
                                  << error_description(sendError, scratch))
                .write();
            return false;
        }
        switch (read_before(fd, header, sizeof header, deadline, got, error)) {
            case ReadEnd::Complete: answered_ = true; break;
            case ReadEnd::Closed:
                if (attempt == 0) ask_renewal(generation, 0);
                if (attempt == 0 && new_server_came(generation)) continue;
                (unsaved_crash_line(exceptionPointers) << "the crash handler server closed the connection without an answer").write();
                return false;
            case ReadEnd::Failed:
                if (attempt == 0 && error == ECONNRESET) ask_renewal(generation, error);
                if (attempt == 0 && error == ECONNRESET && new_server_came(generation)) continue;
                (unsaved_crash_line(exceptionPointers) << "the crash handler server's answer could not be read: "
                                      << error_description(error, scratch))
                    .write();
                return false;
            case ReadEnd::TimedOut: {
                // The server writes the dump first and answers only once its box is closed: say
                // what is on disk.
                char dump[4400];
                if (find_dump_since(long(began.tv_sec), dump, sizeof dump)) {
                    (CrashLogLine("src/crash_client/crash_client on_crash()")
                     << "The crash handler server gave no answer within "
                     << static_cast<unsigned long>(kCrashAckLimit.count())
                     << " s; the dump of this crash was written: " << std::string_view(dump))
                        .write();
                } else {
                    (unsaved_crash_line(exceptionPointers) << "the crash handler server gave no answer within "
                                          << static_cast<unsigned long>(kCrashAckLimit.count())
                                          << " s, and no dump of this crash is in " << std::string_view(g_crashFolder))
                        .write();
                }
                return false;
            }
        }
        break;
    }
    // An acknowledgement is known by its kind alone: the dump file is complete.
    const uint32_t kind = get_u32(header);
    if (kind == DUMP_ACK_KIND) return true;
    if (kind == DUMP_FAILED_KIND) {
        // The server's reason; a cut or missing one still counts as the failure it names.
        unsigned char reason[kMaxFailureReasonBytes];
        const size_t length = std::min<size_t>(get_u32(header + 4), sizeof reason);
        const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        read_before(fd, reason, length, soon, got, error);
        (unsaved_crash_line(exceptionPointers) << std::string_view(reinterpret_cast<const char*>(reason), got)).write();
        return false;
    }
    (unsaved_crash_line(exceptionPointers) << "received invalid response to crash (kind " << static_cast<unsigned long>(kind) << ")")
        .write();
    return false;
}

std::unique_ptr<CrashHandlerClient> start_crash_client(const CrashInfo& info, const std::string& serverPath,
                                                       pid_t* serverPid, std::string* failure)
{
    auto fail = [failure](const std::string& text) {
        write_stderr(text);
        if (failure) *failure = text;
        return nullptr;
    };
    std::string error;
    std::optional<std::string> socketName = new_socket_name(error);
    if (!socketName) return fail("Failed to create crash handler: " + error);
    CrashServerStart server{serverPath, info.application_name, 0};
    if (!spawn_crash_server(serverPath, *socketName, info.application_name, error, &server.pid))
        return fail("Failed to spawn crash handler: " + error);
    if (serverPid) *serverPid = server.pid;
    std::unique_ptr<CrashHandlerClient> client = CrashHandlerClient::create(info, *socketName, error, &server);
    if (!client) return fail("Failed to create crash handler: " + error);
    return client;
}

}  // namespace Mirn::CrashClient
