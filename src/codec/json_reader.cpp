#include "codec/json_reader.h"

#include <nlohmann/json.hpp>

namespace Mirn::json {
namespace {

using Kind = Token::Kind;

// nlohmann SAX handler that appends tokens and refuses nesting beyond kMaxDepth.
class TokenSax {
public:
    TokenSax(std::vector<Token>& tokens, std::string& error) : tokens_(tokens), error_(error) {}

    bool null() { return push(Kind::Null); }
    bool boolean(bool value) {
        tokens_.push_back(Token{.kind = Kind::Bool, .boolean = value});
        return true;
    }
    bool number_integer(int64_t value) {
        tokens_.push_back(Token{.kind = Kind::Signed, .signedValue = value});
        return true;
    }
    bool number_unsigned(uint64_t value) {
        tokens_.push_back(Token{.kind = Kind::Unsigned, .unsignedValue = value});
        return true;
    }
    bool number_float(double value, const std::string& text) {
        tokens_.push_back(Token{.kind = Kind::Float, .floatValue = value, .text = text});
        return true;
    }
    bool string(std::string& value) {
        tokens_.push_back(Token{.kind = Kind::String, .text = std::move(value)});
        return true;
    }
    bool binary(nlohmann::json::binary_t&) { return fail("binary value in JSON"); }
    bool start_object(size_t) { return open(Kind::BeginObject); }
    bool key(std::string& value) {
        tokens_.push_back(Token{.kind = Kind::Key, .text = std::move(value)});
        return true;
    }
    bool end_object() { return close(Kind::EndObject); }
    bool start_array(size_t) { return open(Kind::BeginArray); }
    bool end_array() { return close(Kind::EndArray); }
    bool parse_error(size_t position, const std::string&, const nlohmann::json::exception& e) {
        return fail(std::string(e.what()) + " at byte " + std::to_string(position));
    }

private:
    bool push(Kind kind) {
        tokens_.push_back(Token{.kind = kind});
        return true;
    }
    bool open(Kind kind) {
        if (++depth_ > kMaxDepth) return fail("nesting deeper than 256");
        return push(kind);
    }
    bool close(Kind kind) {
        --depth_;
        return push(kind);
    }
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }
    std::vector<Token>& tokens_;
    std::string& error_;
    int depth_ = 0;
};

}  // namespace

bool tokenize_text(std::string_view text, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    error.clear();
    TokenSax sax(tokens, error);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
    if (!ok && error.empty()) error = "invalid JSON";
    return ok && error.empty();
}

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
        if (current) {
            switch (current->type()) {
            case nlohmann::json::value_t::null:
            case nlohmann::json::value_t::discarded: tokens.push_back(Token{.kind = Kind::Null}); break;
            case nlohmann::json::value_t::boolean:
                tokens.push_back(Token{.kind = Kind::Bool, .boolean = current->get<bool>()});
                break;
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
        if (open.empty()) return true;
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            tokens.push_back(Token{.kind = top.container->is_object() ? Kind::EndObject : Kind::EndArray});
            open.pop_back();
            continue;
        }
        if (top.container->is_object()) tokens.push_back(Token{.kind = Kind::Key, .text = top.next.key()});
        current = &*top.next;
        ++top.next;
    }
}

bool Cursor::fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
}

std::string Cursor::describe(const Token* t) {
    if (!t) return "end of input";
    switch (t->kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (t->boolean ? "true" : "false") + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(t->unsignedValue) + "`";
    case Kind::Signed: return "integer `" + std::to_string(t->signedValue) + "`";
    case Kind::Float: return "floating point `" + (t->text.empty() ? std::to_string(t->floatValue) : t->text) + "`";
    case Kind::String: return "string \"" + t->text + "\"";
    case Kind::Key: return "key \"" + t->text + "\"";
    case Kind::BeginObject: return "map";
    case Kind::BeginArray: return "sequence";
    case Kind::EndObject:
    case Kind::EndArray: return "end of container";
    }
    return "value";
}

bool Cursor::skip() {
    int depth = 0;
    do {
        const Token* t = peek();
        if (!t) return fail("unexpected end of input");
        ++pos_;
        switch (t->kind) {
        case Kind::BeginObject:
        case Kind::BeginArray: ++depth; break;
        case Kind::EndObject:
        case Kind::EndArray: --depth; break;
        default: break;
        }
    } while (depth > 0);
    return true;
}

bool read_value(Cursor& c, nlohmann::json& value) {
    const Token* t = c.peek();
    if (!t) return c.fail("unexpected end of input");
    const Token& token = c.take();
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
        if (!c.peek()) return c.fail("unexpected end of input");
        c.take();
        return true;
    case Kind::BeginObject:
        value = nlohmann::json::object();
        while (c.peek() && c.peek()->kind == Kind::Key) {
            const std::string& name = c.take().text;
            nlohmann::json member;
            if (!read_value(c, member)) return false;
            value[name] = std::move(member);  // a repeated name keeps the later value
        }
        if (!c.peek() || c.peek()->kind != Kind::EndObject) return c.fail("unexpected end of input");
        c.take();
        return true;
    default: return c.fail("unexpected " + Cursor::describe(&token));
    }
}

}  // namespace Mirn::json
