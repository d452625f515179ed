#pragma once
// Strict JSON reading for records from clients and peers: the text (or an in-memory JSON value)
// becomes a flat token list, which record readers then walk with a Cursor. nlohmann's SAX parser
// does the parsing, because its DOM keeps one member of a repeated key and records must refuse a
// repeated field. Rules: one JSON value, only whitespace after it; nesting deeper than kMaxDepth
// refused while parsing (the parser keeps its own stack, so deep input never recurses); a float
// token keeps its text so that an f32 field reads the decimal exactly as an f32. No logging.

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
};

bool tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& error);
bool tokenize_value(const nlohmann::json& value, std::vector<Token>& tokens, std::string& error);

// Walks a token list; the first failure is kept as text.
class Cursor {
public:
    explicit Cursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    const Token& take() { return tokens_[pos_++]; }  // only after peek() gave a token
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool fail(std::string text);
    // The token's kind in an "invalid type" error: `string "truck"`, `integer `5``, `map` ...
    static std::string describe(const Token* token);
    // Skips one value (nested values included) without recursion.
    bool skip();

private:
    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
    std::string error_;
};

// Builds the JSON value at the cursor (depth is bounded by the tokenizer).
bool read_value(Cursor& c, nlohmann::json& value);

}  // namespace Mirn::json
