// Mirn::Boxed as a value: empty boxes read as the shared default, writing makes the value,
// copies are deep and assignments keep the address of a value already made.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "config/boxed.h"

namespace Mirn {
namespace {

struct Value {
    std::string text = "default";
    int number = 7;
    bool operator==(const Value&) const = default;
};

TEST(Boxed, EmptyReadsTheSharedDefaultAndWritingMakesTheValue) {
    Boxed<Value> box;
    const Boxed<Value>& view = box;
    EXPECT_FALSE(box.made());
    EXPECT_EQ(&view.get(), &Boxed<Value>::shared_default());
    EXPECT_EQ(view.get(), Value{});
    EXPECT_FALSE(box.made());  // reading made nothing

    box.get().number = 8;
    EXPECT_TRUE(box.made());
    EXPECT_EQ(view.get().number, 8);
    EXPECT_EQ(Boxed<Value>::shared_default(), Value{});  // the shared default never changes
}

TEST(Boxed, EmptyEqualsMadeDefaultAndCopiesAreDeep) {
    Boxed<Value> empty, made_default, changed;
    made_default.get();
    changed.get().text = "changed";
    EXPECT_EQ(empty, made_default);
    EXPECT_EQ(made_default, empty);
    EXPECT_NE(empty, changed);
    EXPECT_NE(changed, made_default);

    Boxed<Value> copy = changed;
    EXPECT_EQ(copy, changed);
    copy.get().text = "copy";
    EXPECT_EQ(changed.get().text, "changed");
    const Boxed<Value> copy_of_empty = empty;
    EXPECT_FALSE(copy_of_empty.made());
}

TEST(Boxed, AssignmentKeepsTheAddressOfAMadeValue) {
    struct Case {
        const char* name;
        bool source_made;
        bool move;
    };
    for (const Case& c : {Case{"copy made", true, false}, Case{"copy empty", false, false},
                          Case{"move made", true, true}, Case{"move empty", false, true}}) {
        SCOPED_TRACE(c.name);
        Boxed<Value> target;
        Value* held = &target.get();
        held->number = 1;
        Boxed<Value> source;
        if (c.source_made) source.get().text = "source";
        const Value expected = std::as_const(source).get();
        if (c.move) target = std::move(source);
        else target = source;
        EXPECT_EQ(&target.get(), held);  // references into the target stay valid
        EXPECT_EQ(*held, expected);
    }
    // Into an empty box a moved value is taken over, not copied.
    Boxed<Value> source, target;
    Value* held = &source.get();
    target = std::move(source);
    EXPECT_EQ(&target.get(), held);
    Boxed<Value> moved(std::move(target));
    EXPECT_EQ(&moved.get(), held);
    Boxed<Value>& self = moved;
    moved = self;
    EXPECT_EQ(&moved.get(), held);
}

}  // namespace
}  // namespace Mirn
