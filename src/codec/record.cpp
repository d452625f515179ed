#include "codec/record.h"

namespace Mirn::records {

void write_cbor_value(cbor::Writer& w, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: w.null(); return;
    case nlohmann::json::value_t::boolean: w.boolean(value.get<bool>()); return;
    case nlohmann::json::value_t::number_unsigned: w.unsignedInt(value.get<uint64_t>()); return;
    case nlohmann::json::value_t::number_integer: w.signedInt(value.get<int64_t>()); return;
    case nlohmann::json::value_t::number_float: w.float64(value.get<double>()); return;
    case nlohmann::json::value_t::string: w.text(value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::binary: w.bytes(value.get_binary()); return;
    case nlohmann::json::value_t::array:
        w.beginArray(value.size());
        for (const auto& element : value) write_cbor_value(w, element);
        return;
    case nlohmann::json::value_t::object:
        // nlohmann's objects are ordered maps: members come in byte order of their names.
        w.beginMap(value.size());
        for (const auto& [name, element] : value.items()) {
            w.text(name);
            write_cbor_value(w, element);
        }
        return;
    }
}

bool read_cbor_value(cbor::Reader& r, nlohmann::json& value) {
    // Tags: big numbers (tag 2 or 3 before a byte string of up to 16 bytes) are integers; any
    // other tag makes the value unreadable.
    const int b = r.peek();
    if (b < 0) return r.fail("unexpected end of input");
    if ((b >> 5) <= 1 || (b >> 5) == 6) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!r.readInteger(negative, magnitude, true)) return false;
        if (negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return r.fail("invalid value: integer out of range");
        }
        value = negative ? nlohmann::json(-1 - static_cast<int64_t>(magnitude)) : nlohmann::json(magnitude);
        return true;
    }
    switch (b >> 5) {
    case 3: {
        std::string text;
        if (!r.readText(text)) return false;
        value = std::move(text);
        return true;
    }
    case 4: {
        cbor::Reader::Container array;
        if (!r.enterArray(array)) return false;
        value = nlohmann::json::array();
        while (r.more(array)) {
            nlohmann::json element;
            if (!read_cbor_value(r, element)) return false;
            value.push_back(std::move(element));
        }
        return !r.failed();
    }
    case 5: {
        cbor::Reader::Container map;
        if (!r.enterMap(map)) return false;
        value = nlohmann::json::object();
        std::string name;
        while (r.more(map)) {
            if (r.peek() < 0 || (r.peek() >> 5) != 3) return r.fail("invalid type: " + cbor::Reader::describe(r.peek()) + ", expected a text key");
            if (!r.readText(name)) return false;
            nlohmann::json element;
            if (!read_cbor_value(r, element)) return false;
            value[name] = std::move(element);
        }
        return !r.failed();
    }
    case 7:
        if (b == cbor::kFalse || b == cbor::kTrue) {
            bool flag = false;
            r.readBool(flag);
            value = flag;
            return !r.failed();
        }
        if (r.takeNullOrUndefined()) {
            value = nullptr;
            return true;
        }
        if (b == cbor::kHalf || b == cbor::kSingle || b == cbor::kDouble) {
            double number = 0;
            if (!r.readFloat(number)) return false;
            value = std::isfinite(number) ? nlohmann::json(number) : nlohmann::json(nullptr);
            return true;
        }
        return r.fail("invalid type: " + cbor::Reader::describe(b) + " in a JSON value");
    default: return r.fail("invalid type: " + cbor::Reader::describe(b) + " in a JSON value");
    }
}

void write_json_text_value(json::TextWriter& w, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: w.null(); return;
    case nlohmann::json::value_t::boolean: w.boolean(value.get<bool>()); return;
    case nlohmann::json::value_t::number_unsigned: w.unsignedInt(value.get<uint64_t>()); return;
    case nlohmann::json::value_t::number_integer: w.signedInt(value.get<int64_t>()); return;
    case nlohmann::json::value_t::number_float: w.float64(value.get<double>()); return;
    case nlohmann::json::value_t::string: w.string(value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::array:
        w.beginArray();
        for (const auto& element : value) write_json_text_value(w, element);
        w.endArray();
        return;
    case nlohmann::json::value_t::object:
        w.beginObject();
        for (auto it = value.begin(); it != value.end(); ++it) {
            w.key(it.key());
            write_json_text_value(w, *it);
        }
        w.endObject();
        return;
    }
}

}  // namespace Mirn::records
