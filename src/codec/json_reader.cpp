/*
 * Turns JSON into a sequence of tokens that callers peek at and take one by one, from a text held
 * in memory, a stream read piece by piece, or a ready token list. For text and streams, lex runs a
 * state machine that checks the grammar and consumes commas and colons itself, so consumers see
 * just keys, values and container ends. The first error is kept and ends the token flow; since
 * peek returns null both at the end and on failure, a caller finishes with finish to tell them
 * apart. The free functions build on this: two produce token lists, from text or from an nlohmann
 * value, and one rebuilds an nlohmann value from a cursor.
 */
#include "codec/json_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "codec/json_writer.h"
#include "utils/str.h"

namespace Mirn::json {
namespace {

using Kind = Token::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, which hex4 in lexString turns into an error.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point that is no lone surrogate; lexString has refused or combined those before
// calling. U+00E9 becomes C3 A9, and U+1F600 becomes F0 9F 98 80.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A negative depth counts as 0, with which lex refuses every container and accepts just a scalar.
Cursor::Cursor(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth < 0 ? 0 : maxDepth) {}

Cursor::Cursor(ByteSource& source, int maxDepth) : source_(&source), maxDepth_(maxDepth < 0 ? 0 : maxDepth) {}

// Makes the byte at index `at` available, reading from the source as often as needed, and returns
// false when the text ends before it. It may replace text_, so views and pointers into text_ must
// be taken again after a call. Indices stay good, which relies on read adding to the end of
// buffer_.
bool Cursor::have(size_t at) {
    while (at >= text_.size()) {
        // Once the source has ended or failed it is not read again.
        if (source_ == nullptr || sourceEnded_) return false;
        std::string streamError;
        if (!source_->read(buffer_, streamError)) {
            sourceEnded_ = true;
            if (!streamError.empty() && error_.empty()) {
                // The stream's own failure, with no place in the text.
                error_ = std::move(streamError);
                errorLine_ = 0;
                errorColumn_ = 0;
            }
            return false;
        }
        text_ = buffer_;
    }
    return true;
}

// Frees the consumed front of a streamed text, waiting until kKeepBehind bytes have gathered so
// that the rest is not moved for each token. Every index into text_ becomes stale here, so it may
// run only between tokens; base_ grows by the dropped amount, which keeps base_ + pos_ an offset
// into the whole input.
void Cursor::dropConsumed() {
    // Between tokens nothing before pos_ is looked at again.
    if (source_ == nullptr || pos_ < kKeepBehind) return;
    buffer_.erase(0, pos_);
    base_ += pos_;
    pos_ = 0;
    // The erase moved the bytes that text_ viewed, so the view has to be renewed.
    text_ = buffer_;
}

Cursor::Cursor(const std::vector<Token>& tokens) : tokens_(&tokens), hereLine_(0), hereColumn_(0) {}

// Returns the next token without consuming it; repeated calls give the same one. With text or a
// stream the pointer leads to current_, which take moves from and the next lex overwrites, so it
// must not be used after take.
const Token* Cursor::peek() {
    if (failed()) return nullptr;
    if (tokens_ != nullptr) {
        if (next_ >= tokens_->size()) return nullptr;
        const Token& t = (*tokens_)[next_];
        // Remembered for fail, which reports the place of the token last peeked.
        hereLine_ = t.line;
        hereColumn_ = t.column;
        return &t;
    }
    if (!haveCurrent_) {
        if (state_ == State::Done || !lex(current_)) return nullptr;
        haveCurrent_ = true;
        hereLine_ = current_.line;
        hereColumn_ = current_.column;
    }
    return &current_;
}

// With a token list the caller must have seen a token through peek first, as next_ is not checked
// here. With text, taking without a peek lexes the next token, and at the end or after a failure a
// default Token comes back.
Token Cursor::take() {
    if (tokens_ != nullptr) return (*tokens_)[next_++];
    if (!haveCurrent_ && peek() == nullptr) return Token{};
    haveCurrent_ = false;
    return std::move(current_);
}

// For errors found by consumers, such as a value of the wrong type. The place is that of the last
// token peeked, even if it has been taken since. A later failure does not replace an earlier one,
// so callers can report a general error after a null peek without hiding the syntax error behind
// it.
bool Cursor::fail(std::string text) {
    if (error_.empty()) {
        error_ = std::move(text);
        errorLine_ = hereLine_;
        errorColumn_ = hereColumn_;
    }
    return false;
}

std::string Cursor::errorWithPosition() const {
    if (errorLine_ == 0) return error_;
    return error_ + " at line " + std::to_string(errorLine_) + " column " + std::to_string(errorColumn_);
}

// For errors in the text itself: the place is the byte at index `at`, not the start of a token.
// Setting the state to Done and dropping the current token stops all further lexing.
bool Cursor::syntaxError(std::string text, size_t at) {
    if (error_.empty()) {
        error_ = std::move(text);
        errorLine_ = line_;
        // lineStart_ is an offset into the whole input while `at` is an index into the held part,
        // hence base_. With base_ 1000, `at` 24 and lineStart_ 1020 the column is 5. Columns count
        // bytes, not characters.
        errorColumn_ = static_cast<uint32_t>(base_ + at - lineStart_ + 1);
    }
    state_ = State::Done;
    haveCurrent_ = false;
    return false;
}

void Cursor::skipWhitespace() {
    while (have(pos_)) {
        const char c = text_[pos_];
        if (c == '\n') {
            // Newlines are counted here alone, which is enough because strings refuse raw control
            // characters and no other token can contain one.
            ++line_;
            lineStart_ = base_ + pos_ + 1;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

// A value that closes with no container open is the whole document, so the state becomes Done and
// whatever follows is left for finish to refuse. Otherwise a comma or the closing bracket must
// come next.
void Cursor::afterValue() { state_ = open_.empty() ? State::Done : State::AfterValue; }

// Produces one token per call; a comma or colon only changes the state and goes round the loop.
// After the brace of {"a":1} the states run FirstKey, Colon, Value, AfterValue and Done, giving
// Key, Unsigned and EndObject.
bool Cursor::lex(Token& out) {
    for (;;) {
        // Must come before start is taken, because it shifts pos_.
        dropConsumed();
        skipWhitespace();
        const bool atEnd = !have(pos_);
        const char c = atEnd ? '\0' : text_[pos_];
        const size_t start = pos_;
        // Resets the token and stamps it with the place of its first byte. It has to run before
        // lexString, lexLiteral or lexNumber, whose results it would otherwise wipe out.
        const auto begin = [&](Kind kind) {
            out = Token{};
            out.kind = kind;
            out.offset = base_ + start;
            out.line = line_;
            out.column = static_cast<uint32_t>(base_ + start - lineStart_ + 1);
        };
        // The pop comes before afterValue, which looks at open_ to decide whether the closed
        // container was the outermost one.
        const auto close = [&](Kind kind) {
            ++pos_;
            begin(kind);
            open_.pop_back();
            afterValue();
            return true;
        };
        switch (state_) {
        case State::Done: return false;
        case State::Colon:
            if (atEnd) return syntaxError("EOF while parsing an object", pos_);
            if (c != ':') return syntaxError("expected `:`", pos_);
            ++pos_;
            state_ = State::Value;
            continue;
        case State::AfterValue: {
            // open_ is not empty here, since afterValue chooses this state only while a container
            // is open.
            const bool object = open_.back() == '{';
            if (atEnd) return syntaxError(object ? "EOF while parsing an object" : "EOF while parsing a list", pos_);
            if (c == ',') {
                ++pos_;
                // Key and NextElement differ from FirstKey and FirstElement in refusing a closing
                // bracket, so {} and [] pass while {"a":1,} and [1,] are a trailing comma.
                state_ = object ? State::Key : State::NextElement;
                continue;
            }
            if (c == (object ? '}' : ']')) return close(object ? Kind::EndObject : Kind::EndArray);
            return syntaxError(object ? "expected `,` or `}`" : "expected `,` or `]`", pos_);
        }
        case State::FirstKey:
        case State::Key:
            if (atEnd) return syntaxError(state_ == State::FirstKey ? "EOF while parsing an object" : "EOF while parsing a value", pos_);
            if (c == '}') {
                if (state_ == State::Key) return syntaxError("trailing comma", pos_);
                return close(Kind::EndObject);
            }
            if (c != '"') return syntaxError("key must be a string", pos_);
            begin(Kind::Key);
            if (!lexString(out.text)) return false;
            state_ = State::Colon;
            return true;
        case State::Value:
        case State::FirstElement:
        case State::NextElement:
            if (atEnd) return syntaxError(state_ == State::FirstElement ? "EOF while parsing a list" : "EOF while parsing a value", pos_);
            if (c == ']' && state_ == State::FirstElement) return close(Kind::EndArray);
            if (c == ']' && state_ == State::NextElement) return syntaxError("trailing comma", pos_);
            if (c == '{' || c == '[') {
                // Checked before the push, so at most maxDepth_ containers are open at once. With
                // a limit of 1, [1] passes and [[1]] fails at its second bracket.
                if (open_.size() >= static_cast<size_t>(maxDepth_)) {
                    return syntaxError("nesting deeper than " + std::to_string(maxDepth_), pos_);
                }
                ++pos_;
                begin(c == '{' ? Kind::BeginObject : Kind::BeginArray);
                open_.push_back(c);
                state_ = c == '{' ? State::FirstKey : State::FirstElement;
                return true;
            }
            if (c == '"') {
                begin(Kind::String);
                if (!lexString(out.text)) return false;
            } else if (c == 't' || c == 'f' || c == 'n') {
                // The kind is provisional here and for numbers below; the lexing function sets the
                // real one.
                begin(Kind::Null);
                if (!lexLiteral(out)) return false;
            } else if (c == '-' || is_digit(c)) {
                begin(Kind::Null);
                if (!lexNumber(out)) return false;
            } else {
                return syntaxError("expected value", pos_);
            }
            afterValue();
            return true;
        }
    }
}

// The first letter picks the word and the rest must match it. What follows the word is not looked
// at here: in [truex] the token is true, and the x is then refused in the AfterValue state.
bool Cursor::lexLiteral(Token& out) {
    static constexpr std::string_view kWords[] = {"true", "false", "null"};
    const std::string_view word = text_[pos_] == 't' ? kWords[0] : text_[pos_] == 'f' ? kWords[1] : kWords[2];
    // pos_ moves along with i so that the error points at the first wrong letter, column 4 for
    // trux.
    for (size_t i = 0; i < word.size(); ++i, ++pos_) {
        if (!have(pos_)) return syntaxError("EOF while parsing a value", pos_);
        if (text_[pos_] != word[i]) return syntaxError("expected ident", pos_);
    }
    out.kind = word == "null" ? Kind::Null : Kind::Bool;
    out.boolean = word == "true";
    return true;
}

// Walks the number by the JSON grammar first and converts it afterwards, so the conversions see
// only well-formed input. Whole numbers become Unsigned, or Signed when they have a minus sign;
// the rest become Float.
bool Cursor::lexNumber(Token& out) {
    const size_t start = pos_;
    const auto digits = [&] {
        if (!have(pos_) || !is_digit(text_[pos_])) return false;
        while (have(pos_) && is_digit(text_[pos_])) ++pos_;
        return true;
    };
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    // A leading zero must stand alone before the fraction or exponent: 0 and 0.5 pass, 01 does
    // not.
    if (have(pos_) && text_[pos_] == '0') {
        ++pos_;
        if (have(pos_) && is_digit(text_[pos_])) return syntaxError("invalid number", pos_);
    } else if (!digits()) {
        return syntaxError("invalid number", pos_);
    }
    bool integral = true;
    if (have(pos_) && text_[pos_] == '.') {
        integral = false;
        ++pos_;
        if (!digits()) return syntaxError("invalid number", pos_);
    }
    if (have(pos_) && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (have(pos_) && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digits()) return syntaxError("invalid number", pos_);
    }
    // Taken only after the last call to have, which could have replaced text_ under an earlier
    // view.
    const std::string_view number = text_.substr(start, pos_ - start);
    if (integral) {
        const char* first = number.data();
        const char* last = number.data() + number.size();
        if (!negative) {
            uint64_t value = 0;
            // The digits are already checked, so this fails only when the value does not fit.
            // 18446744073709551615 stays an integer; one more falls through to the double below.
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                out.kind = Kind::Unsigned;
                out.unsignedValue = value;
                return true;
            }
        } else {
            int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                out.kind = Kind::Signed;
                out.signedValue = value;
                return true;
            }
        }
    }
    // Beyond 64 bits, or with a fraction or exponent: a double. strtod rounds correctly and
    // says ERANGE for both ends; only an overflow is refused (a tiny value reads as its
    // nearest double, zero included).
    const std::string copy(number);
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be mistaken for its own.
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) return syntaxError("number out of range", start);
    out.kind = Kind::Float;
    out.floatValue = value;
    // The number as written is kept so that describe can quote it unchanged.
    out.text = copy;
    return true;
}

// Starts on the opening quote and ends just past the closing one, with the decoded text in out. It
// alternates between copying plain runs and handling the single byte that stopped the run: a
// quote, a control character, a UTF-8 lead byte or a backslash.
bool Cursor::lexString(std::string& out) {
    ++pos_;  // the opening quote
    out.clear();
    for (;;) {
        // A run of plain ASCII is copied at once.
        size_t run = pos_;
        // Scans only what is already held, which avoids a call to have for each byte.
        while (run < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[run]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= text_.size()) {
            // The run reached the end of what is held: more of a streamed text, or the end.
            if (!have(pos_)) return syntaxError("EOF while parsing a string", pos_);
            continue;
        }
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c < 0x20) return syntaxError("control character (\\u0000-\\u001F) found while parsing a string", pos_);
        if (c >= 0x80) {
            // The result is ignored on purpose: near the end of the input a shorter sequence may
            // still be complete, and utf8_decode gets the real end. The pointers are taken after
            // this call because it may replace text_.
            have(pos_ + 3);  // a UTF-8 sequence is at most four bytes
            const char* p = text_.data() + pos_;
            const char* const end = text_.data() + text_.size();
            int32_t codePoint = 0;
            if (!utf8_decode(&p, end, &codePoint)) return syntaxError("invalid unicode code point", pos_);
            // The sequence is copied as it stood once it has decoded; p now points just past it.
            out.append(text_.data() + pos_, static_cast<size_t>(p - (text_.data() + pos_)));
            pos_ = static_cast<size_t>(p - text_.data());
            continue;
        }
        // An escape.
        ++pos_;
        if (!have(pos_)) return syntaxError("EOF while parsing a string", pos_);
        const char e = text_[pos_];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            // Four hex digits at `at` (just after the 'u'); -1 with the failure reported.
            const auto hex4 = [&](size_t at) -> int32_t {
                // Four digits give at most 0xFFFF, so a negative result can only mean failure.
                int32_t value = 0;
                for (size_t i = 0; i < 4; ++i) {
                    if (!have(at + i)) {
                        syntaxError("EOF while parsing a string", at + i);
                        return -1;
                    }
                    const int digit = hex_value(text_[at + i]);
                    if (digit < 0) {
                        syntaxError("invalid escape", at + i);
                        return -1;
                    }
                    value = value * 16 + digit;
                }
                return value;
            };
            // pos_ is on the u, so this is the backslash; surrogate errors point at the start of
            // the escape.
            const size_t escape = pos_ - 1;
            int32_t unit = hex4(pos_ + 1);
            if (unit < 0) return false;
            // Leaves pos_ on the last hex digit, since the shared step after the switch moves past
            // it, as it does for the one-letter escapes.
            pos_ += 4;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return syntaxError("lone trailing surrogate in hex escape", escape);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // The low half must follow as another \u escape.
                for (size_t i = 1; i <= 2; ++i) {
                    if (!have(pos_ + i)) return syntaxError("EOF while parsing a string", pos_ + i);
                    // The index picks the backslash for i = 1 and the u for i = 2.
                    if (text_[pos_ + i] != "\\u"[i - 1]) return syntaxError("lone leading surrogate in hex escape", escape);
                }
                const int32_t low = hex4(pos_ + 3);
                if (low < 0) return false;
                if (low < 0xDC00 || low > 0xDFFF) return syntaxError("lone leading surrogate in hex escape", escape);
                // Each half carries ten bits above 0x10000. For D83D and DE00 that is 0x10000 +
                // 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                pos_ += 6;
            }
            append_utf8(out, static_cast<uint32_t>(unit));
            break;
        }
        default: return syntaxError("invalid escape", pos_);
        }
        ++pos_;
    }
}

