// A stand-in for the vehicle computer, started by tests as a child process: it connects to
// <host>:<port> (127.0.0.1 unless given), reads EcuCommand frames (u32 little-endian length + JSON) and answers each with
// a VehicleResponseMessage echoing "ack_time" and "ack_time_mac". Every command is appended to the
// log file as "<CLOCK_MONOTONIC ns> <json>" (one line each), so a test can check rates and values.
// Lines on standard input switch its behaviour while it runs:
//   delay <ms>   answer each command that much later     corrupt  echo a wrong check value
//   honest       echo correctly again                     silent   stop answering (read on)
//   answer       answer again after silent                every <n> answer only every n-th command read
//   big          send one 16385-byte frame               empty    send one empty frame
//   user         answers carry vehicle user data          quit     disconnect and end
//   report <ms>  answer only every <ms>, echoing the newest command read (a computer that
//                reports at its own rate); report 0 answers each command again
//   slow <ms>    read one command per <ms> (a slow reader; the rest waits in its kernel);
//                slow 0 reads everything again
//   punctual     run at real-time priority where the system allows it (a computer of its own,
//                which the load of this machine does not make late); logs "punctual" or
//                "not punctual"
//   reconnect <ms>  when the link closes the connection, or no command came for <ms> (a link
//                cut off: its end may be gone without a word), connect again (logs "closed",
//                then "connected"); reconnect 0 ends with the connection, as at the start
//   redial       close the connection and connect again (logs "closed", then "connected")
// Usage: fake_vehicle_computer <port> <log file> [<host>]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send_frame(int fd, const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 24)};
    return write_all(fd, prefix, 4) && write_all(fd, body.data(), body.size());
}

