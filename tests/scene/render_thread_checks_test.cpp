// In debug builds the render-thread-only entry points of the engine, the scenes and the entity
// tree stop the program when another thread calls them; released builds do not check.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include "entity/entity_context.h"
#include "math/mat4.h"
#include "scene/scene_fixture.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using RenderThreadChecks = TestUtil::EngineFixture;

TEST_F(RenderThreadChecks, EntryPointsCalledFromAWorkerThreadAreAProgrammingError) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked in debug builds only";
#endif
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"engine frame", [this] { engine_.update(Ray(), Ray(), PointerButtons()); }},
        {"project requests", [this] { engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false); }},
        {"scene manager frame", [this] { scenes().update(nullptr, nullptr, 0); }},
        {"new scene", [this] { scenes().addScene(); }},
        {"entity update",
         [this] {
             UpdateContext context;
             root().updateRecursive(&context, mat4_identity());
         }},
        {"entity draw",
         [this] {
             DrawContext context;
             root().drawRecursive(&context, mat4_identity(), mat4_identity());
         }},
        {"tree edit", [this] { root().queueChildRemoval(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                std::thread worker([&c] {
                    set_thread_info("test worker", kThreadWorker);
                    c.call();
                });
                worker.join();
            },
            testing::KilledBySignal(SIGTRAP), "Assertion failed");
    }
    // The same calls on the render thread go through.
    frame();
}

}  // namespace
}  // namespace Mirn
