/*
 * Decodes CBOR from a byte buffer by pulling one typed item at a time, with no tree built in
 * between. readHead splits an item's first bytes into major type, additional information and
 * argument for the methods above it, and pos_ moves past what was used. Containers are opened by
 * enter and walked with more, which gives back the nesting level that spendDepth took. The first
 * error stays in error_ and kind_, and later ones do not replace it.
 */
#include "codec/cbor_reader.h"

#include <cstring>
#include <algorithm>
#include <limits>

#include "utils/str.h"

namespace Mirn::cbor {

namespace {

// Derives the error kind from the wording, so the prefixes here and the messages passed to the
// one-argument fail must change together. A text that matches nothing, such as "big number too
// long", becomes Other.
ErrorKind kind_of(std::string_view text) {
    const auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    // An item expected where the input ends is the end of the input, whatever kind was expected.
    if (starts("invalid type: end of input")) return ErrorKind::EndOfInput;
    if (starts("invalid type")) return ErrorKind::InvalidType;
    if (starts("invalid value")) return ErrorKind::InvalidValue;
    if (starts("invalid length")) return ErrorKind::InvalidLength;
    if (starts("unexpected end")) return ErrorKind::EndOfInput;
    if (starts("nesting deeper") || starts("recursion limit")) return ErrorKind::RecursionLimit;
    if (starts("missing field")) return ErrorKind::MissingField;
    if (starts("duplicate field")) return ErrorKind::DuplicateField;
    if (starts("unknown variant")) return ErrorKind::UnknownVariant;
    if (starts("malformed") || starts("invalid UTF-8") || starts("unexpected break")) return ErrorKind::Syntax;
    return ErrorKind::Other;
}

}  // namespace

bool Reader::fail(std::string text) {
    const ErrorKind kind = kind_of(text);
    return fail(kind, std::move(text));
}

bool Reader::fail(ErrorKind kind, std::string text) {
    if (error_.empty()) {
        // An empty error_ stands for no failure so far, so an empty text is replaced to keep the
        // failure visible.
        error_ = text.empty() ? std::string("error") : std::move(text);
        kind_ = kind;
    }
    return false;
}

// Rebuilds the initial byte from the head for describe: major 7 with info 20 gives 7 << 5 | 20 =
// 0xF4, which is named boolean.
bool Reader::failType(const Head& head, std::string_view expected) {
    // Only called with a head that was read: never the end of the input.
    return fail(ErrorKind::InvalidType, "invalid type: " + describe(static_cast<int>(static_cast<uint8_t>(head.major) << 5 | head.info)) +
                                            ", expected " + std::string(expected));
}

bool Reader::failLength(uint64_t length, std::string_view expected) {
    return fail(ErrorKind::InvalidLength, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

bool Reader::failUnknownVariant(std::string_view name, std::span<const std::string_view> names) {
    std::string text = "unknown variant `" + repair_utf8(name) + "`, expected ";
    if (names.empty()) {
        text += "no variants";
    } else {
        text += names.size() == 1 ? "`" : "one of `";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) text += "`, `";
            text += names[i];
        }
        text += '`';
    }
    return fail(ErrorKind::UnknownVariant, std::move(text));
}

// Takes an initial byte, or a negative number for the end of the input. Majors 0 to 6 are named by
// the top three bits; only major 7 needs the whole byte.
std::string Reader::describe(int b) {
    if (b < 0) return "end of input";
    switch (b >> 5) {
    case 0: return "unsigned integer";
    case 1: return "negative integer";
    case 2: return "byte string";
    case 3: return "text string";
    case 4: return "array";
    case 5: return "map";
    case 6: return "tag";
    default: break;
    }
    switch (b) {
    case kFalse:
    case kTrue: return "boolean";
    case kNull: return "null";
    case kUndefined: return "undefined";
    case kHalf:
    case kSingle:
    case kDouble: return "floating point";
    case kBreak: return "break";
    default: return "simple value";
    }
}

// Reads an initial byte and its big-endian argument: hex 19 01 F4 is major 0 with info 25, so two
// bytes follow and the argument is 0x01F4 = 500. Info 31 also succeeds, with 31 as the argument,
// so callers must test info before they take the argument as a length or count.
bool Reader::readHead(Head& head) {
    if (failed()) return false;
    if (pos_ >= data_.size()) return fail("unexpected end of input");
    head.offset = pos_;
    lastHead_ = pos_;
    const uint8_t initial = data_[pos_++];
    head.major = static_cast<Major>(initial >> 5);
    head.info = initial & 0x1F;
    head.argument = head.info;
    if (head.info < 24 || head.info == 31) return true;
    if (head.info > 27) return fail("malformed item head at byte " + std::to_string(pos_ - 1));
    const size_t width = size_t{1} << (head.info - 24);
    if (data_.size() - pos_ < width) return fail("unexpected end of input");
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | data_[pos_ + i];
    pos_ += width;
    head.argument = value;
    return true;
}

// Passes over the tags in front of an item without looking at their numbers. The result tells
// whether there was one; an error has to be looked for with failed().
bool Reader::skipTags() {
    bool any = false;
    while (!failed() && pos_ < data_.size() && (data_[pos_] >> 5) == 6) {
        Head head;
        if (!readHead(head)) return any;
        if (head.info == 31) return fail("malformed tag");
        any = true;
    }
    return any;
}

// False is no error here and consumes nothing. Tags are not skipped, so a tagged null is left
// alone.
bool Reader::takeNullOrUndefined() {
    if (peek() == kNull || peek() == kUndefined) {
        ++pos_;
        return true;
    }
    return false;
}

bool Reader::readBool(bool& value) {
    skipTags();
    const int b = peek();
    if (b != kFalse && b != kTrue) return fail("invalid type: " + describe(b) + ", expected a boolean");
    value = b == kTrue;
    ++pos_;
    return true;
}

bool Reader::bigNumber(bool& negative, uint64_t& magnitude, size_t maxBytes) {
    // Tag 2 or 3 followed by a definite byte string, big-endian.
    Head tag;
    if (!readHead(tag)) return false;
    Head bytes;
    if (pos_ >= data_.size() || (data_[pos_] >> 5) != 2) return fail("invalid big number");
    if (!readHead(bytes) || bytes.info == 31) return fail("invalid big number");
    if (bytes.argument > data_.size() - pos_) return fail("unexpected end of input");
    // Leading zero bytes do not count; of the rest at most maxBytes are read, and they must fit
    // in 64 bits.
    size_t start = pos_;
    const size_t end = pos_ + static_cast<size_t>(bytes.argument);
    pos_ = end;
    while (start < end && data_[start] == 0) ++start;
    // readInteger allows 16 significant bytes: 9 to 16 are a number out of range, more are an
    // error of their own. Hex C2 49 00 followed by eight FF bytes passes, since dropping the
    // leading zero leaves exactly 8.
    if (end - start > maxBytes) return fail("big number too long");
    if (end - start > 8) return fail("invalid value: integer out of range");
    uint64_t value = 0;
    for (size_t i = start; i < end; ++i) value = (value << 8) | data_[i];
    negative = tag.argument == 3;
    magnitude = value;
    return true;
}

// Gives a sign and the raw argument instead of a signed value, which covers the range from -2^64
// to 2^64 - 1. For a negative integer the value is -1 - magnitude: hex 38 63 yields magnitude 99,
// meaning -100. Tag 3 big numbers follow the same rule.
bool Reader::readInteger(bool& negative, uint64_t& magnitude, bool onlyBigNumberTags) {
    // Tags other than the big numbers are skipped; a big number's tag must come last.
    while (!failed() && (peek() >> 5) == 6) {
        const size_t at = pos_;
        Head head;
        if (!readHead(head)) return false;
        // A tag has no indefinite form: additional information 31 on one is malformed.
        if (head.info == 31) return fail(ErrorKind::Syntax, "malformed tag");
        // Tag 2 or 3 counts as a big number only in front of a byte string; pos_ then goes back so
        // that bigNumber can read the tag itself. Otherwise it is treated like another tag.
        if ((head.argument == 2 || head.argument == 3) && pos_ < data_.size() && (data_[pos_] >> 5) == 2) {
            pos_ = at;
            return bigNumber(negative, magnitude, 16);
        }
        if (onlyBigNumberTags) return fail("invalid tag " + std::to_string(head.argument));
    }
    const int b = peek();
    if (b < 0 || (b >> 5) > 1) return fail("invalid type: " + describe(b) + ", expected an integer");
    Head head;
    if (!readHead(head)) return false;
    if (head.info == 31) return fail("malformed integer");
    negative = head.major == Major::Negative;
    magnitude = head.argument;
    return true;
}

bool Reader::readUnsigned(uint64_t& value, std::string_view expected) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!readInteger(negative, magnitude)) {
        // Name the field's type in the type error.
        if (error_.find("expected an integer") != std::string::npos) {
            // Edited in place, since fail would keep the first text. With expected set to "u32",
            // the ending "expected an integer" becomes "expected u32", and kind_ stays.
            error_ = error_.substr(0, error_.find("expected an integer")) + "expected " + std::string(expected);
        }
        return false;
    }
    if (negative) return fail("invalid value: negative integer, expected " + std::string(expected));
    value = magnitude;
    return true;
}

