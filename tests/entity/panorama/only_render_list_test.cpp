// The only-render list's edits and the flexbox display names.

#include <gtest/gtest.h>

#include <csignal>

#include "entity/panorama/only_render_list.h"
#include "generated_settings/flexbox_settings.h"

namespace Mirn {
namespace {

// Runs the list edits on plain vectors of ids, with no engine or window. Each edit tells by its
// return value whether it changed the list, and a refused one is expected to leave the list as it
// was. The display names are looked up by enum value, so the order of the enumerators is tested
// along with the texts.
TEST(OnlyRenderList, AddNeedsAPickAndClearsIt) {
    std::vector<Uuid> list;
    Uuid picked;
    EXPECT_FALSE(OnlyRenderList::add(picked, list));
    EXPECT_TRUE(list.empty());
    const Uuid a = Uuid::generate();
    picked = a;
    EXPECT_TRUE(OnlyRenderList::add(picked, list));
    // The pick is reset through the reference, so the same id is not added again without a new
    // pick.
    EXPECT_TRUE(picked.isNil());
    EXPECT_EQ(list, std::vector<Uuid>{a});
}

TEST(OnlyRenderList, MovesStopAtTheEndsAndUndoEachOther) {
    const Uuid a = Uuid::generate(), b = Uuid::generate(), c = Uuid::generate();
    std::vector<Uuid> list{a, b, c};
    EXPECT_FALSE(OnlyRenderList::moveUp(list, 0));
    EXPECT_FALSE(OnlyRenderList::moveDown(list, 2));
    // Index 7 lies past the three entries: it has to be refused just like the last index.
    EXPECT_FALSE(OnlyRenderList::moveDown(list, 7));
    EXPECT_EQ(list, (std::vector<Uuid>{a, b, c}));
    EXPECT_TRUE(OnlyRenderList::moveDown(list, 0));
    EXPECT_EQ(list, (std::vector<Uuid>{b, a, c}));
    // a now sits at index 1, so moving that index up restores the first order.
    EXPECT_TRUE(OnlyRenderList::moveUp(list, 1));
    EXPECT_EQ(list, (std::vector<Uuid>{a, b, c}));
    std::vector<Uuid> one{a};
    EXPECT_FALSE(OnlyRenderList::moveUp(one, 0));
    EXPECT_FALSE(OnlyRenderList::moveDown(one, 0));
}

TEST(FlexDisplayNames, TablesAndInvalidValues) {
    using namespace Config;
    const char* justification[] = {"Start", "End", "Center", "Stretch", "SpaceBetween", "SpaceEvenly", "SpaceAround"};
    // The cast ties each text to a number: an enumerator inserted in the middle shifts all names
    // after it and fails here.
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(flex_justification_display_name(static_cast<FlexJustification>(i)), justification[i]);
    }
    const char* align[] = {"Start", "End", "Center", "Baseline", "Stretch"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(flex_align_items_display_name(static_cast<FlexAlignItems>(i)), align[i]);
    EXPECT_STREQ(flex_direction_display_name(FlexDirection::column), "Column");
    EXPECT_STREQ(flex_direction_display_name(FlexDirection::row), "Row");
    EXPECT_STREQ(flex_positioning_display_name(FlexPositioning::relative), "Relative");
    EXPECT_STREQ(flex_positioning_display_name(FlexPositioning::absolute), "Absolute");
    // The call runs in a child process, so the trap ends only that child.
    EXPECT_EXIT(flex_direction_display_name(static_cast<FlexDirection>(2)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
