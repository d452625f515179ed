#include "common/scene_events.h"

#include <gtest/gtest.h>

namespace Mirn {
namespace {

TEST(SceneEvents, RaisedIdsShowDuringTheNextFrameOnly) {
    SceneEvents events;
    SceneEventsApi& api = events;
    api.raise(5);
    api.raise(5);
    api.raise(13);
    EXPECT_FALSE(api.has(5));  // not before the frame ends
    events.endFrame();
    EXPECT_TRUE(api.has(5));
    EXPECT_TRUE(api.has(13));
    EXPECT_FALSE(api.has(1));
    api.raise(1);
    EXPECT_TRUE(api.has(5));  // raising does not touch what is visible
    events.endFrame();
    EXPECT_FALSE(api.has(5));
    EXPECT_TRUE(api.has(1));
    events.endFrame();
    EXPECT_FALSE(api.has(1));
}

}  // namespace
}  // namespace Mirn