// Accepts only the three float widths: an integer 1 is a type error, not 1.0. The bytes are
// gathered big-endian into an integer whose bits are then reinterpreted, so hex F9 3C 00 becomes
// the half 0x3C00, which is 1.0.
bool Reader::readFloat(double& value) {
    skipTags();
    const int b = peek();
    if (b != kHalf && b != kSingle && b != kDouble) {
        return fail("invalid type: " + describe(b) + ", expected a float");
    }
    const size_t width = b == kHalf ? 2 : b == kSingle ? 4 : 8;
    if (data_.size() - pos_ - 1 < width) return fail("unexpected end of input");
    uint64_t bits = 0;
    for (size_t i = 0; i < width; ++i) bits = (bits << 8) | data_[pos_ + 1 + i];
    pos_ += 1 + width;
    if (width == 2) {
        value = half_to_double(static_cast<uint16_t>(bits));
    } else if (width == 4) {
        float f = 0;
        const auto narrow = static_cast<uint32_t>(bits);
        std::memcpy(&f, &narrow, 4);
        value = f;
    } else {
        std::memcpy(&value, &bits, 8);
    }
    return true;
}

bool Reader::readText(std::string& value) {
    skipTags();
    const int b = peek();
    if (b < 0 || (b >> 5) != 3) return fail("invalid type: " + describe(b) + ", expected a string");
    Head head;
    if (!readHead(head)) return false;
    value.clear();
    if (!stringBody(head, &value)) return false;
    // Text that is not UTF-8 would make the JSON forms of the record unwritable.
    if (!is_valid_utf8(value)) return fail(ErrorKind::Syntax, "invalid UTF-8 in a text string at offset " + std::to_string(head.offset));
    return true;
}

