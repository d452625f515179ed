// What a stand-still's catch-up leaves in the allocator is given back to the system: a child of
// the test frees 63 of each 64 blocks of 64 MB it allocated on a thread of its own (an arena of
// that thread's, where free() returns none of the holes), is stopped for 3 s and continued, and
// its resident memory falls by most of the freed part within a minute. The same holds for holes
// that the catch-up leaves only after the first give-back, 5 s after the stand-still.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child_of_test.h"
#include "support/test_support.h"
#include "utils/memory_give_back.h"
#include "utils/own_stall.h"

namespace Mirn {
namespace {

constexpr size_t kBlock = 4096, kBlocks = 16384;  // 64 MiB

int64_t resident_bytes_of(pid_t pid) {
    const std::string statm = TestUtil::read_text("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0, resident = 0;
    if (std::sscanf(statm.c_str(), "%lld %lld", &size, &resident) != 2) return -1;
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// Frees 63 of each 64 blocks it allocated, on a thread of its own.
void leave_holes() {
    std::thread([] {
        std::vector<void*> blocks;
        for (size_t i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::malloc(kBlock));
            std::memset(blocks.back(), 1, kBlock);
        }
        for (size_t i = 0; i < kBlocks; ++i) {
            if (i % 64 != 0) std::free(blocks[i]);
        }
    }).join();
}

TEST(MemoryGiveBack, WhatAThreadFreedIsGivenBack) {
    leave_holes();
    const int64_t before = resident_bytes();
    const int64_t given = give_back_free_memory();
    EXPECT_GT(given, 0) << before;
    EXPECT_LT(resident_bytes(), before);
}

// When the child leaves its holes: before its stand-still, or 15 s after it (past the first
// give-back) once the test writes to it.
enum class Holes { BeforeTheStandStill, AfterTheFirstGiveBack };

class MemoryGiveBackAfterAStandStill : public ::testing::TestWithParam<Holes> {};

TEST_P(MemoryGiveBackAfterAStandStill, TheCatchUpsFreedMemoryIsGivenBackWithinAMinute) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const bool late = GetParam() == Holes::AfterTheFirstGiveBack;
    const TestUtil::DieWithParent dieWithParent;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dieWithParent.apply();
        close(ready[0]);
        close(go[1]);
        own_stall_watch_start();
        char byte = 'r';
        if (!late) leave_holes();
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        if (late) {
            if (read(go[0], &byte, 1) != 1) _exit(1);
            leave_holes();
            if (write(ready[1], &byte, 1) != 1) _exit(1);
        }
        for (;;) pause();
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    int64_t held = resident_bytes_of(child);
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(child, SIGCONT), 0);
    if (late) {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        held = resident_bytes_of(child);
    }
    ASSERT_GT(held, 60'000'000) << "the holes are resident";
    EXPECT_TRUE(TestUtil::wait_for([&] { return resident_bytes_of(child) < held - 40'000'000; }, 90))
        << held << " -> " << resident_bytes_of(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(go[1]);
}

INSTANTIATE_TEST_SUITE_P(Holes, MemoryGiveBackAfterAStandStill,
                         ::testing::Values(Holes::BeforeTheStandStill, Holes::AfterTheFirstGiveBack),
                         [](const ::testing::TestParamInfo<Holes>& info) {
                             return info.param == Holes::BeforeTheStandStill ? "BeforeTheStandStill"
                                                                             : "AfterTheFirstGiveBack";
                         });

}  // namespace
}  // namespace Mirn
