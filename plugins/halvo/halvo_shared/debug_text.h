/*
 * Picks the text form of a value from its type at compile time and appends it to the caller's
 * string. append_debug is one chain of `if constexpr` tests; list items, optional contents and
 * enum payloads recurse into it, and records come back to it through detail::append_debug_fields,
 * which walks the described fields. All pieces go into the same string in the order they are
 * visited, and debug_text supplies that string when the caller has none.
 */
#pragma once
// The structured debug text of every Halvo shape, derived from the descriptions: records as
// `Type { field: value, ... }`, enums by variant (`Name`, `Name(value)`, `Name { ... }`),
// identifiers as `VehicleId(<uuid>)`, public keys as their bytes, optionals as None / Some(x),
// texts quoted. The session token shows its type name only and the identity token its variant
// name only, never their contents. Any thread.

#include <string>

#include "plugins/halvo/halvo_shared/codec.h"
#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_shared {

void append_quoted(std::string& out, std::string_view text);

// Declared ahead of append_debug_fields because the two call each other: for a std::string or
// integer field, argument-dependent lookup would not find a template of this namespace that is
// defined later.
template <class T>
void append_debug(std::string& out, const T& v);

namespace detail {

template <class T>
void append_debug_fields(std::string& out, std::string_view typeName, const T& v) {
    out += typeName;
    out += " { ";
    records::for_each_field<T>([&](size_t index, const auto& f) {
        if (index > 0) out += ", ";
        out += f.name;
        out += ": ";
        append_debug(out, v.*(f.member));
    });
    out += " }";
}

}  // namespace detail

template <class T>
void append_debug(std::string& out, const T& v) {
    // Must come before the integral test: bool is an integral type too and would print as 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        // to_string promotes small types to int, so a uint8_t of 65 gives 65 and not the letter A.
        out += std::to_string(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_quoted(out, v);
    } else if constexpr (IsOptional<T>::value) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        append_debug(out, *v);
        out += ')';
    } else if constexpr (IsList<T>::value) {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ", ";
            append_debug(out, v[i]);
        }
        out += ']';
    } else if constexpr (std::is_same_v<T, Bytes>) {
        append_debug(out, v.data);
    } else if constexpr (IsId<T>::value) {
        out += T::typeName;
        out += '(';
        out += id_text(v.bytes);
        out += ')';
    } else if constexpr (IsKey32<T>::value) {
        out += T::typeName;
        // Decided at compile time, so for a secret key no code that reads the bytes is generated.
        if constexpr (!T::secret) {
            out += '(';
            // Copied into a vector to reuse the list branch: typeName([1, 2, ...]).
            append_debug(out, std::vector<uint8_t>(v.bytes.begin(), v.bytes.end()));
            out += ')';
        }
    } else if constexpr (std::is_same_v<T, SocketAddress>) {
        out += address_text(v);
    } else if constexpr (std::is_same_v<T, IpAddress>) {
        out += ip_text(v.v6, v.ip);
    } else if constexpr (IsEnum<T>::value) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                if constexpr (IsUnit<A>::value) {
                    out += A::variant;
                } else if constexpr (IsValue<A>::value) {
                    out += A::variant;
                    // A credential shows its variant only.
                    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(alternative.value)>, SecretText>) {
                        out += '(';
                        append_debug(out, alternative.value);
                        out += ')';
                    }
                } else {
                    // What is left is a struct variant: the variant name, then its fields in
                    // braces.
                    detail::append_debug_fields(out, variant_name<A>(), alternative);
                }
            },
            v.value);
    } else if constexpr (ShapedRecord<T>) {
        // The field names of a tuple are mere positions, so only the values are shown.
        if constexpr (T::shape == Shape::TupleStruct) {
            out += records::Description<T>::name;
            out += '(';
            records::for_each_field<T>([&](size_t index, const auto& f) {
                if (index > 0) out += ", ";
                append_debug(out, v.*(f.member));
            });
            out += ')';
        } else {
            detail::append_debug_fields(out, records::Description<T>::name, v);
        }
    } else {
        // The condition depends on T, so it fires only when a type that no branch takes is
        // instantiated.
        static_assert(sizeof(T) == 0, "not a Halvo shape");
    }
}

template <class T>
std::string debug_text(const T& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

}  // namespace Mirn::halvo_shared