// Consumes the body of a byte or text string whose head is already read; a null out only moves
// pos_ past it. An indefinite string is joined from its chunks: hex 5F 42 01 02 41 03 FF gives 01
// 02 03. A definite one passes through the loop once, with its own head as the only chunk.
bool Reader::stringBody(const Head& head, std::string* out) {
    const bool indefinite = head.info == 31;
    Head chunk = head;
    while (true) {
        if (indefinite) {
            if (peek() == kBreak) {
                ++pos_;
                return true;
            }
            // Chunks are definite strings of the same major type.
            if (peek() < 0 || static_cast<Major>(peek() >> 5) != head.major) return fail("malformed string chunk");
            if (!readHead(chunk) || chunk.info == 31) return fail("malformed string chunk");
        }
        // Compared with the bytes left, because adding a 64-bit length to pos_ could wrap around.
        // It also ensures that the casts to size_t below keep the value.
        if (chunk.argument > data_.size() - pos_) return fail("unexpected end of input");
        if (out) out->append(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(chunk.argument));
        pos_ += static_cast<size_t>(chunk.argument);
        if (!indefinite) return true;
    }
}

// Allows text and byte strings but no chunked ones, because the returned view needs the key in one
// piece in the input. No copy is made and UTF-8 is not checked.
bool Reader::readKey(std::string_view& key) {
    skipTags();
    const int b = peek();
    if (b < 0 || ((b >> 5) != 2 && (b >> 5) != 3)) return fail("invalid type: " + describe(b) + ", expected a key");
    Head head;
    if (!readHead(head)) return false;
    if (head.info == 31) return fail("key of indefinite length");
    if (head.argument > kMaxKeyBytes) return fail("key longer than 4096 bytes");
    if (head.argument > data_.size() - pos_) return fail("unexpected end of input");
    key = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(head.argument));
    pos_ += static_cast<size_t>(head.argument);
    return true;
}

