#pragma once
// A text handed to a streaming JSON cursor as a body stream hands it over: in pieces (their sizes
// cycling through a list), then the end, or a failure with its text. Header only, so that the
// tests, the benchmarks and the fuzz targets share it.

#include <algorithm>
#include <string>
#include <vector>

#include "codec/json_reader.h"

namespace Mirn::TestUtil {

class TextPieces final : public json::ByteSource {
public:
    TextPieces(std::string text, std::vector<size_t> sizes, std::string failure = "")
        : text_(std::move(text)), sizes_(std::move(sizes)), failure_(std::move(failure)) {}
    bool read(std::string& out, std::string& error) override {
        if (at_ >= text_.size()) {
            error = failure_;
            return false;
        }
        const size_t n = std::min(std::max<size_t>(sizes_[reads_++ % sizes_.size()], 1), text_.size() - at_);
        out.append(text_, at_, n);
        at_ += n;
        return true;
    }
    size_t consumed() const { return at_; }
    // From the start again, for another reader.
    void rewind() {
        at_ = 0;
        reads_ = 0;
    }

private:
    std::string text_;
    std::vector<size_t> sizes_;
    std::string failure_;
    size_t at_ = 0;
    size_t reads_ = 0;
};

}  // namespace Mirn::TestUtil
