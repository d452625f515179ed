/*
 * Checks a growable array of plain values made of `data`, `len` and `capacity`, for which all-zero
 * bytes mean empty. It is driven both through its members and through pod_vec_* functions that
 * know nothing of the type and take the element size in bytes. Growing makes room but leaves `len`
 * alone, so tests that call the grow functions set it themselves. Buffers are given back with
 * free(), and the last test breaks the preconditions in child processes.
 */
#include "utils/pod_vec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

TEST(PodVec, AllZeroIsEmpty) {
    PodVec<int32_t> v;
    // Filling with 0xAB first makes sure the zeros seen below come from the second memset and not
    // from how `v` was constructed. The casts to void* avoid compiler warnings about memset on a
    // class type.
    std::memset(static_cast<void*>(&v), 0xAB, sizeof v);
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    EXPECT_EQ(v.len, 0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_TRUE(v.empty());
    v.free();  // freeing an empty vector is fine
    Mirn::PodVec<int32_t> same;  // also reachable from the program's namespace
    EXPECT_EQ(same.len, 0);
}

TEST(PodVec, PushDoublesCapacity) {
    PodVec<int32_t> v{};
    struct Step {
        int32_t value, len, capacity;
    };
    // Capacity changes only when the vector is full: the third push takes it from 2 to 4, the
    // fourth fits, and the fifth takes it to 8.
    for (const Step& s : {Step{1, 1, 1}, Step{2, 2, 2}, Step{3, 3, 4}, Step{4, 4, 4}, Step{5, 5, 8}}) {
        SCOPED_TRACE(s.value);
        v.push(s.value);
        EXPECT_EQ(v.len, s.len);
        EXPECT_EQ(v.capacity, s.capacity);
    }
    for (int32_t i = 0; i < v.len; ++i) EXPECT_EQ(v.at(i), i + 1);
    EXPECT_EQ(v.back(), 5);
    int32_t sum = 0;
    for (int32_t x : v) sum += x;
    EXPECT_EQ(sum, 15);
    v.free();
    // After free() all three fields are zero again, the same state as a new empty vector.
    EXPECT_EQ(v.len, 0);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.data, nullptr);
}

TEST(PodVec, PushOfOwnElementSurvivesGrowth) {
    PodVec<int64_t> v{};
    v.push(41);
    v.push(42);  // capacity 2, full
    v.push(v.at(0));  // grows: the argument must not be read from the freed buffer
    EXPECT_EQ(v.at(2), 41);
    v.free();
}

TEST(PodVec, GrowthSteps) {
    struct Case {
        const char* name;
        int32_t capacity, len, n, want;
    };
    // The new capacity is the larger of twice the old one and len + n. For "4673/3317 by 8457"
    // that is max(9346, 11774) = 11774, while for "doubling wins" it is max(20, 11) = 20.
    for (const Case& c : {Case{"empty by 1000", 0, 0, 1000, 1000}, Case{"full 1000 by 1000", 1000, 1000, 1000, 2000},
                          Case{"empty by 6", 0, 0, 6, 6}, Case{"6 by 2494", 6, 6, 2494, 2500},
                          Case{"4673/3317 by 8457", 4673, 3317, 8457, 11774}, Case{"4/2 by 30", 4, 2, 30, 32},
                          Case{"doubling wins", 10, 10, 1, 20}}) {
        SCOPED_TRACE(c.name);
        PodVec<int32_t> v{};
        // Growing an empty vector by n gives exactly n slots, since doubling zero never wins. The
        // guard is needed because growing by 0 fails an assertion.
        if (c.capacity > 0) pod_vec_grow(&v, c.capacity, sizeof(int32_t));
        ASSERT_EQ(v.capacity, c.capacity);
        // Setting `len` by hand gives the starting state without writing any elements. Their
        // values are unset, but nothing here reads them.
        v.len = c.len;
        pod_vec_grow(&v, c.n, sizeof(int32_t));
        EXPECT_EQ(v.capacity, c.want);
        EXPECT_EQ(v.len, c.len);
        v.free();
    }
}

