#pragma once
// Strict JSON reading for records from clients and peers. A Cursor walks the tokens of one JSON
// value: either straight from a text or from a byte stream, where our own tokenizer reads each
// token only when the reader asks for it (so the first fault met in reading order is the one
// reported, whether it is a syntax fault or a value of the wrong kind), or over a token list made
// beforehand (from a text, or from an in-memory nlohmann value). A repeated key stays visible to
// the reader, which is how records refuse a repeated field.
//
// Rules: one JSON value, only whitespace (space, tab, line feed, carriage return) after it; nesting
// deeper than the cursor's depth limit (kMaxDepth unless given) refused; strings must be valid
// UTF-8 with valid escapes; numbers in the JSON grammar. An integer keeps its kind (unsigned, or
// signed when negative) while it fits 64 bits, else it becomes a float; a float token keeps its
// text so that an f32 field reads the decimal exactly as an f32. Nothing recurses, so deep input
// cannot exhaust the stack.
//
// Every token knows where it starts: byte offset, line (from 1) and column (from 1, counted in
// bytes within its line). A failure keeps its place: where the fault was found (the token at
// fault, the offending byte of a syntax fault, the end of the text for an early end). A stream
// that fails while it is read ends the reading with the stream's own text, which has no place.
// No logging; one cursor per thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Mirn::json {

inline constexpr int kMaxDepth = 256;

struct Token {
    enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Key, BeginObject, EndObject, BeginArray, EndArray };
    Kind kind = Kind::Null;
    bool boolean = false;
    uint64_t unsignedValue = 0;
    int64_t signedValue = 0;
    double floatValue = 0.0;
    std::string text = {};  // String and Key; for Float the number as written (empty when unknown)
    // Where the token starts in its text; 0 for the tokens of an in-memory value.
    size_t offset = 0;
    uint32_t line = 0;
    uint32_t column = 0;
};

// Bytes that a streaming Cursor pulls as it needs them (a reply body as it arrives). The cursor
// holds the token it is reading and at most 16 KiB read before it, never the whole text.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Appends the next bytes (at least one) to `out`: true. False at the end of the stream, with
    // `error` left empty, or when the stream failed, with `error` saying why.
    virtual bool read(std::string& out, std::string& error) = 0;
};

// The whole value as a token list (the same rules as a streaming Cursor). On failure `error`
// holds the reason, without its place.
bool tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& error);
bool tokenize_value(const nlohmann::json& value, std::vector<Token>& tokens, std::string& error);

class Cursor {
public:
    // Streams the tokens of `text`, which must outlive the cursor; arrays and objects may nest
    // `maxDepth` levels deep (one more is "nesting deeper than <maxDepth>").
    explicit Cursor(std::string_view text, int maxDepth = kMaxDepth);
    // Streams the tokens of the bytes `source` gives, which must outlive the cursor, with the same
    // depth limit.
    explicit Cursor(ByteSource& source, int maxDepth = kMaxDepth);
    // Walks a token list, which must outlive the cursor.
    explicit Cursor(const std::vector<Token>& tokens);
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The next token, or null at the end of the value or after a failure. Valid until the next
    // take().
    const Token* peek();
    Token take();  // the next token (when peek() gives one)

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The first failure is kept, placed at the token last looked at.
    bool fail(std::string text);
    // Where the kept failure was found; 0 when unknown (tokens of an in-memory value, a failed
    // stream).
    uint32_t errorLine() const { return errorLine_; }
    uint32_t errorColumn() const { return errorColumn_; }
    // The failure and its place: "... at line 3 column 14".
    std::string errorWithPosition() const;

    // Skips one value (nested values included) without recursion.
    bool skip();
    // After the value: nothing but whitespace may follow ("trailing characters").
    bool finish();

    // The token's kind in an "invalid type" error: null, boolean `true`, integer `2147483648`,
    // floating point `1.0`, string "3", map, sequence.
    static std::string describe(const Token* token);

private:
    // What the text must hold next: a value (at the top or after a colon), the first element or
    // `]` of an array, an element after a comma, the first key or `}` of an object, a key after a
    // comma, the colon after a key, a comma or the end of the open container, nothing more.
    enum class State : uint8_t { Value, FirstElement, NextElement, FirstKey, Key, Colon, AfterValue, Done };
    bool lex(Token& out);
    bool lexString(std::string& out);
    bool lexNumber(Token& out);
    bool lexLiteral(Token& out);
    void skipWhitespace();
    // Whether the byte at `at` is there, pulling from the source until it is or the source ends.
    bool have(size_t at);
    // Forgets the bytes before the next token (streaming from a source).
    void dropConsumed();
    void afterValue();
    bool syntaxError(std::string text, size_t at);

    // Token-list mode.
    const std::vector<Token>* tokens_ = nullptr;
    size_t next_ = 0;
    // Streaming mode: text_ is the text, or what is held of the source's bytes (buffer_, which
    // starts at stream offset base_).
    static constexpr size_t kKeepBehind = 16384;  // bytes read past before they are dropped
    std::string_view text_;
    ByteSource* source_ = nullptr;
    std::string buffer_;
    size_t base_ = 0;
    bool sourceEnded_ = false;
    int maxDepth_ = kMaxDepth;
    size_t pos_ = 0;  // in text_
    uint32_t line_ = 1;
    size_t lineStart_ = 0;  // stream offset of the current line's first byte
    State state_ = State::Value;
    std::vector<char> open_;  // '{' or '[' of each open container
    Token current_;
    bool haveCurrent_ = false;

    // The token last looked at, where a reader's failure is placed.
    uint32_t hereLine_ = 1;
    uint32_t hereColumn_ = 1;
    std::string error_;
    uint32_t errorLine_ = 0;
    uint32_t errorColumn_ = 0;
};

// Builds the JSON value at the cursor (depth is bounded by the tokenizer).
bool read_value(Cursor& c, nlohmann::json& value);

}  // namespace Mirn::json