bool Reader::enter(Major major, Container& c, std::string_view expected) {
    skipTags();
    const int b = peek();
    if (b < 0 || static_cast<Major>(b >> 5) != major) {
        return fail("invalid type: " + describe(b) + ", expected " + std::string(expected));
    }
    if (!spendDepth()) return false;
    Head head;
    if (!readHead(head)) return false;
    c.indefinite = head.info == 31;
    c.remaining = c.indefinite ? 0 : head.argument;
    return true;
}

bool Reader::enterMap(Container& c) { return enter(Major::Map, c, "a map"); }
bool Reader::enterArray(Container& c) { return enter(Major::Array, c, "an array"); }

// Call it before each element, or before each key and value pair of a map, since remaining then
// counts pairs. False means either the end or an error, so callers check failed() afterwards. Once
// it has reported the end it must not be called again for that container, as depth_ would drop a
// second time.
bool Reader::more(Container& c) {
    if (failed()) return false;
    if (c.indefinite) {
        if (peek() == kBreak) {
            ++pos_;
            --depth_;
            return false;
        }
        if (atEnd()) return fail("unexpected end of input");
        return true;
    }
    if (c.remaining == 0) {
        --depth_;
        return false;
    }
    --c.remaining;
    return true;
}

// Walks one item of whatever shape with a list of open containers instead of recursion. For hex 82
// 01 A1 02 03 the array is pushed with 2 items, 01 leaves 1, and the map uses up that one and is
// pushed with 2 of its own; after 02 and 03 both are popped and the loop ends.
bool Reader::skip() {
    // Each open container: items still to skip (a map counts keys and values), or indefinite.
    struct Open {
        uint64_t items;
        bool indefinite;
    };
    std::vector<Open> open;
    do {
        if (failed()) return false;
        if (!open.empty()) {
            Open& top = open.back();
            if (top.indefinite ? peek() == kBreak : top.items == 0) {
                if (top.indefinite) ++pos_;
                open.pop_back();
                // In a do-while loop, continue goes to the condition, so popping the outermost
                // container ends the skip.
                continue;
            }
            if (!top.indefinite) --top.items;
        }
        skipTags();
        Head head;
        if (!readHead(head)) return false;
        switch (head.major) {
        case Major::Unsigned:
        case Major::Negative:
            if (head.info == 31) return fail("malformed integer");
            break;
        case Major::Bytes:
        case Major::Text:
            if (!stringBody(head, nullptr)) return false;
            break;
        case Major::Array:
        case Major::Map: {
            // Levels opened by callers and those open here share one limit, so skipping accepts no
            // deeper nesting than reading does.
            if (depth_ + static_cast<int>(open.size()) >= kMaxDepth) return fail(ErrorKind::RecursionLimit, "nesting deeper than 256");
            const bool indefinite = head.info == 31;
            uint64_t items = head.argument;
            if (!indefinite && head.major == Major::Map) {
                // Doubling a larger count would overflow, and no input could hold that many
                // entries, so it is reported as input that ends early.
                if (items > std::numeric_limits<uint64_t>::max() / 2) return fail("unexpected end of input");
                items *= 2;
            }
            open.push_back({indefinite ? 0 : items, indefinite});
            break;
        }
        case Major::Tag: break;  // skipTags consumed them
        case Major::Simple:
            // A break that closes an open container was consumed at the top of the loop, so one
            // that gets here is out of place, for example right after a tag.
            if (head.info == 31) return fail("unexpected break");
            if (head.info >= 25 && head.info <= 27) break;  // floats
            if (head.info >= 20 && head.info <= 23) break;  // false, true, null, undefined
            return fail("invalid simple value");
        }
    } while (!open.empty());
    return !failed();
}