TEST(PodVec, LargeGrowthThenPushes) {
    PodVec<int32_t> v{};
    pod_vec_grow(&v, 1000, sizeof(int32_t));
    EXPECT_EQ(v.capacity, 1000);
    // The grow call left `len` at 0, so it is raised here; otherwise the next call would work from
    // 0 + 1000 instead of 1000 + 1000.
    v.len = 1000;
    pod_vec_grow(&v, 1000, sizeof(int32_t));
    EXPECT_EQ(v.capacity, 2000);
    // 1000 slots are still spare, so these pushes must not change the capacity.
    v.push(1);
    v.push(2);
    v.push(3);
    EXPECT_EQ(v.len, 1003);
    EXPECT_EQ(v.capacity, 2000);
    v.free();
}

TEST(PodVec, GrowZeroedClearsOnlyTheNewSlots) {
    PodVec<uint8_t> v{};
    pod_vec_grow(&v, 8, 1);
    // All eight slots get 0xFF, also those beyond `len`, so that the cleared ones stand out
    // afterwards.
    std::memset(v.data, 0xFF, 8);
    v.len = 2;
    // Slots 2, 3 and 4 are cleared, that is n slots from `len`. The call grows although 2 + 3
    // would fit in 8, so checking for spare room is the caller's job. Slot 5 can keep its 0xFF
    // only because the old buffer is carried over beyond `len`.
    pod_vec_grow_zeroed(&v, 3, 1);  // capacity stays 8 -> grows to 16
    EXPECT_EQ(v.capacity, 16);
    EXPECT_EQ(v.data[0], 0xFF);
    EXPECT_EQ(v.data[1], 0xFF);
    EXPECT_EQ(v.data[2], 0);
    EXPECT_EQ(v.data[3], 0);
    EXPECT_EQ(v.data[4], 0);
    EXPECT_EQ(v.data[5], 0xFF);  // beyond len + n: untouched
    v.free();
}

TEST(PodVec, ShrinkResizeEnsureCapacity) {
    PodVec<int32_t> v{};
    for (int32_t i = 0; i < 5; ++i) v.push(i);
    v.shrink_by(2);
    EXPECT_EQ(v.len, 3);
    EXPECT_EQ(v.capacity, 8);
    // Shrinking by more than the length stops at 0 instead of going negative.
    v.shrink_by(10);
    EXPECT_EQ(v.len, 0);
    v.resize(6);
    EXPECT_EQ(v.len, 6);
    EXPECT_EQ(v.capacity, 8);
    v.resize(20);  // grows by 14 from len 6: max(16, 20)
    EXPECT_EQ(v.len, 20);
    EXPECT_EQ(v.capacity, 20);
    v.resize(3);
    EXPECT_EQ(v.capacity, 20);  // never shrinks the buffer

    PodVec<int32_t> w{};
    w.push(7);
    // From capacity 1 this takes the larger of 2 and 10. A request below the current capacity,
    // like the 4 that follows, changes nothing.
    w.ensure_capacity(10);
    EXPECT_EQ(w.len, 1);
    EXPECT_EQ(w.capacity, 10);
    w.ensure_capacity(4);
    EXPECT_EQ(w.capacity, 10);
    // ensure_capacity has cleared the slots from 1 on, so `len` can be raised over them by hand
    // without exposing unset memory.
    w.len = 10;
    for (int32_t i = 1; i < 10; ++i) EXPECT_EQ(w.data[i], 0);  // zeroed from len to total - 1
    v.free();
    w.free();
}

TEST(PodVec, CloneOwnsItsBuffer) {
    PodVec<int32_t> v{};
    for (int32_t x : {10, 20, 30}) v.push(x);
    // The copy is sized by length: three values give capacity 3, although doubling left the source
    // with 4.
    PodVec<int32_t> c = v.clone();
    EXPECT_EQ(c.len, 3);
    EXPECT_EQ(c.capacity, 3);
    EXPECT_NE(c.data, v.data);
    // Writing to the source after cloning shows that the two share no memory.
    v.at(0) = 99;
    EXPECT_EQ(c.at(0), 10);
    EXPECT_EQ(c.at(2), 30);
    PodVec<int32_t> empty{};
    PodVec<int32_t> ce = empty.clone();
    // Cloning an empty vector allocates nothing, so `empty` and `ce` need no free() below.
    EXPECT_EQ(ce.len, 0);
    EXPECT_EQ(ce.data, nullptr);
    v.free();
    c.free();
}

