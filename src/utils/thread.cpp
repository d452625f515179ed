#include "utils/thread.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <locale>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/signal_stack.h"
#include "utils/mirn_assert.h"

namespace {

struct ThreadRecord {
    char name[256] = "Name not set";
    bool name_set = false;
    int32_t role = Mirn::kThreadWorker;
};
thread_local ThreadRecord t_record;

}  // namespace

void set_thread_info(const char* name, int32_t role) {
    if (t_record.name_set) dump_core_and_abort("set_thread_info called twice.");
    t_record.role = role;
    Mirn::set_os_thread_name(name);
}

namespace Mirn {

void set_thread_name(const char* format, ...) {
    if (t_record.name_set) return;
    char buffer[8192] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    set_os_thread_name(buffer);
}

void set_os_thread_name(const char* name) {
    std::snprintf(t_record.name, sizeof t_record.name, "%s", name);
    Platform::set_os_thread_name(name);
    // Every thread of the program names itself first thing: it takes its alternate signal
    // stack here, so that its stack overflow still reaches the crash hook.
    Platform::ensure_signal_stack();
    t_record.name_set = true;
}

int32_t get_thread_role() { return t_record.role; }

const char* get_thread_name() { return t_record.name; }

void set_thread_priority_lowest() {
    // Linux has per-thread nice values; 19 is the lowest priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (thread_.joinable()) thread_.join();
}

void NamedThread::start(Callback callback, void* user_data, const char* name) {
    if (thread_.joinable()) thread_.join();
    // The body waits until this handle holds the thread, so a callback that reaches its own
    // handle (to join it, or to ask whether it runs) never sees it empty.
    auto started = std::make_shared<std::promise<void>>();
    std::shared_future<void> handle_ready = started->get_future().share();
    thread_ = std::thread([callback, user_data, handle_ready, owned_name = std::string(name)] {
        handle_ready.wait();
        set_thread_info(owned_name.c_str(), kThreadWorker);
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
        callback(user_data);
    });
    started->set_value();
}

void NamedThread::join() {
    if (thread_.joinable()) thread_.join();
}

void NamedThread::detach() {
    if (thread_.joinable()) thread_.detach();
}

}  // namespace Mirn
