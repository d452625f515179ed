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
// The first failure is kept as text, with its kind, and makes every later call fail. No logging:
// callers decide what a refused record means. One reader per input; any thread.
//
// Protocol peers that tag their enums externally (a variant is its bare name, or a map of one
// entry from the name to the payload) are read with enterEnum / readName / leaveEnum; a variant
// with fields takes a map or an array of its values (enterStructVariant); fixed byte arrays and
// byte lists come as arrays of small integers or as byte strings (readByteArray, readByteList).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_writer.h"

namespace Mirn::cbor {

// What went wrong, for callers that react to the kind rather than the text.
enum class ErrorKind : uint8_t {
    None,
    Syntax,          // malformed head (additional information 28-30), bad chunk, invalid UTF-8
    EndOfInput,      // the item runs past the end of the input
    InvalidType,     // another kind of item than the one expected
    InvalidValue,    // right kind, value out of range (negative, too large, above the width)
    InvalidLength,   // an array or string of another length than the one expected
    UnknownVariant,  // an enum name that is not declared
    MissingField,
    DuplicateField,
    RecursionLimit,  // more than kMaxDepth maps, arrays and enums open at once
    Other,
};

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

    // One item head as it stands in the input: where it starts and its argument (a length, a
    // count, a value or a tag number; for additional information 31 the argument is 31).
    struct Head {
        Major major = Major::Unsigned;
        uint8_t info = 0;
        uint64_t argument = 0;
        size_t offset = 0;
        bool indefinite() const { return info == 31; }
    };

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    ErrorKind errorKind() const { return kind_; }
    // Keeps the first failure; returns false so that callers can `return r.fail(...)`. Without a
    // kind it is taken from the text's first words ("invalid type", "unexpected end", ...).
    bool fail(std::string text);
    bool fail(ErrorKind kind, std::string text);
    // "invalid type: <what stands at the head>, expected <expected>".
    bool failType(const Head& head, std::string_view expected);
    // "invalid length <n>, expected <expected>".
    bool failLength(uint64_t length, std::string_view expected);
    // "unknown variant `x`, expected one of `A`, `B`" (a name that is not UTF-8 shown with U+FFFD).
    bool failUnknownVariant(std::string_view name, std::span<const std::string_view> names);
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

    // Reads one head, tags included (no tag is skipped), and remembers where it began so that
    // putBack can give it back once: a reader that looked at a head to choose a form re-reads it.
    bool takeHead(Head& head);
    void putBack() { pos_ = lastHead_; }

    // Depth of open maps, arrays and enums; spend fails with RecursionLimit at kMaxDepth.
    bool spendDepth();
    void returnDepth() { --depth_; }

    // An externally tagged enum after skipped tags: a text string is put back to be read as the
    // name (the bare form: a unit variant, or a payload that follows as the next item); a map of
    // definite length 1 is consumed (its key is the name, its value the payload). Anything else
    // fails as an invalid type expecting "enum". Spends one level of depth; leaveEnum returns it.
    bool enterEnum(bool& mapForm);
    void leaveEnum() { returnDepth(); }
    // A variant name or record key: tags skipped, a text (valid UTF-8, else a syntax error at the
    // offset of its head) or byte string of definite length at most kMaxKeyBytes; views the input.
    // Anything else fails as an invalid type expecting "str or bytes".
    bool readName(std::string_view& name);
    // A byte string of definite length at most kMaxKeyBytes, tags skipped; views the input.
    // Anything else fails as an invalid type expecting `expected`.
    bool readShortBytes(std::string_view& bytes, std::string_view expected);
    // The payload of a variant with fields: tags are not skipped; a map or an array (definite or
    // indefinite) is entered, spending one level of depth; anything else fails as an invalid
    // type expecting `expected` ("struct variant E::V").
    bool enterStructVariant(Container& c, bool& arrayForm, std::string_view expected);
    // A record that only comes as a map, or a sequence that only comes as an array, with the
    // expectation named in the type error.
    bool enterMap(Container& c, std::string_view expected) { return enter(Major::Map, c, expected); }
    bool enterArray(Container& c, std::string_view expected) { return enter(Major::Array, c, expected); }

    // Exactly out.size() bytes: an array of that many unsigned integers 0-255 (definite or
    // indefinite) or a byte string of that many bytes (chunks allowed). Other lengths fail with
    // InvalidLength; an element above 255 or negative with InvalidValue.
    bool readByteArray(std::span<uint8_t> out);
    // Any number of bytes in the same two forms. Reserves at most kMaxListReserve up front.
    bool readByteList(std::vector<uint8_t>& out);
    // How many elements a list may reserve before they arrive: a count is not trusted further.
    static constexpr size_t kMaxListReserve = size_t{1} << 20;
    size_t reserveFor(uint64_t count, size_t elementSize) const;

private:
    bool readHead(Head& head);
    bool byteElement(uint8_t& out);
    // The chunks of a string whose head was read (one when definite), appended to *out if given.
    bool stringBody(const Head& head, std::string* out);
    bool enter(Major major, Container& c, std::string_view expected);
    bool bigNumber(bool& negative, uint64_t& magnitude, size_t maxBytes);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    size_t lastHead_ = 0;
    int depth_ = 0;
    std::string error_;
    ErrorKind kind_ = ErrorKind::None;
};

}  // namespace Mirn::cbor