struct Pending {
    int64_t dueNs;
    std::string body;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int port = std::atoi(argv[1]);
    FILE* log = std::fopen(argv[2], "a");
    if (log == nullptr) return 2;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (argc > 3 && ::inet_pton(AF_INET, argv[3], &addr.sin_addr) != 1) return 2;
    // A new connection, tried for 5 s; -1 when there is none.
    const auto connect_to_link = [&] {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                int one = 1;
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::fprintf(log, "%lld connected\n", static_cast<long long>(now_ns()));
                std::fflush(log);
                return s;
            }
            ::close(s);
            usleep(10000);
        }
        return -1;
    };
    int fd = connect_to_link();
    if (fd < 0) return 3;

    int delayMs = 0, reportMs = 0, slowMs = 0, everyN = 0, reconnectMs = 0;
    int64_t nextReportNs = 0, nextReadNs = 0, lastCommandNs = now_ns();
    uint64_t readCount = 0;
    std::string newestAnswer;  // what the next report echoes
    bool corrupt = false, silent = false, user = false;
    std::vector<uint8_t> in;
    std::string control;
    std::deque<Pending> pending;
    // A new connection starts clean: what was read in part or due for the old one is no more.
    const auto reconnect = [&] {
        ::close(fd);
        in.clear();
        pending.clear();
        newestAnswer.clear();
        fd = connect_to_link();
        if (fd < 0) std::exit(3);
        lastCommandNs = now_ns();
    };
    for (;;) {
        if (reconnectMs > 0 && now_ns() - lastCommandNs > int64_t{reconnectMs} * 1000000) {
            std::fprintf(log, "%lld closed\n", static_cast<long long>(now_ns()));
            std::fflush(log);
            reconnect();
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
        int64_t wakeNs = now_ns() + 50000000;
        if (!pending.empty()) wakeNs = std::min(wakeNs, pending.front().dueNs);
        if (reportMs > 0) wakeNs = std::min(wakeNs, nextReportNs);
        if (reconnectMs > 0) wakeNs = std::min(wakeNs, lastCommandNs + int64_t{reconnectMs} * 1000000 + 1);
        // A slow reader looks at its socket only when its next read is due.
        const bool readNow = slowMs == 0 || now_ns() >= nextReadNs;
        if (!readNow) {
            fds[0].fd = -1;
            wakeNs = std::min(wakeNs, nextReadNs);
        }
        ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, (wakeNs - now_ns() + 999999) / 1000000)));
        if (reportMs > 0 && now_ns() >= nextReportNs) {
            nextReportNs = now_ns() + int64_t{reportMs} * 1000000;
            if (!newestAnswer.empty() && !send_frame(fd, newestAnswer)) return 0;
            newestAnswer.clear();
        }
        while (!pending.empty() && pending.front().dueNs <= now_ns()) {
            if (!send_frame(fd, pending.front().body)) return 0;
            pending.pop_front();
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            bool redial = false;
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) return 0;  // the test ended
            control.append(buf, static_cast<size_t>(n));
            for (size_t eol; (eol = control.find('\n')) != std::string::npos; control.erase(0, eol + 1)) {
                const std::string line = control.substr(0, eol);
                if (line.rfind("delay ", 0) == 0) delayMs = std::atoi(line.c_str() + 6);
                else if (line.rfind("report ", 0) == 0) reportMs = std::atoi(line.c_str() + 7);
                else if (line.rfind("slow ", 0) == 0) slowMs = std::atoi(line.c_str() + 5);
                else if (line == "corrupt") corrupt = true;
                else if (line == "honest") corrupt = false;
                else if (line == "silent") silent = true;
                else if (line == "answer") silent = false;
                else if (line.rfind("every ", 0) == 0) everyN = std::atoi(line.c_str() + 6);
                else if (line.rfind("reconnect ", 0) == 0) reconnectMs = std::atoi(line.c_str() + 10);
                else if (line == "user") user = true;
                else if (line == "big") send_frame(fd, std::string(16385, ' '));
                else if (line == "empty") send_frame(fd, std::string());
                else if (line == "quit") return 0;
                else if (line == "redial") redial = true;
                else if (line == "punctual") {
                    sched_param realtime{};
                    realtime.sched_priority = 10;
                    const bool ok = sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
                    std::fprintf(log, "%lld %s\n", static_cast<long long>(now_ns()), ok ? "punctual" : "not punctual");
                    std::fflush(log);
                }
            }
            if (redial) {
                std::fprintf(log, "%lld closed\n", static_cast<long long>(now_ns()));
                std::fflush(log);
                reconnect();
                continue;  // the poll's results were those of the old connection
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[65536];
            // A slow reader takes one frame: its length, then its body.
            size_t want = sizeof buf;
            if (slowMs > 0) {
                const uint32_t len = in.size() >= 4 ? (uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
                                                       uint32_t{in[3]} << 24)
                                                    : 0;
                want = in.size() < 4 ? 4 - in.size() : std::min(sizeof buf, 4 + size_t{len} - in.size());
            }
            const ssize_t n = ::recv(fd, buf, want, 0);
            if (n <= 0) {
                std::fprintf(log, "%lld closed\n", static_cast<long long>(now_ns()));
                std::fflush(log);
                if (reconnectMs == 0) return 0;
                reconnect();
                continue;
            }
            in.insert(in.end(), buf, buf + n);
            while (in.size() >= 4) {
                const uint32_t len = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
                if (in.size() < 4 + size_t{len}) break;
                const std::string body(in.begin() + 4, in.begin() + 4 + len);
                in.erase(in.begin(), in.begin() + 4 + len);
                std::fprintf(log, "%lld %s\n", static_cast<long long>(now_ns()), body.c_str());
                std::fflush(log);
                if (slowMs > 0) nextReadNs = now_ns() + int64_t{slowMs} * 1000000;
                lastCommandNs = now_ns();
                ++readCount;
                if (silent || (everyN > 0 && readCount % static_cast<uint64_t>(everyN) != 0)) continue;
                const nlohmann::json command = nlohmann::json::parse(body, nullptr, false);
                if (command.is_discarded()) continue;
                nlohmann::json answer = {{"ack_time", command["ack_time"]},
                                         {"ack_time_mac", command["ack_time_mac"].get<uint32_t>() ^ (corrupt ? 1u : 0u)},
                                         {"vehicle_user_data", nullptr}};
                if (user) answer["vehicle_user_data"] = {{"pos", {{"lat", 59.5}, {"lon", 18.25}}}, {"user_data", {{"speed", 3}}}};
                if (reportMs > 0) newestAnswer = answer.dump();
                else pending.push_back({now_ns() + int64_t{delayMs} * 1000000, answer.dump()});
            }
        }
    }
}
