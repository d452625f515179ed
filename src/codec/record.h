#pragma once
// Records described once, encoded four ways. A record type T gets a Description<T> with its name
// and its fields (name and member, in written order); from that alone come the CBOR writer and
// reader, the JSON text writer and reader and the JSON value (nlohmann::json) writer and reader.
// Field types: bool, unsigned integers (u8 to u64), signed integers (i8 to i64), float, double,
// std::string, a list of text,
// std::optional<X> (the only optional fields: absent is written as null; missing, null or
// undefined reads as absent), std::map<std::string, X> (a map of names: a repeated name keeps the
// later value), nlohmann::json (a free JSON value) and described records.
// JSON text only (no CBOR or value form): std::array<X, N> (an array of exactly N values, the
// pairs of messages) and enumerations with payloads, std::variant<A...>, whose alternatives are
// described records named as their variant: one without fields is a bare variant, written as its
// name (read also as {"Name": null}); one marked `newtype` carries its single field's value
// ({"Name": value}); any other carries the record ({"Name": {...}} or the array form). An
// EnumName<V> specialisation names the enumeration in errors.
// Writers write every field, in field order. Readers take keys in any order, skip unknown ones,
// refuse a repeated field ("duplicate field `x`") or a missing required one ("missing field
// `x`"), check every integer against its field's range, refuse an integer where a float
// is expected in CBOR, and accept in JSON also the array form of a record (values in field order).
// Heavy header (nlohmann/json.hpp): include it only where records are defined. Any thread.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/cbor_reader.h"
#include "codec/cbor_writer.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace Mirn::records {

template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member};
}

// Specialised for each record: `static constexpr std::string_view name` and
// `static constexpr auto fields = std::tuple{field("a", &T::a), ...}`.
template <class T>
struct Description;

template <class T>
concept Described = requires {
    Description<T>::name;
    Description<T>::fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsNameMap : std::false_type {};
template <class T>
struct IsNameMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsFixedArray : std::false_type {};
template <class T, size_t N>
struct IsFixedArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

// The name of an enumeration (a std::variant of described alternatives) in reading errors.
template <class V>
struct EnumName {
    static constexpr std::string_view name = "";
};

template <class T>
constexpr bool is_unsigned_field = std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

template <class T>
constexpr std::string_view unsigned_name() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
}

template <class T>
constexpr bool is_signed_field = std::is_integral_v<T> && std::is_signed_v<T>;

// The name of an integer field's type in reading errors ("expected i32").
template <class T>
constexpr std::string_view signed_name() {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
}

template <class T>
constexpr size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Description<T>::fields)>>;
}

// An alternative of an enumeration that carries the value of its one field, not a record.
template <class T>
constexpr bool is_newtype() {
    if constexpr (requires { Description<T>::newtype; }) return Description<T>::newtype && field_count<T>() == 1;
    else return false;
}

// Calls fn(index, field) for each field of T in order.
template <class T, class F>
void for_each_field(F&& fn) {
    std::apply(
        [&](const auto&... f) {
            size_t index = 0;
            (fn(index++, f), ...);
        },
        Description<T>::fields);
}

namespace detail {

// Reads the value of the field named `key` with read(member); false when no field has that name.
// A field seen before fails with "duplicate field".
template <class T, class Fail, class Read>
bool read_named_field(T& v, std::string_view key, uint64_t& seen, Fail&& fail, Read&& read) {
    static_assert(field_count<T>() <= 64);
    bool matched = false;
    for_each_field<T>([&](size_t index, const auto& f) {
        if (matched || f.name != key) return;
        matched = true;
        if (seen >> index & 1) {
            fail("duplicate field `" + std::string(f.name) + "`");
            return;
        }
        seen |= uint64_t{1} << index;
        read(v.*(f.member));
    });
    return matched;
}

// Fields not seen: optional ones become absent, a required one fails with "missing field".
template <class T, class Fail>
void finish_record(T& v, uint64_t seen, Fail&& fail) {
    for_each_field<T>([&](size_t index, const auto& f) {
        if (seen >> index & 1) return;
        using M = std::remove_cvref_t<decltype(v.*(f.member))>;
        if constexpr (IsOptional<M>::value) (v.*(f.member)).reset();
        else fail("missing field `" + std::string(f.name) + "`");
    });
}

}  // namespace detail

