#pragma once
// The steps of loading a description, open to the tests and the fuzz target; GenicamXml::New::load
// is the way in for everything else. Loading thread only; no shared state.

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "modules/genicam/genicam_xml.h"

namespace Mirn::genicam {

// Unzips (when `zipped`), parses and reads the description into *model, resolving its links;
// looks up the two acquisition commands (their failures are logged, not fatal). False, with the
// reason logged, when the description breaks a rule of the supported subset.
bool parse_xml_data(const uint8_t* bytes, int32_t length, bool zipped, std::string* text, GenicamModel* model,
                    CommandInfo* start, CommandInfo* stop);

// The register and value of a Command, found by walking the document (first in document order).
bool find_command_info_in_xml(const pugi::xml_document& doc, const std::string& command, CommandInfo* info);

// Child text Visibility; false (logged) for a text outside the four names.
bool get_visibility(pugi::xml_node element, Visibility* out);
// The same over the text itself (empty: Beginner).
bool visibility_from_text(std::string_view text, Visibility* out);

// The value form of a Float element: Value, pValue, or the default of an indexed value.
bool get_float_value(pugi::xml_node element, ValueSource* source, double* value, NodeLink* link);

}  // namespace Mirn::genicam
