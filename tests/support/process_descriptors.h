#pragma once
// What the tests read of processes from /proc: the processes below one (and those of a name),
// whether one has ended (its main thread, its last thread), its threads (and the CPU time one has
// used) and its children that ended unreaped, the descriptors a process holds without
// close-on-exec (what a program it started would inherit), and the descriptors a stub program
// listed for itself with `ls -l /proc/self/fd`. Header only; any thread.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace Mirn::TestUtil {

// Every process now, as `visit(pid, state, parent)` with the state letter of /proc/<pid>/stat.
template <typename Visit>
void for_each_process(Visit&& visit) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = read_text(entry.path() / "stat");
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        visit(static_cast<pid_t>(std::stoi(name)), state, parent);
    }
}

// The processes whose parent is `pid`, and theirs (zombies left out).
inline std::set<pid_t> descendants_of(pid_t pid) {
    std::set<pid_t> out;
    for (bool grew = true; grew;) {
        grew = false;
        for_each_process([&](pid_t child, char state, pid_t parent) {
            if (state != 'Z' && (parent == pid || out.count(parent) != 0) && out.insert(child).second) grew = true;
        });
    }
    return out;
}

// The process's threads now; 0 when it is gone.
inline int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

// True once the program has ended itself: its main thread gone or a zombie, whether it returned
// from main or an exit took the process down. What follows is the kernel's teardown of its
// other threads, which process_ended waits for.
inline bool main_thread_ended(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: the state follows the last ')'.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// True once the process has ended: gone, or a zombie its parent has not reaped yet whose threads
// have all gone. A killed process's main thread turns zombie at once, but the process ends only
// once its last thread has torn down its memory and closed its files (its sockets too: its peers
// see the end only then); on a saturated machine that can take seconds when that thread runs at a
// low priority (Mesa's shader cache thread runs at nice 19), and its children come to the test's
// subreaper only then.
inline bool process_ended(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    if (!main_thread_ended(pid)) return false;
    const std::string stat = read_text(dir + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    // A zombie main thread: the others may still be ending.
    std::error_code ec;
    int threads = 0;
    for (std::filesystem::directory_iterator it(dir + "/task", ec), end; !ec && it != end; it.increment(ec)) ++threads;
    return threads <= 1;
}

// User plus system CPU seconds in a /proc stat line. The command name may hold spaces: the fields
// are counted after its closing parenthesis.
inline double cpu_seconds_of_stat(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's threads, each its id and name (the kernel keeps a name's first 15 bytes); a thread
// that ends while it is read comes with an empty name.
inline std::vector<std::pair<pid_t, std::string>> process_threads(pid_t pid) {
    std::vector<std::pair<pid_t, std::string>> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        std::string comm = read_text(it->path().string() + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        out.emplace_back(std::stoi(it->path().filename().string()), std::move(comm));
    }
    return out;
}

// The id of the process's thread named `name`; -1 when there is none.
inline pid_t thread_named(pid_t pid, const std::string& name) {
    for (const auto& [thread, comm] : process_threads(pid)) {
        if (!comm.empty() && comm == name.substr(0, 15)) return thread;
    }
    return -1;
}

// User plus system CPU seconds the process has used so far; -1 when it cannot be read.
inline double process_cpu_seconds(pid_t pid) {
    return cpu_seconds_of_stat(read_text("/proc/" + std::to_string(pid) + "/stat"));
}

// The same for the process's thread named `name`; -1 when there is none.
inline double thread_cpu_seconds(pid_t pid, const std::string& name) {
    const pid_t thread = thread_named(pid, name);
    if (thread < 0) return -1.0;
    return cpu_seconds_of_stat(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat"));
}

// The children of `pid` that ended and that it has not reaped (zombies).
inline std::set<pid_t> zombie_children_of(pid_t pid) {
    std::set<pid_t> out;
    for_each_process([&](pid_t child, char state, pid_t parent) {
        if (state == 'Z' && parent == pid) out.insert(child);
    });
    return out;
}

// The processes below `pid` named `name` (the first 15 bytes of it: what /proc keeps).
inline std::vector<pid_t> descendants_named(pid_t pid, const std::string& name) {
    std::vector<pid_t> out;
    for (const pid_t p : descendants_of(pid)) {
        std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
        std::string text;
        std::getline(comm, text);
        if (text == name.substr(0, 15)) out.push_back(p);
    }
    return out;
}

// The process's descriptors from 3 up without close-on-exec, as "N -> what it is"; only its
// sockets when `socketsOnly`.
inline std::vector<std::string> inheritable_descriptors(pid_t pid, bool socketsOnly = false) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string folder = "/proc/" + std::to_string(pid);
    for (const auto& fd : std::filesystem::directory_iterator(folder + "/fdinfo", ec)) {
        const std::string n = fd.path().filename();
        const std::string target = std::filesystem::read_symlink(folder + "/fd/" + n, ec).string();
        if (std::stoi(n) < 3 || (socketsOnly && target.rfind("socket:", 0) != 0)) continue;
        std::ifstream info(fd.path());
        std::string key, flags;
        while (info >> key && key != "flags:") {
        }
        info >> flags;  // octal
        if (!flags.empty() && (std::stoul(flags, nullptr, 8) & 02000000) == 0) out.push_back(n + " -> " + target);
    }
    return out;
}

// The descriptors that `ls -l /proc/self/fd` wrote into `file`, other than the standard streams
// and the listing's own folder, as "N -> what it is".
inline std::vector<std::string> extra_descriptors_listed(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t space = line.rfind(' ', arrow - 1);
        const std::string fd = line.substr(space + 1, arrow - space - 1), target = line.substr(arrow + 4);
        const bool listing = target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.substr(target.size() - 3) == "/fd";
        if (fd != "0" && fd != "1" && fd != "2" && !listing) out.push_back(fd + " -> " + target);
    }
    return out;
}

}  // namespace Mirn::TestUtil
