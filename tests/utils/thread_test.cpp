/*
 * Checks the name and role that belong to each thread, and the NamedThread wrapper that starts a
 * thread with a name. The first name given to a thread stays, so the ThreadInfo tests work on
 * short-lived threads and leave the runner's own thread alone. The NamedThread tests hand over a
 * local struct by pointer and read it back after join.
 */
#include "utils/thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <system_error>

namespace Mirn {
namespace {

// Each call gives f a thread that nobody has named yet, and the join keeps one block from
// overlapping the next.
template <typename F>
void on_new_thread(F f) {
    std::thread t(f);
    t.join();
}

TEST(ThreadInfo, DefaultsAndNames) {
    on_new_thread([] {
        EXPECT_EQ(get_thread_role(), kThreadWorker);
        EXPECT_STREQ(get_thread_name(), "Name not set");
        set_thread_info("Mirn Render", kThreadRender);
        EXPECT_EQ(get_thread_role(), kThreadRender);
        EXPECT_STREQ(get_thread_name(), "Mirn Render");
        char os_name[32] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        EXPECT_STREQ(os_name, "Mirn Render");
    });
    on_new_thread([] {
        const std::string long_name(300, 'n');
        set_thread_name("%s", long_name.c_str());
        EXPECT_EQ(std::strlen(get_thread_name()), 255u);
        char os_name[32] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        EXPECT_EQ(std::string(os_name), std::string(15, 'n'));  // Linux keeps 15 bytes
    });
    on_new_thread([] {
        set_thread_name("A");
        set_thread_name("B");
        EXPECT_STREQ(get_thread_name(), "A");
        EXPECT_EQ(get_thread_role(), kThreadWorker);
    });
    on_new_thread([] {
        // "Ä" is two bytes: a 15-byte cut must not split it.
        set_thread_name("abcdefghijklmn\xc3\x84xyz");
        // The 14 letters fill bytes 1 to 14 and the two-byte character would take 15 and 16, so it
        // is dropped whole.
        char os_name[32] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        EXPECT_STREQ(os_name, "abcdefghijklmn");
    });
}

// A name set earlier counts as the first call: set_thread_info then ends the process, whereas a
// second set_thread_name is just ignored.
TEST(ThreadInfo, SecondSetThreadInfoIsFatal) {
    EXPECT_EXIT(
        {
            set_thread_name("A");
            set_thread_info("B", kThreadWorker);
        },
        testing::KilledBySignal(SIGTRAP), "set_thread_info called twice.");
}

TEST(NamedThread, RunsNamedAndJoins) {
    struct Data {
        std::string name;
        int role = -1;
    } data;
    NamedThread t;
    EXPECT_FALSE(t.running());
    t.start(
        [](void* p) {
            auto* d = static_cast<Data*>(p);
            d->name = get_thread_name();
            d->role = get_thread_role();
        },
        &data, "Texture download");
    // running() means not yet joined; the short function may well have returned by now.
    EXPECT_TRUE(t.running());
    t.join();
    EXPECT_FALSE(t.running());
    EXPECT_EQ(data.name, "Texture download");
    EXPECT_EQ(data.role, kThreadWorker);
}

TEST(NamedThread, SelfJoinRaisesDeadlock) {
    struct Data {
        NamedThread* self;
        bool raised = false;
    } data;
    NamedThread t;
    // Set before start, because the new thread reads it at once.
    data.self = &t;
    t.start(
        [](void* p) {
            auto* d = static_cast<Data*>(p);
            try {
                d->self->join();
            } catch (const std::system_error& e) {
                d->raised = e.code() == std::errc::resource_deadlock_would_occur;
            }
        },
        &data, "self join");
    // The failed self-join leaves the thread joinable, so this join still works.
    t.join();
    EXPECT_TRUE(data.raised);
}

}  // namespace
}  // namespace Mirn
