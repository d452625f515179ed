/*
 * Checks a ring buffer of plain values, in which `count` of `capacity` slots are in use and
 * `start` marks where the oldest lies. Pushing into a full ring drops the value at the opposite
 * end, and the readers work in order of age wherever the values lie in memory. The tests give the
 * memory back with an explicit free(). The mean, median, minimum and maximum come from separate
 * functions, and the last test breaks the preconditions one by one in child processes.
 */
#include "utils/pod_ringbuf.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "utils/pod_ringbuf_ops.h"

namespace {

// Reads through for_each, so comparisons see the values from oldest to newest and not in slot
// order.
std::vector<int32_t> contents(const PodRingbuf<int32_t>& r) {
    std::vector<int32_t> out;
    r.for_each([&](int32_t v) { out.push_back(v); });
    return out;
}

TEST(PodRingbuf, PushBackWrapsAndOverwritesOldest) {
    PodRingbuf<int32_t> r(3);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.capacity, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.data[i], 0);  // zeroed
    // Three values fill the ring, and the 4 pushes out the 1. The sum must cover only what is
    // left: 2 + 3 + 4 = 9.
    for (int32_t v : {1, 2, 3, 4}) r.push_back(v);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(r.sum(), 9);
    r.push_back(5);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(r.sum(), 12);
    EXPECT_EQ(r.first(), 3);
    EXPECT_EQ(r.last(), 5);
    // at() counts from the oldest and at_newest() from the newest, both from 0. With 3, 4, 5 in
    // the ring, at_newest(2) is the same element as at(0).
    EXPECT_EQ(r.at(1), 4);
    EXPECT_EQ(r.at_newest(0), 5);
    EXPECT_EQ(r.at_newest(2), 3);
    EXPECT_TRUE(r.full());

    r.push_front(1);  // full: the newest (5) goes
    EXPECT_EQ(contents(r), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(r.pop_front(), 1);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(r.pop_back(), 4);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{3}));
    // One value is left in three slots, so these pushes drop nothing. Each goes in front of the
    // last, which is why 2 is pushed before 1.
    r.push_front(2);
    r.push_front(1);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{1, 2, 3}));

    r.fill(1);
    EXPECT_EQ(contents(r), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.start, 0);
    // free() also resets the fields, which leaves the ring like the default-constructed one tested
    // further down, on which free() is allowed.
    r.free();
    EXPECT_EQ(r.capacity, 0);
    EXPECT_EQ(r.data, nullptr);
}

TEST(PodRingbuf, WrapAroundManyTimes) {
    PodRingbuf<int32_t> r(4);
    for (int32_t i = 1; i <= 1003; ++i) {
        r.push_back(i);
        ASSERT_EQ(r.last(), i);
        // Up to the fourth push the oldest value is 1; after that it trails the newest by three,
        // so pushing 5 makes it 2.
        ASSERT_EQ(r.first(), i < 4 ? 1 : i - 3);
        ASSERT_EQ(r.count, i < 4 ? i : 4);
    }
    // copy_to writes `count` values, oldest first, so the target needs room for four. 1003 is not
    // a multiple of 4, so the copy is taken part-way through a lap of the ring.
    int32_t copy[4];
    r.copy_to(copy);
    EXPECT_EQ(copy[0], 1000);
    EXPECT_EQ(copy[3], 1003);
    r.free();
}

TEST(PodRingbuf, FullConstructionAndUnallocated) {
    // Giving a value as well as a capacity makes a ring that starts full, so the sum is 5 * 2.5 =
    // 12.5.
    PodRingbuf<float> r(5, 2.5f);
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.capacity, 5);
    EXPECT_EQ(r.start, 0);
    EXPECT_FLOAT_EQ(r.sum(), 12.5f);
    r.free();
    PodRingbuf<float> none;
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.capacity, 0);
    none.free();
    // Zero is an accepted capacity, while -1 stops the program in the death test below.
    Mirn::PodRingbuf<float> zeroCap(0);
    EXPECT_TRUE(zeroCap.empty());
    zeroCap.free();
}

