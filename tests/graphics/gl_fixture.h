#pragma once
// A GL 4.5 core context current on the test thread for each test of a render-test suite.

#include <gtest/gtest.h>

#include <memory>

#include "support/gl_test_context.h"

namespace Mirn::TestUtil {

class GlTest : public testing::Test {
protected:
    void SetUp() override {
        gl_ = std::make_unique<GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
    }
    void TearDown() override { gl_.reset(); }

    std::unique_ptr<GlTestContext> gl_;
};

}  // namespace Mirn::TestUtil
