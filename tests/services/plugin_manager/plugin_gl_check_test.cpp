// The host's GL check around a plug-in entity's update in a real GL context: an error that other
// code left pending before the call is not the plug-in's (a plug-in that makes no GL call is never
// named), and one that the plug-in's call leaves is logged with the plug-in's name and the call.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <memory>

#include "graphics/gl/global.h"
#include "plugin_fixture.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

class PluginGlCheck : public TestUtil::PluginEngine {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        if (!gl_->ok()) GTEST_SKIP() << gl_->error();
        TestUtil::PluginEngine::SetUp();
        TestUtil::place_plugin("test_gl_error", programDir_);
        loadProgramPlugins();
        ASSERT_EQ(plugins().programPlugins().size(), 1u);
    }
    void TearDown() override {
        TestUtil::PluginEngine::TearDown();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

TEST_F(PluginGlCheck, AnErrorLeftBeforeTheCallIsNotThePluginsAndThePluginsOwnNamesIt) {
    ASSERT_NE(addPluginEntity(TEST_NO_GL_ENTITY, "quiet"), nullptr);
    frame();
    clear_gl_errors();
    struct Case {
        const char* what;
        bool errorBefore;  // the host leaves GL_INVALID_OPERATION pending before the frame
        int lines;         // of "Plugin GL Error"
    };
    const Case cases[] = {{"an error left by the host", true, 0}, {"no error at all", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUtil::LogCapture log;
        if (c.errorBefore) {
            glEndQuery(GL_SAMPLES_PASSED);  // no query is active: GL_INVALID_OPERATION
        }
        frame();
        EXPECT_EQ(log.count("Plugin GL Error"), c.lines) << log.dump();
        clear_gl_errors();
    }

    // The plug-in that errs, beside the one that does not: named, with its call.
    ASSERT_NE(addPluginEntity(TEST_GL_ERROR_ENTITY, "erring"), nullptr);
    TestUtil::LogCapture log;
    glEndQuery(GL_SAMPLES_PASSED);
    frame();
    EXPECT_EQ(log.count("Plugin GL Error"), 1) << log.dump();
    EXPECT_EQ(log.count("Plugin GL Error in update: GL_INVALID_ENUM (the plug-in \"GL Error\", its update call)", "error"),
              1)
        << log.dump();
}

}  // namespace
}  // namespace Mirn