// JSON values (non-template parts, record.cpp).
void write_cbor_value(cbor::Writer& w, const nlohmann::json& value);
bool read_cbor_value(cbor::Reader& r, nlohmann::json& value);
void write_json_text_value(json::TextWriter& w, const nlohmann::json& value);

// ---- CBOR ----

template <class T>
void write_cbor(cbor::Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (is_unsigned_field<T>) {
        w.unsignedInt(v);
    } else if constexpr (is_signed_field<T>) {
        w.signedInt(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.float64(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.text(v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) write_cbor(w, *v);
        else w.null();
    } else if constexpr (IsList<T>::value) {
        w.beginArray(v.size());
        for (const auto& element : v) write_cbor(w, element);
    } else if constexpr (IsNameMap<T>::value) {
        w.beginMap(v.size());
        for (const auto& [name, element] : v) {
            w.text(name);
            write_cbor(w, element);
        }
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        write_cbor_value(w, v);
    } else {
        static_assert(Described<T>, "not a record field type");
        w.beginMap(field_count<T>());
        for_each_field<T>([&](size_t, const auto& f) {
            w.text(f.name);
            write_cbor(w, v.*(f.member));
        });
    }
}

template <class T>
bool read_cbor(cbor::Reader& r, T& v);

namespace detail {

template <class T>
bool read_cbor_record(cbor::Reader& r, T& v) {
    cbor::Reader::Container map;
    if (!r.enterMap(map)) return false;
    uint64_t seen = 0;
    const auto fail = [&](std::string text) { r.fail(std::move(text)); };
    while (r.more(map)) {
        std::string_view key;
        if (!r.readKey(key)) return false;
        if (!read_named_field(v, key, seen, fail, [&](auto& member) { read_cbor(r, member); })) r.skip();
        if (r.failed()) return false;
    }
    if (r.failed()) return false;
    finish_record(v, seen, fail);
    return !r.failed();
}

}  // namespace detail

template <class T>
bool read_cbor(cbor::Reader& r, T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return r.readBool(v);
    } else if constexpr (is_unsigned_field<T>) {
        uint64_t value = 0;
        if (!r.readUnsigned(value, unsigned_name<T>())) return false;
        if (value > std::numeric_limits<T>::max()) {
            return r.fail("invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(unsigned_name<T>()));
        }
        v = static_cast<T>(value);
        return true;
    } else if constexpr (is_signed_field<T>) {
        bool negative = false;
        uint64_t magnitude = 0;  // a negative item holds -1 - magnitude
        if (!r.readInteger(negative, magnitude)) return false;
        const uint64_t limit = negative ? static_cast<uint64_t>(-(std::numeric_limits<T>::min() + 1))
                                        : static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (magnitude > limit) {
            const std::string number = !negative ? std::to_string(magnitude)
                                       : magnitude == std::numeric_limits<uint64_t>::max()
                                           ? std::string("-18446744073709551616")
                                           : "-" + std::to_string(magnitude + 1);
            return r.fail("invalid value: integer `" + number + "`, expected " + std::string(signed_name<T>()));
        }
        v = negative ? static_cast<T>(-1 - static_cast<int64_t>(magnitude)) : static_cast<T>(magnitude);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double value = 0;
        if (!r.readFloat(value)) return false;
        v = static_cast<T>(value);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.readText(v);
    } else if constexpr (IsOptional<T>::value) {
        // A tagged null is not a null: it then fails as the inner type.
        if (!r.skipTags() && r.takeNullOrUndefined()) {
            v.reset();
            return !r.failed();
        }
        if (r.failed()) return false;
        v.emplace();
        return read_cbor(r, *v);
    } else if constexpr (IsList<T>::value) {
        cbor::Reader::Container array;
        if (!r.enterArray(array)) return false;
        v.clear();
        while (r.more(array)) {
            if (!read_cbor(r, v.emplace_back())) return false;
        }
        return !r.failed();
    } else if constexpr (IsNameMap<T>::value) {
        cbor::Reader::Container map;
        if (!r.enterMap(map)) return false;
        v.clear();
        std::string name;
        while (r.more(map)) {
            if (!r.readText(name)) return false;
            typename T::mapped_type element{};
            if (!read_cbor(r, element)) return false;
            v.insert_or_assign(name, std::move(element));
        }
        return !r.failed();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return read_cbor_value(r, v);
    } else {
        static_assert(Described<T>, "not a record field type");
        return detail::read_cbor_record(r, v);
    }
}

// The record's bytes; nothing on failure, with the reason in *error. Bytes after the item are
// refused unless `allowTrailing` (readers that take the first item of a larger buffer).
template <class T>
std::vector<uint8_t> to_cbor(const T& value) {
    std::vector<uint8_t> out;
    cbor::Writer w(out);
    write_cbor(w, value);
    return out;
}

template <class T>
std::optional<T> from_cbor(std::span<const uint8_t> bytes, std::string* error = nullptr, bool allowTrailing = false) {
    cbor::Reader r(bytes);
    T value{};
    if (read_cbor(r, value) && !allowTrailing && !r.atEnd()) r.fail("trailing data after the record");
    if (r.failed()) {
        if (error) *error = r.error();
        return std::nullopt;
    }
    return value;
}

// ---- JSON text ----

template <class T>
void write_json_text(json::TextWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (is_unsigned_field<T>) {
        w.unsignedInt(v);
    } else if constexpr (is_signed_field<T>) {
        w.signedInt(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.float32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.float64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.string(v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) write_json_text(w, *v);
        else w.null();
    } else if constexpr (IsList<T>::value) {
        w.beginArray();
        for (const auto& element : v) write_json_text(w, element);
        w.endArray();
    } else if constexpr (IsNameMap<T>::value) {
        w.beginObject();
        for (const auto& [name, element] : v) {
            w.key(name);
            write_json_text(w, element);
        }
        w.endObject();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        write_json_text_value(w, v);
    } else if constexpr (IsFixedArray<T>::value) {
        w.beginArray();
        for (const auto& element : v) write_json_text(w, element);
        w.endArray();
    } else if constexpr (IsVariant<T>::value) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                static_assert(Described<A>, "an enumeration's alternatives are described records");
                if constexpr (field_count<A>() == 0) {
                    w.string(Description<A>::name);
                    return;
                } else {
                    w.beginObject();
                    w.key(Description<A>::name);
                    if constexpr (is_newtype<A>()) {
                        write_json_text(w, alternative.*(std::get<0>(Description<A>::fields).member));
                    } else {
                        write_json_text<A>(w, alternative);
                    }
                    w.endObject();
                }
            },
            v);
    } else {
        static_assert(Described<T>, "not a record field type");
        w.beginObject();
        for_each_field<T>([&](size_t, const auto& f) {
            w.key(f.name);
            write_json_text(w, v.*(f.member));
        });
        w.endObject();
    }
}

