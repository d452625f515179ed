/*
 * Ties an accepted TCP connection to a process by reading the kernel's tables under /proc. Both
 * connection checks first find the inode of the peer's socket, then look for it among descriptor
 * links: one in a single process, the other in a process and its descendants. What cannot be
 * opened or read counts as no match, and an answer holds only for the moment of reading.
 */
#include "plugins/webview/plugin/peer_check.h"

#include <dirent.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Mirn::Webview {

std::optional<uint64_t> tcp_socket_inode(uint16_t port, uint16_t remotePort) {
    FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr) return std::nullopt;
    char line[512];
    std::optional<uint64_t> found;
    std::fgets(line, sizeof line, table);  // the column titles
    while (!found && std::fgets(line, sizeof line, table) != nullptr) {
        // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode"
        unsigned localAddress = 0, local = 0, remoteAddress = 0, remote = 0, state = 0;
        unsigned long long inode = 0;
        int skipped = 0;
        // The ports are hexadecimal: 1F90 in a row is port 8080. %n does not count as a
        // conversion, so a result of 6 means the row was read as far as the inode.
        if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %llu%n", &localAddress, &local,
                        &remoteAddress, &remote, &state, &inode, &skipped) < 6) {
            continue;
        }
        // Inode 0 marks a row that no descriptor can link to, such as a connection in TIME_WAIT.
        if (local == port && remote == remotePort && inode != 0) found = inode;
    }
    std::fclose(table);
    return found;
}

bool process_holds_socket(pid_t pid, uint64_t inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool holds = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // The wanted text has at most 8 + 20 + 1 = 29 characters, so a longer link target cut off
        // at 63 bytes still compares unequal.
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        // readlink does not terminate what it writes.
        target[n] = '\0';
        if (wanted == target) {
            holds = true;
            break;
        }
    }
    closedir(dir);
    return holds;
}

namespace {

// The parent of a process, from /proc/<pid>/stat (the field after the state); 0 when unknown.
pid_t parent_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return 0;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');  // the name may hold blanks and parentheses
    int parent = 0;
    // For "42 (a) b) S 7" the text after the last ')' is " S 7": the state S is skipped and 7 is
    // the parent.
    if (close == nullptr || std::sscanf(close + 1, " %*c %d", &parent) != 1) return 0;
    return static_cast<pid_t>(parent);
}

// Whether `pid` is `root` or one of its descendants.
bool in_tree_of(pid_t pid, pid_t root) {
    // Climbs from parent to parent until it meets the root, pid 1 or the 0 of an unknown parent.
    // The depth limit ends the climb whatever the successive readings give.
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == root) return true;
        pid = parent_of(pid);
    }
    return false;
}

}  // namespace

bool connection_is_from_process_tree(pid_t pid, uint16_t localPort, uint16_t peerPort) {
    // The ports are swapped because the row is the client's: with localPort 9000 and peerPort
    // 50000 it has 50000 as its local port and 9000 as its remote one.
    const std::optional<uint64_t> inode = tcp_socket_inode(peerPort, localPort);
    if (!inode || pid <= 0) return false;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        char* end = nullptr;
        const long candidate = std::strtol(entry->d_name, &end, 10);
        // Only names that are a positive number to their last character are processes; "self" and
        // "." are passed over.
        if (end == entry->d_name || *end != '\0' || candidate <= 0) continue;
        // The cheap test first: only processes of the child's tree have their descriptors read.
        found = in_tree_of(static_cast<pid_t>(candidate), pid) && process_holds_socket(static_cast<pid_t>(candidate), *inode);
    }
    closedir(proc);
    return found;
}

bool connection_is_from(pid_t pid, uint16_t localPort, uint16_t peerPort) {
    const std::optional<uint64_t> inode = tcp_socket_inode(peerPort, localPort);
    return inode && process_holds_socket(pid, *inode);
}

}  // namespace Mirn::Webview
