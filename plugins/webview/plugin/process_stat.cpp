/*
 * Reads one number out of a process's stat line by stepping from blank to blank after the name,
 * without parsing the fields in between.
 */
#include "plugins/webview/plugin/process_stat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Mirn::Webview {

std::optional<unsigned long long> process_stat_number(pid_t pid, int field) {
    if (field < 3) return std::nullopt;
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (file == nullptr) return std::nullopt;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // "pid (name) state ...": field 3 (the state) follows the name's last ')' and a blank.
    const char* at = std::strrchr(text, ')');
    // Each step ends on the blank before the next field. For field 4 of "7 (x) S 1" the first step
    // reaches the blank before S, the second the one before 1.
    for (int f = 2; at != nullptr && f < field; ++f) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(at + 1, &end, 10);
    // A field that does not start with a number, such as the state letter, gives nothing.
    if (end == at + 1) return std::nullopt;
    return value;
}

}  // namespace Mirn::Webview