TEST(PodRingbuf, MeanAndMedian) {
    struct Case {
        std::vector<double> values;
        int32_t capacity;
        double mean, median;
    };
    // An empty ring gives 0 for both results rather than dividing by zero. With an even count the
    // median is the mean of the two middle values: -1, 10, 0, 2 sorts to -1, 0, 2, 10 and gives (0
    // + 2) / 2 = 1. That row also leaves four of eight slots unused, and these must not be
    // counted.
    for (const Case& c : {Case{{}, 4, 0, 0}, Case{{1, 3, 2}, 3, 2, 2}, Case{{4, 1, 3, 2}, 4, 2.5, 2.5},
                          Case{{9, 9, 1, 3, 2}, 3, 2, 2} /* only 1, 3, 2 remain */, Case{{5}, 2, 5, 5},
                          Case{{-1, 10, 0, 2}, 8, 2.75, 1}}) {
        SCOPED_TRACE(c.values.size());
        PodRingbuf<double> r(c.capacity);
        for (double v : c.values) r.push_back(v);
        EXPECT_DOUBLE_EQ(pod_ringbuf_mean(r), c.mean);
        EXPECT_DOUBLE_EQ(pod_ringbuf_median(r), c.median);
        r.free();
    }
    PodRingbuf<int32_t> ints(4);
    for (int32_t v : {4, 1, 3, 2}) ints.push_back(v);
    // Integer division would make both results 2, from (2 + 3) / 2 and 10 / 4.
    EXPECT_DOUBLE_EQ(Mirn::pod_ringbuf_median(ints), 2.5);  // integers give a double
    EXPECT_DOUBLE_EQ(pod_ringbuf_mean(ints), 2.5);
    EXPECT_EQ(pod_ringbuf_min(ints), 1);
    EXPECT_EQ(pod_ringbuf_max(ints), 4);
    EXPECT_EQ(contents(ints), (std::vector<int32_t>{4, 1, 3, 2}));  // median left the order alone
    ints.free();
}

TEST(PodRingbufDeathTest, PreconditionsNameTheirLine) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    struct Case {
        const char* name;
        void (*run)();
        // A regular expression searched for in what the child process writes to stderr. The
        // numbers are spelled out in the table, so a change to an assertion's number needs the
        // same change here.
        const char* report;
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Indices are checked
    // against `count`, not `capacity`: at(1) stops the program when a ring of two holds one value.
    // The const and non-const forms of last() and at() report different numbers, so each has its
    // own row.
    const Case cases[] = {
        {"negative capacity", [] { PodRingbuf<int> r(-1); }, "Assertion failed: src/utils/pod_ringbuf, 43"},
        {"negative count", [] { PodRingbuf<int> r(-1, 0); }, "Assertion failed: src/utils/pod_ringbuf, 49"},
        {"init zero element size", [] { PodRingbuf<int> r; pod_ringbuf_init(&r, 3, 0, true); },
         "Assertion failed: src/utils/pod_ringbuf, 27"},
        {"init null", [] { pod_ringbuf_init(nullptr, 3, 4, true); }, "Assertion failed: src/utils/pod_ringbuf, 28"},
        {"free null", [] { pod_ringbuf_free(nullptr); }, "Assertion failed: src/utils/pod_ringbuf, 44"},
        {"pop_back empty", [] { PodRingbuf<int> r(2); r.pop_back(); }, "Assertion failed: src/utils/pod_ringbuf, 96"},
        {"pop_front empty", [] { PodRingbuf<int> r(2); r.pop_front(); }, "Assertion failed: src/utils/pod_ringbuf, 105"},
        {"first empty", [] { PodRingbuf<int> r(2); r.first(); }, "Assertion failed: src/utils/pod_ringbuf, 122"},
        {"last empty", [] { PodRingbuf<int> r(2); r.last(); }, "Assertion failed: src/utils/pod_ringbuf, 129"},
        {"const last empty", [] { const PodRingbuf<int> r(2); r.last(); }, "Assertion failed: src/utils/pod_ringbuf, 137"},
        {"at beyond count", [] { PodRingbuf<int> r(2); r.push_back(1); r.at(1); }, "Assertion failed: src/utils/pod_ringbuf, 161"},
        {"const at negative", [] { const PodRingbuf<int> r(2, 0); r.at(-1); }, "Assertion failed: src/utils/pod_ringbuf, 170"},
        {"at_newest beyond", [] { const PodRingbuf<int> r(2, 0); r.at_newest(2); }, "Assertion failed: src/utils/pod_ringbuf, 188"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EXIT runs the call in a child process, so the trap ends only the child and the
        // remaining rows still run.
        EXPECT_EXIT(c.run(), trap, c.report);
    }
}

}  // namespace