// Consumes one whole value without recursion by counting open containers: over [1,[2]] depth goes
// 1, 1, 2, 2, 1, 0. To skip an object member take its key first, because a Key at depth 0 ends the
// loop by itself.
bool Cursor::skip() {
    int depth = 0;
    do {
        const Token* t = peek();
        if (t == nullptr) return fail("unexpected end of input");
        switch (t->kind) {
        case Kind::BeginObject:
        case Kind::BeginArray: ++depth; break;
        case Kind::EndObject:
        case Kind::EndArray: --depth; break;
        default: break;
        }
        // The kind is read before this, as take invalidates t.
        take();
    } while (depth > 0);
    return true;
}

// Succeeds only when the whole input has been consumed without an error. A caller that stops
// reading early gets trailing characters as well.
bool Cursor::finish() {
    if (failed()) return false;
    if (tokens_ != nullptr) {
        if (peek() != nullptr) return fail("trailing characters");
        return true;
    }
    // Either a peeked token was never taken or the top-level value is not complete.
    if (haveCurrent_ || state_ != State::Done) return fail("trailing characters");
    skipWhitespace();
    if (have(pos_)) return syntaxError("trailing characters", pos_);
    return true;
}

// The loop ends at the end of the text and on an error alike, and finish tells which. On failure
// tokens keeps what was read before the error, and error carries no position.
bool tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    error.clear();
    Cursor c(text);
    while (c.peek() != nullptr) tokens.push_back(c.take());
    if (!c.finish()) {
        error = c.error();
        return false;
    }
    return true;
}

