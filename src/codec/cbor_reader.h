#pragma once
// CBOR (RFC 8949) pull reader for records that arrive from peers, plug-ins and clients: the caller
// asks for the item it expects next and the reader checks it. Rules it holds for every caller:
// - maps and arrays may have definite or indefinite length; nesting deeper than kMaxDepth
//   containers is refused, checked on entry, so no caller recurses deeper than that;
// - record keys are text or byte strings of definite length up to kMaxKeyBytes;
// - a float is taken in any of the three widths, never from an integer;
// - tags in front of items are skipped; where an unsigned integer is expected, tag 2 in front of a
//   byte string is a big number;
// - lengths are checked against the bytes left before anything is reserved.
// The first failure is kept as text and makes every later call fail. No logging: callers decide
// what a refused record means. One reader per input; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_writer.h"

namespace Mirn::cbor {

class Reader {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr size_t kMaxKeyBytes = 4096;

    // An open map or array: items left (pairs for a map), or indefinite until the break byte.
    struct Container {
        uint64_t remaining = 0;
        bool indefinite = false;
    };

    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Keeps the first failure; returns false so that callers can `return r.fail(...)`.
    bool fail(std::string text);
    size_t offset() const { return pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }

    // Consumes the tags in front of the next item; true when there was one.
    bool skipTags();
    // The initial byte of the next item (after no tags), or -1 at the end of the input.
    int peek() const { return pos_ < data_.size() ? data_[pos_] : -1; }
    // Consumes a null (F6) or undefined (F7) when it is next; a tagged null is not one.
    bool takeNullOrUndefined();

    bool readBool(bool& value);
    // Major type 0 (or tag 2 big number); a negative integer is refused with `expected` named.
    bool readUnsigned(uint64_t& value, std::string_view expected);
    // Major types 0 and 1 (or tag 2/3 big numbers of up to 16 bytes) as a 65-bit value. Other
    // tags in front are skipped, or refused when `onlyBigNumberTags`.
    bool readInteger(bool& negative, uint64_t& magnitude, bool onlyBigNumberTags = false);
    bool readFloat(double& value);
    // A text string of definite or indefinite length, any size, in valid UTF-8.
    bool readText(std::string& value);
    // A record key: text or byte string, definite, at most kMaxKeyBytes; views the input.
    bool readKey(std::string_view& key);

    bool enterMap(Container& c);
    bool enterArray(Container& c);
    // True while the container has another item (a map: another pair); at its end leaves it.
    bool more(Container& c);

    // Skips one well-formed item without recursion. Simple values other than false, true, null
    // and undefined are refused.
    bool skip();

    static std::string describe(int initialByte);

private:
    struct Head {
        Major major = Major::Unsigned;
        uint8_t info = 0;
        uint64_t argument = 0;
    };
    bool readHead(Head& head);
    // The chunks of a string whose head was read (one when definite), appended to *out if given.
    bool stringBody(const Head& head, std::string* out);
    bool enter(Major major, Container& c, std::string_view expected);
    bool bigNumber(bool& negative, uint64_t& magnitude, size_t maxBytes);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

}  // namespace Mirn::cbor