bool Reader::takeHead(Head& head) { return readHead(head); }

bool Reader::spendDepth() {
    if (depth_ >= kMaxDepth) return fail(ErrorKind::RecursionLimit, "nesting deeper than 256");
    ++depth_;
    return true;
}

// Recognises two enum forms: a bare text string that names the variant, or a definite map with one
// entry from name to content. The text head goes back so that the name can be read next, while the
// map head stays consumed. Both forms take one nesting level.
bool Reader::enterEnum(bool& mapForm) {
    skipTags();
    Head head;
    if (!readHead(head)) return false;
    if (head.major == Major::Text) {
        putBack();
        mapForm = false;
    } else if (head.major == Major::Map && head.info != 31 && head.argument == 1) {
        mapForm = true;
    } else {
        return failType(head, "enum");
    }
    return spendDepth();
}

bool Reader::readName(std::string_view& name) {
    skipTags();
    Head head;
    if (!readHead(head)) return false;
    if ((head.major != Major::Text && head.major != Major::Bytes) || head.info == 31 || head.argument > kMaxKeyBytes) {
        return failType(head, "str or bytes");
    }
    if (head.argument > data_.size() - pos_) return fail("unexpected end of input");
    name = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(head.argument));
    pos_ += static_cast<size_t>(head.argument);
    if (head.major == Major::Text && !is_valid_utf8(name)) {
        return fail(ErrorKind::Syntax, "invalid UTF-8 in a text string at offset " + std::to_string(head.offset));
    }
    return true;
}

bool Reader::readShortBytes(std::string_view& bytes, std::string_view expected) {
    skipTags();
    Head head;
    if (!readHead(head)) return false;
    if (head.major != Major::Bytes || head.info == 31 || head.argument > kMaxKeyBytes) return failType(head, expected);
    if (head.argument > data_.size() - pos_) return fail("unexpected end of input");
    bytes = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(head.argument));
    pos_ += static_cast<size_t>(head.argument);
    return true;
}

// Opens a variant's content, which may be a map or an array; arrayForm tells the caller whether
// remaining counts pairs or single elements. Tags are not skipped, so a tagged container is a type
// error.
bool Reader::enterStructVariant(Container& c, bool& arrayForm, std::string_view expected) {
    Head head;
    if (!readHead(head)) return false;
    if (head.major != Major::Map && head.major != Major::Array) {
        if (head.major == Major::Simple && head.info == 31) return fail(ErrorKind::InvalidType, "invalid type: break, expected non-break");
        if (head.major == Major::Simple && (head.info < 20 || head.info == 24 || (head.info > 27 && head.info < 31))) {
            return failType(head, "known simple value");
        }
        return failType(head, expected);
    }
    if (!spendDepth()) return false;
    arrayForm = head.major == Major::Array;
    c.indefinite = head.info == 31;
    c.remaining = c.indefinite ? 0 : head.argument;
    return true;
}