template <class T>
std::string to_json_text(const T& value, json::FloatNotation notation = json::FloatNotation::Shortest) {
    std::string out;
    out.reserve(1024);  // most records fit; saves the first few regrowths
    json::TextWriter w(out, notation);
    write_json_text(w, value);
    return out;
}

// ---- JSON value: f32 widened to f64; objects keep their members in byte order of the names ----

template <class T>
nlohmann::json to_json_value(const T& v) {
    if constexpr (std::is_same_v<T, bool> || is_unsigned_field<T> || is_signed_field<T> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, nlohmann::json>) {
        return v;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(nullptr);
    } else if constexpr (IsOptional<T>::value) {
        return v ? to_json_value(*v) : nlohmann::json(nullptr);
    } else if constexpr (IsList<T>::value) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : v) out.push_back(to_json_value(element));
        return out;
    } else if constexpr (IsNameMap<T>::value) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [name, element] : v) out[name] = to_json_value(element);
        return out;
    } else {
        static_assert(Described<T>, "not a record field type");
        nlohmann::json out = nlohmann::json::object();
        for_each_field<T>([&](size_t, const auto& f) { out[std::string(f.name)] = to_json_value(v.*(f.member)); });
        return out;
    }
}

// ---- JSON reading (text and value go through the same token walk) ----

template <class T>
bool read_json(json::Cursor& c, T& v);

