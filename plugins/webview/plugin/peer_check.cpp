#include "plugins/webview/plugin/peer_check.h"

#include <dirent.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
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
        if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %llu%n", &localAddress, &local,
                        &remoteAddress, &remote, &state, &inode, &skipped) < 6) {
            continue;
        }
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
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (wanted == target) {
            holds = true;
            break;
        }
    }
    closedir(dir);
    return holds;
}

bool connection_is_from(pid_t pid, uint16_t localPort, uint16_t peerPort) {
    const std::optional<uint64_t> inode = tcp_socket_inode(peerPort, localPort);
    return inode && process_holds_socket(pid, *inode);
}

}  // namespace Mirn::Webview