// Emits the tokens of an in-memory value, walking it with its own stack instead of recursion.
// {"a":[1]} gives BeginObject, Key, BeginArray, the number, EndArray and EndObject. The stack
// holds pointers and iterators into value, which must stay unchanged meanwhile.
bool tokenize_value(const nlohmann::json& value, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    error.clear();
    // Each open container with the position of its next member; values come out in member order.
    struct Open {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::vector<Open> open;
    const nlohmann::json* current = &value;
    while (true) {
        // current is set when a value waits to be emitted; null means carrying on with the
        // innermost open container.
        if (current) {
            switch (current->type()) {
            case nlohmann::json::value_t::null:
            case nlohmann::json::value_t::discarded: tokens.push_back(Token{.kind = Kind::Null}); break;
            case nlohmann::json::value_t::boolean:
                tokens.push_back(Token{.kind = Kind::Bool, .boolean = current->get<bool>()});
                break;
            // The kind follows how nlohmann stores the number, so a value built from the int 5
            // arrives as Signed while the text 5 gives Unsigned. Consumers of integers have to
            // accept both.
            case nlohmann::json::value_t::number_integer:
                tokens.push_back(Token{.kind = Kind::Signed, .signedValue = current->get<int64_t>()});
                break;
            case nlohmann::json::value_t::number_unsigned:
                tokens.push_back(Token{.kind = Kind::Unsigned, .unsignedValue = current->get<uint64_t>()});
                break;
            case nlohmann::json::value_t::number_float:
                tokens.push_back(Token{.kind = Kind::Float, .floatValue = current->get<double>()});
                break;
            case nlohmann::json::value_t::string:
                tokens.push_back(Token{.kind = Kind::String, .text = current->get<std::string>()});
                break;
            case nlohmann::json::value_t::binary: error = "binary value in JSON"; return false;
            case nlohmann::json::value_t::object:
            case nlohmann::json::value_t::array:
                if (static_cast<int>(open.size()) >= kMaxDepth) {
                    error = "nesting deeper than 256";
                    return false;
                }
                tokens.push_back(Token{.kind = current->is_object() ? Kind::BeginObject : Kind::BeginArray});
                open.push_back({current, current->cbegin()});
                break;
            }
            current = nullptr;
        }
        // Reached with an empty stack after a scalar root, or once the outermost container has
        // been closed.
        if (open.empty()) return true;
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            tokens.push_back(Token{.kind = top.container->is_object() ? Kind::EndObject : Kind::EndArray});
            open.pop_back();
            continue;
        }
        if (top.container->is_object()) tokens.push_back(Token{.kind = Kind::Key, .text = top.next.key()});
        current = &*top.next;
        // Advanced before the next round may push a child, since growing open would invalidate
        // top.
        ++top.next;
    }
}