namespace detail {

using json::Token;

inline bool expect(json::Cursor& c, Token::Kind kind, std::string_view expected) {
    const Token* t = c.peek();
    if (!t || t->kind != kind) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected " + std::string(expected));
    c.take();
    return true;
}

template <class T>
bool read_json_record(json::Cursor& c, T& v) {
    constexpr size_t n = field_count<T>();
    const std::string expected = "struct " + std::string(Description<T>::name);
    const Token* t = c.peek();
    if (t && t->kind == Token::Kind::BeginArray) {
        c.take();
        for_each_field<T>([&](size_t index, const auto& f) {
            if (c.failed()) return;
            const Token* next = c.peek();
            if (next && next->kind == Token::Kind::EndArray) {
                c.fail("invalid length " + std::to_string(index) + ", expected " + expected + " with " + std::to_string(n) +
                       (n == 1 ? " element" : " elements"));
                return;
            }
            read_json(c, v.*(f.member));
        });
        if (c.failed()) return false;
        // A value after the last field (a comma before `]` alone is the tokenizer's "trailing
        // comma").
        const Token* end = c.peek();
        if (!end || end->kind != Token::Kind::EndArray) return c.fail("trailing characters");
        c.take();
        return true;
    }
    if (!t || t->kind != Token::Kind::BeginObject) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected " + expected);
    c.take();
    uint64_t seen = 0;
    const auto fail = [&](std::string text) { c.fail(std::move(text)); };
    while (c.peek() && c.peek()->kind == Token::Kind::Key) {
        const std::string key = c.take().text;
        if (!read_named_field(v, key, seen, fail, [&](auto& member) { read_json(c, member); })) c.skip();
        if (c.failed()) return false;
    }
    if (!expect(c, Token::Kind::EndObject, "end of object")) return false;
    finish_record(v, seen, fail);
    return !c.failed();
}

template <class T>
bool read_json_fixed_array(json::Cursor& c, T& v) {
    constexpr size_t n = std::tuple_size_v<T>;
    if (!expect(c, Token::Kind::BeginArray, "a tuple of size " + std::to_string(n))) return false;
    for (size_t i = 0; i < n; ++i) {
        const Token* next = c.peek();
        if (next && next->kind == Token::Kind::EndArray) {
            return c.fail("invalid length " + std::to_string(i) + ", expected a tuple of size " + std::to_string(n));
        }
        if (!read_json(c, v[i])) return false;
    }
    const Token* end = c.peek();
    if (!end || end->kind != Token::Kind::EndArray) return c.fail("trailing characters");
    c.take();
    return true;
}

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`": the variants an unknown name could have been.
template <class... A>
std::string expected_variants() {
    const std::string_view names[] = {Description<A>::name...};
    const size_t n = sizeof...(A);
    const auto quoted = [&](size_t i) { return "`" + std::string(names[i]) + "`"; };
    if (n == 1) return quoted(0);
    if (n == 2) return quoted(0) + " or " + quoted(1);
    std::string out = "one of ";
    for (size_t i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + quoted(i);
    return out;
}

// The index of the alternative named `name`; the number of alternatives when none is.
template <class... A>
size_t variant_index(std::string_view name) {
    const std::string_view names[] = {Description<A>::name...};
    for (size_t i = 0; i < sizeof...(A); ++i) {
        if (names[i] == name) return i;
    }
    return sizeof...(A);
}

// Reads alternative `index` into v. A bare name (`bare`) has no payload; otherwise the cursor
// stands at the value of the enumeration's one member.
template <class... A>
bool read_json_alternative(json::Cursor& c, std::variant<A...>& v, size_t index, bool bare) {
    bool ok = false;
    const auto attempt = [&]<size_t I>(std::integral_constant<size_t, I>) {
        using Alt = std::variant_alternative_t<I, std::variant<A...>>;
        if (I != index) return;
        if constexpr (field_count<Alt>() == 0) {
            if (!bare) {
                const Token* t = c.peek();
                if (!t || t->kind != Token::Kind::Null) {
                    c.fail("invalid type: " + json::Cursor::describe(t) + ", expected unit");
                    return;
                }
                c.take();
            }
            v.template emplace<I>();
            ok = true;
        } else if (bare) {
            c.fail(is_newtype<Alt>() ? "invalid type: unit variant, expected newtype variant"
                                     : "invalid type: unit variant, expected struct variant");
        } else {
            Alt& alternative = v.template emplace<I>();
            if constexpr (is_newtype<Alt>()) {
                ok = read_json(c, alternative.*(std::get<0>(Description<Alt>::fields).member));
            } else {
                ok = read_json(c, alternative);
            }
        }
    };
    [&]<size_t... I>(std::index_sequence<I...>) {
        (attempt(std::integral_constant<size_t, I>{}), ...);
    }(std::index_sequence_for<A...>{});
    return ok && !c.failed();
}

// An enumeration: its bare variant name as a string, or an object of one member, the variant's
// name and its payload.
template <class... A>
bool read_json_variant(json::Cursor& c, std::variant<A...>& v) {
    using V = std::variant<A...>;
    const std::string expected = "enum " + std::string(EnumName<V>::name);
    const auto unknown = [&](std::string_view name) {
        return c.fail("unknown variant `" + std::string(name) + "`, expected " + expected_variants<A...>());
    };
    const Token* t = c.peek();
    if (t && t->kind == Token::Kind::String) {
        // Checked before the name is taken, so that a fault is placed at the name.
        const size_t index = variant_index<A...>(t->text);
        if (index == sizeof...(A)) return unknown(t->text);
        if (!read_json_alternative(c, v, index, true)) return false;
        c.take();
        return true;
    }
    if (!t || t->kind != Token::Kind::BeginObject) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected " + expected);
    c.take();
    const Token* key = c.peek();
    if (!key || key->kind != Token::Kind::Key) {
        if (c.failed()) return false;
        return c.fail("invalid length 0, expected " + expected + " as a map of one member");
    }
    const size_t index = variant_index<A...>(key->text);
    if (index == sizeof...(A)) return unknown(key->text);
    c.take();
    if (!read_json_alternative(c, v, index, false)) return false;
    const Token* end = c.peek();
    if (end && end->kind == Token::Kind::Key) return c.fail("invalid length 2, expected " + expected + " as a map of one member");
    return expect(c, Token::Kind::EndObject, "end of object");
}

}  // namespace detail

template <class T>
bool read_json(json::Cursor& c, T& v) {
    using json::Token;
    if (c.failed()) return false;
    const Token* t = c.peek();
    if constexpr (std::is_same_v<T, bool>) {
        if (!t || t->kind != Token::Kind::Bool) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected a boolean");
        v = c.take().boolean;
        return true;
    } else if constexpr (is_unsigned_field<T>) {
        const std::string expected(unsigned_name<T>());
        if (!t || t->kind != Token::Kind::Unsigned) {
            const bool negative = t && t->kind == Token::Kind::Signed;
            return c.fail(std::string(negative ? "invalid value: " : "invalid type: ") + json::Cursor::describe(t) + ", expected " + expected);
        }
        // Checked here: a cast would keep the low bits of 4294967296 for a u32.
        if (t->unsignedValue > std::numeric_limits<T>::max()) {
            return c.fail("invalid value: " + json::Cursor::describe(t) + ", expected " + expected);
        }
        v = static_cast<T>(c.take().unsignedValue);
        return true;
    } else if constexpr (is_signed_field<T>) {
        // Only integers: 1.0 is a floating point, "3" a string, whatever they hold.
        const std::string expected(signed_name<T>());
        const bool inRange = t && ((t->kind == Token::Kind::Unsigned &&
                                    t->unsignedValue <= static_cast<uint64_t>(std::numeric_limits<T>::max())) ||
                                   (t->kind == Token::Kind::Signed && t->signedValue >= std::numeric_limits<T>::min()));
        if (!inRange) {
            const bool integer = t && (t->kind == Token::Kind::Unsigned || t->kind == Token::Kind::Signed);
            return c.fail(std::string(integer ? "invalid value: " : "invalid type: ") + json::Cursor::describe(t) + ", expected " + expected);
        }
        const Token token = c.take();
        v = token.kind == Token::Kind::Unsigned ? static_cast<T>(token.unsignedValue) : static_cast<T>(token.signedValue);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!t) return c.fail("unexpected end of input");
        const Token& token = *t;
        if (token.kind == Token::Kind::Unsigned) v = static_cast<T>(token.unsignedValue);
        else if (token.kind == Token::Kind::Signed) v = static_cast<T>(token.signedValue);
        else if (token.kind != Token::Kind::Float) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected a float");
        else if constexpr (std::is_same_v<T, float>) {
            // From the text: rounding the decimal to double first could round twice.
            float value = static_cast<float>(token.floatValue);
            if (!token.text.empty()) {
                const auto result = std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
                if (result.ec != std::errc{}) value = static_cast<float>(token.floatValue);
            }
            v = value;
        } else {
            v = token.floatValue;
        }
        c.take();
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!t || t->kind != Token::Kind::String) return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected a string");
        v = c.take().text;
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (t && t->kind == Token::Kind::Null) {
            c.take();
            v.reset();
            return true;
        }
        v.emplace();
        return read_json(c, *v);
    } else if constexpr (IsList<T>::value) {
        if (!detail::expect(c, Token::Kind::BeginArray, "a sequence")) return false;
        v.clear();
        while (c.peek() && c.peek()->kind != Token::Kind::EndArray) {
            if (!read_json(c, v.emplace_back())) return false;
        }
        return detail::expect(c, Token::Kind::EndArray, "end of sequence");
    } else if constexpr (IsNameMap<T>::value) {
        if (!detail::expect(c, Token::Kind::BeginObject, "a map")) return false;
        v.clear();
        while (c.peek() && c.peek()->kind == Token::Kind::Key) {
            std::string name = c.take().text;
            typename T::mapped_type element{};
            if (!read_json(c, element)) return false;
            v.insert_or_assign(std::move(name), std::move(element));
        }
        return detail::expect(c, Token::Kind::EndObject, "end of map");
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return json::read_value(c, v);
    } else if constexpr (IsFixedArray<T>::value) {
        return detail::read_json_fixed_array(c, v);
    } else if constexpr (IsVariant<T>::value) {
        return detail::read_json_variant(c, v);
    } else {
        static_assert(Described<T>, "not a record field type");
        return detail::read_json_record(c, v);
    }
}

// Whether a reader's error text ends with the place of the fault (" at line 3 column 14").
enum class ErrorPlace { Omitted, Appended };

template <class T>
std::optional<T> from_json_cursor(json::Cursor& c, std::string* error, ErrorPlace place) {
    T value{};
    if (read_json(c, value)) c.finish();
    if (c.failed()) {
        if (error) *error = place == ErrorPlace::Appended ? c.errorWithPosition() : c.error();
        return std::nullopt;
    }
    return value;
}

template <class T>
std::optional<T> from_json_tokens(const std::vector<json::Token>& tokens, std::string* error,
                                  ErrorPlace place = ErrorPlace::Omitted) {
    json::Cursor c(tokens);
    return from_json_cursor<T>(c, error, place);
}

// Read as the text streams in: the first fault in reading order is the one reported. Arrays and
// objects may nest `maxDepth` levels deep.
template <class T>
std::optional<T> from_json_text(std::string_view text, std::string* error = nullptr,
                                ErrorPlace place = ErrorPlace::Omitted, int maxDepth = json::kMaxDepth) {
    json::Cursor c(text, maxDepth);
    return from_json_cursor<T>(c, error, place);
}

// Read as the bytes arrive from `source`; a value that reads leaves the source read to its end
// (only whitespace may follow it).
template <class T>
std::optional<T> from_json_stream(json::ByteSource& source, std::string* error = nullptr,
                                  ErrorPlace place = ErrorPlace::Omitted) {
    json::Cursor c(source);
    return from_json_cursor<T>(c, error, place);
}

template <class T>
std::optional<T> from_json_value(const nlohmann::json& value, std::string* error = nullptr) {
    std::vector<json::Token> tokens;
    std::string reason;
    if (!json::tokenize_value(value, tokens, reason)) {
        if (error) *error = reason;
        return std::nullopt;
    }
    return from_json_tokens<T>(tokens, error);
}

}  // namespace Mirn::records