TEST(PodVec, EditingHelpers) {
    PodVec<int32_t> v{};
    const int32_t values[] = {1, 2, 4, 5};
    v.append(values, 4);
    // insert() puts the value in front of the given index, so the 3 lands before the 4. An index
    // equal to `len` is allowed and appends, as with the 6, and index 0 moves everything up. The
    // result is 0 to 6 in order.
    v.insert(2, 3);
    v.insert(5, 6);
    v.insert(0, 0);
    ASSERT_EQ(v.len, 7);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(v[i], i);
    v.remove_at(0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v.len, 6);
    // The last element fills the gap, so the order is not kept: 1 to 6 becomes 6, 2, 3, 4, 5.
    // remove_at above moves the rest down and does keep it.
    v.swap_remove(0);
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v.len, 5);
    EXPECT_EQ(v.find(4), 3);
    EXPECT_FALSE(v.contains(1));
    EXPECT_EQ(v.pop(), 5);
    // The size counts elements in use: pop() left four, at 4 bytes each.
    EXPECT_EQ(v.byteSize(), 16);
    int32_t out[4];
    v.copy_to(out);
    EXPECT_EQ(out[3], 4);
    v.clear();
    EXPECT_TRUE(v.empty());
    v.free();
}

TEST(PodVecDeathTest, PreconditionsNameTheirLine) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    struct Case {
        const char* name;
        void (*run)();
        const char* report;
    };
    // Most rows expect a numbered assertion. "grow beyond i32" instead expects the failed cast,
    // since 2147483647 + 1 does not fit in 32 signed bits. Its `len` and `capacity` are set by
    // hand with no buffer behind them, so the check must come before any memory is touched.
    const Case cases[] = {
        {"free null", [] { pod_vec_free(nullptr); }, "Assertion failed: src/utils/pod_vec, 25"},
        {"copy null source", [] { PodVec<int> d{}; pod_vec_copy(nullptr, &d, 4); }, "Assertion failed: src/utils/pod_vec, 37"},
        {"copy null destination", [] { PodVec<int> s{}; pod_vec_copy(&s, nullptr, 4); }, "Assertion failed: src/utils/pod_vec, 38"},
        {"copy length mismatch",
         [] {
             PodVec<int> s{}, d{};
             // `s` now holds one element and `d` none. pod_vec_copy needs equal lengths and does
             // not size the destination itself.
             s.push(1);
             pod_vec_copy(&s, &d, 4);
         },
         "Assertion failed: src/utils/pod_vec, 40"},
        {"copy negative size", [] { PodVec<int> s{}, d{}; pod_vec_copy(&s, &d, -1); }, "Assertion failed: src/utils/pod_vec, 44"},
        {"grow by zero", [] { PodVec<int> v{}; pod_vec_grow(&v, 0, 4); }, "Assertion failed: src/utils/pod_vec, 69"},
        {"grow beyond i32", [] { PodVec<char> v{}; v.len = 2147483647; v.capacity = 2147483647; pod_vec_grow(&v, 1, 1); },
         "Unable to cast 2147483648 to i32"},
        {"shrink negative", [] { PodVec<int> v{}; v.shrink_by(-1); }, "Assertion failed: src/utils/pod_vec, 64"},
        {"at out of range", [] { PodVec<int> v{}; v.push(1); v.at(1); }, "Assertion failed: src/utils/pod_vec, 84"},
        {"const at negative", [] { PodVec<int> v{}; v.push(1); const PodVec<int>& c = v; c.at(-1); },
         "Assertion failed: src/utils/pod_vec, 90"},
        {"resize negative", [] { PodVec<int> v{}; v.resize(-2); }, "Assertion failed: src/utils/pod_vec, 116"},
        {"ensure negative", [] { PodVec<int> v{}; v.ensure_capacity(-2); }, "Assertion failed: src/utils/pod_vec, 126"},
        {"back of empty", [] { PodVec<int> v{}; v.back(); }, "Assertion failed: src/utils/pod_vec, 173"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row passes only if the child is ended by SIGTRAP and its stderr matches `report`; a
        // call that simply returned would fail it.
        EXPECT_EXIT(c.run(), trap, c.report);
    }
}

}  // namespace