// Words a token for error messages; null is allowed and reads as the end of input. A Float without
// its written text is formatted from its value.
std::string Cursor::describe(const Token* t) {
    if (!t) return "end of input";
    switch (t->kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (t->boolean ? "true" : "false") + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(t->unsignedValue) + "`";
    case Kind::Signed: return "integer `" + std::to_string(t->signedValue) + "`";
    case Kind::Float: return "floating point `" + (t->text.empty() ? format_f64(t->floatValue) : t->text) + "`";
    case Kind::String: return "string \"" + t->text + "\"";
    case Kind::Key: return "key \"" + t->text + "\"";
    case Kind::BeginObject: return "map";
    case Kind::BeginArray: return "sequence";
    case Kind::EndObject:
    case Kind::EndArray: return "end of container";
    }
    return "value";
}

// Reads exactly one value and leaves the cursor just after it. It recurses once per nested
// container, so for text the cursor's depth limit bounds the recursion. On failure value may hold
// the part read so far.
bool read_value(Cursor& c, nlohmann::json& value) {
    if (c.peek() == nullptr) return c.fail("unexpected end of input");
    // Held by value, because reading the members overwrites the cursor's current token.
    const Token token = c.take();
    switch (token.kind) {
    case Kind::Null: value = nullptr; return true;
    case Kind::Bool: value = token.boolean; return true;
    case Kind::Unsigned: value = token.unsignedValue; return true;
    case Kind::Signed: value = token.signedValue; return true;
    case Kind::Float: value = token.floatValue; return true;
    case Kind::String: value = token.text; return true;
    case Kind::BeginArray:
        value = nlohmann::json::array();
        while (c.peek() && c.peek()->kind != Kind::EndArray) {
            nlohmann::json element;
            if (!read_value(c, element)) return false;
            value.push_back(std::move(element));
        }
        // The loop also stops when peek gives null; fail then keeps an earlier error if there is
        // one.
        if (!c.peek()) return c.fail("unexpected end of input");
        c.take();
        return true;
    case Kind::BeginObject:
        value = nlohmann::json::object();
        while (c.peek() && c.peek()->kind == Kind::Key) {
            const std::string name = c.take().text;
            nlohmann::json member;
            if (!read_value(c, member)) return false;
            value[name] = std::move(member);  // a repeated name keeps the later value
        }
        // Anything but a key or the end is refused here, which a hand-built token list could
        // contain.
        if (!c.peek() || c.peek()->kind != Kind::EndObject) return c.fail("unexpected end of input");
        c.take();
        return true;
    // A Key or a container end where a value should start lands here.
    default: return c.fail("unexpected " + Cursor::describe(&token));
    }
}

}  // namespace Mirn::json