// Bounds a reservation by the input itself: a count of 4294967296 with 10 bytes left reserves at
// most 10 elements. Only the reservation is limited; a longer list can still grow.
size_t Reader::reserveFor(uint64_t count, size_t elementSize) const {
    // Every element takes at least one byte of input, and no list reserves more than 1 MiB.
    const uint64_t left = data_.size() - pos_;
    const uint64_t cap = std::min<uint64_t>(left, kMaxListReserve / std::max<size_t>(elementSize, 1));
    return static_cast<size_t>(std::min(count, cap));
}

bool Reader::byteElement(uint8_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!readInteger(negative, magnitude)) {
        if (kind_ == ErrorKind::InvalidType) error_ = error_.substr(0, error_.find("expected")) + "expected u8";
        return false;
    }
    if (negative) return fail(ErrorKind::InvalidValue, "invalid value: negative integer, expected u8");
    if (magnitude > 0xFF) return fail(ErrorKind::InvalidValue, "invalid value: integer `" + std::to_string(magnitude) + "`, expected u8");
    out = static_cast<uint8_t>(magnitude);
    return true;
}

// Takes the bytes as a byte string or as an array of integers. The byte string is copied only once
// its length matches, whereas the array form writes as it goes and can leave out partly filled on
// failure.
bool Reader::readByteArray(std::span<uint8_t> out) {
    // Keys and addresses are read by the thousand: the expectation is written only on failure.
    const auto expected = [&] { return "an array of length " + std::to_string(out.size()); };
    skipTags();
    Head head;
    if (!readHead(head)) return false;
    if (head.major == Major::Bytes) {
        std::string bytes;
        if (!stringBody(head, &bytes)) return false;
        if (bytes.size() != out.size()) return failLength(bytes.size(), expected());
        std::memcpy(out.data(), bytes.data(), out.size());
        return true;
    }
    if (head.major != Major::Array) return failType(head, expected());
    putBack();
    Container c;
    if (!enter(Major::Array, c, "an array")) return false;
    size_t n = 0;
    while (more(c)) {
        // Stops at the first element too many, so 40 elements for an array of 32 are reported as
        // length 33.
        if (n == out.size()) return failLength(n + 1, expected());
        if (!byteElement(out[n])) return false;
        ++n;
    }
    if (failed()) return false;
    if (n != out.size()) return failLength(n, expected());
    return true;
}

bool Reader::readByteList(std::vector<uint8_t>& out) {
    out.clear();
    skipTags();
    Head head;
    if (!readHead(head)) return false;
    if (head.major == Major::Bytes) {
        if (head.info != 31 && head.argument > data_.size() - pos_) return fail("unexpected end of input");
        const size_t start = pos_;
        // A definite string lies in one piece, so stringBody only moves pos_ and the bytes are
        // copied straight from the input; chunks have to be joined first.
        if (head.info != 31) {
            if (!stringBody(head, nullptr)) return false;
            out.assign(data_.begin() + static_cast<std::ptrdiff_t>(start), data_.begin() + static_cast<std::ptrdiff_t>(pos_));
            return true;
        }
        std::string joined;
        if (!stringBody(head, &joined)) return false;
        out.assign(joined.begin(), joined.end());
        return true;
    }
    if (head.major != Major::Array) return failType(head, "a sequence");
    putBack();
    Container c;
    if (!enter(Major::Array, c, "a sequence")) return false;
    if (!c.indefinite) out.reserve(reserveFor(c.remaining, 1));
    while (more(c)) {
        uint8_t byte = 0;
        if (!byteElement(byte)) return false;
        out.push_back(byte);
    }
    return !failed();
}

}  // namespace Mirn::cbor
