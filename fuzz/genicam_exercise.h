#pragma once
// What the GenICam fuzz targets do with one input: load it as a camera description (plain or
// zipped) and, when it loads, read and write every node with the camera answering every read
// request from the input's bytes; or compile a formula in both modes and evaluate it. Nothing a
// camera sends may crash, trip a sanitizer or allocate without bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/genicam/genicam_xml.h"
#include "modules/genicam/swiss_knife_formula.h"

namespace Mirn::FuzzUtil {

// Read requests answered with these bytes, repeated; the values the answers decode to then flow
// through every converter and formula of the description.
inline void answer_reads(GenicamXml& xml, const uint8_t* data, size_t size) {
    for (genicam::ReadRequest& r : xml.readRequests()) {
        if (r.length < 0 || r.length > 4096) continue;  // a real camera refuses such reads too
        r.data.resize(static_cast<size_t>(r.length));
        for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = size ? data[(r.address + i) % size] : 0;
        r.data_stamp = r.wanted_stamp;
    }
}

inline void exercise_nodes(GenicamXml& xml) {
    genicam::ValueContext ctx = xml.values();
    const auto& index = xml.model().index;
    for (size_t i = 0; i < index.size(); ++i) {
        const genicam::NodeLink link{std::string(index[i].name), static_cast<int64_t>(i)};
        genicam::AccessMode access = genicam::AccessMode::RO;
        const Option<int64_t> v = genicam::resolve_nl_int_val(link, ctx, &access, true, false);
        const Option<double> f = genicam::resolve_nl_float_val(link, ctx, &access, false);
        genicam::resolve_nl_string_val(link, ctx);
        genicam::resolve_nl_register(link, ctx, &access, false);
        genicam::write_nl_int_val(v ? v.value + 1 : 1, link, ctx);
        genicam::write_nl_float_val(f ? f.value * 2.0 : 1.5, link, ctx);
    }
}

// First byte: bit 0 set for a zipped description; the rest is the description.
inline void exercise_genicam_loader(const uint8_t* data, size_t size) {
    if (size < 1 || size > (size_t{1} << 24)) return;
    const bool zipped = data[0] & 1;
    GenicamXml xml = GenicamXml::New::load(data + 1, static_cast<int32_t>(size - 1), zipped);
    if (!xml) return;
    xml.acquisitionStartCommand();
    exercise_nodes(xml);
    answer_reads(xml, data, size);
    exercise_nodes(xml);
    xml.resetDevice();
    xml.deviceTemperature();
}

// The whole input is the formula text, compiled with names of every kind (an expression that
// names itself among them) in both modes and evaluated.
inline void exercise_formula(const uint8_t* data, size_t size) {
    if (size > 4096) return;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<genicam::FormulaVariable> variables{{"A", {}}, {"B", {}}, {"TO", {}}, {"FROM", {}}};
    const std::vector<genicam::FormulaConstantInt> ints{{"K", 7}, {"ZERO", 0}};
    const std::vector<genicam::FormulaConstantReal> reals{{"K", 7.5}, {"ZERO", 0.0}};
    const std::vector<genicam::FormulaExpression> expressions{
        {"X", "A * 2 + K"}, {"Y", "(X ? B : (-3))"}, {"SELF", "SELF + 1"}, {"PAIR", "Y + Y"}};
    genicam::FormulaNames names;
    names.variables = variables;
    names.expressions = expressions;
    names.node_name = "Fuzz";
    names.int_constants = &ints;
    const genicam::CompiledFormula int_formula = genicam::parse_swiss_knife_formula(text, names);
    const std::vector<int64_t> int_values{INT64_MIN, -1, 0, 3};
    int_formula.evaluate_int(int_values);
    names.int_constants = nullptr;
    names.real_constants = &reals;
    const genicam::CompiledFormula real_formula = genicam::parse_swiss_knife_formula(text, names);
    const std::vector<double> real_values{1e300, -0.0, 0.5, -3.25};
    real_formula.evaluate_real(real_values);
}

}  // namespace Mirn::FuzzUtil
