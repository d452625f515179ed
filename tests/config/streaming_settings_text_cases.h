#pragma once
// A table runner for the streaming settings tests: a record read from the members of "config",
// checked, written back with only its changed fields and read once more.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"

namespace Mirn::TestUtil {

template <typename T>
struct TextCase {
    std::string members;                  // of "config"
    std::function<bool(const T&)> check;  // of the record read, and of the record read back
    std::optional<std::string> written;   // the members written with changed fields only
    const char* warned = "";              // a warning the read logs
};

template <typename T>
void check_texts(const std::vector<TextCase<T>>& cases) {
    for (const TextCase<T>& c : cases) {
        SCOPED_TRACE(c.members);
        LogCapture log;
        const T record = from_text<T>("config = { " + c.members + " };");
        EXPECT_TRUE(c.check(record));
        if (c.warned[0]) {
            EXPECT_TRUE(log.has(c.warned, "warn")) << log.dump();
        }
        const std::string text = to_text(record, false);
        if (c.written) expect_same_settings("config = { " + *c.written + " };", text);
        EXPECT_TRUE(c.check(from_text<T>(text))) << text;
    }
}

}  // namespace Mirn::TestUtil
