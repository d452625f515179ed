#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "utils/thread.h"

namespace Mirn::TestUtil {
namespace {

std::string create_root() {
    std::string templ = (std::filesystem::temp_directory_path() / "mirn_test_XXXXXX").string();
    char* made = mkdtemp(templ.data());
    if (!made) std::abort();
    return std::string(made) + "/";
}

}  // namespace

const std::string& test_root() {
    static const std::string root = create_root();
    return root;
}

std::string make_temp_dir(const char* name) {
    static std::atomic<int> counter{0};
    std::string dir = test_root() + name + "_" + std::to_string(counter++) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ensure_render_thread() {
    if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
}

bool wait_for(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::string vm_flags_of(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        if (line.find(':') > line.find(' ') && std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            const size_t first = line.find_first_not_of(' ', 8);
            return first == std::string::npos ? std::string() : line.substr(first);
        }
    }
    return {};
}

}  // namespace Mirn::TestUtil
