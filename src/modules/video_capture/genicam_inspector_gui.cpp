/*
 * Draws a diagnostic tree for one loaded camera description, rebuilding its text every frame from
 * the live data and keeping no state of its own. draw_genicam_inspector is the entry point: it
 * passes the two request lists by reference to their drawing functions and the parsed model to
 * draw_model. draw_model goes through the model kind by kind; kind_section supplies the tree nodes
 * and the common lines, and a small lambda adds what is particular to that kind. Links to other
 * nodes are printed as the target's name and are not followed, so nothing here evaluates a feature
 * or recurses through the model. Each ImGui push, indent or opened tree node has to be undone on
 * the same path, or everything drawn afterwards is affected.
 */
#include "modules/video_capture/genicam_inspector_gui.h"

#include <imgui.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "gui/gui_open_file.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/genicam_feature_gui.h"
#include "utils/str.h"

namespace Mirn::genicam {

namespace {

// Little-endian number of the first `count` bytes.
uint64_t le_value(const std::vector<uint8_t>& data, size_t count) {
    // Byte i lands at bit 8*i, so the bytes 78 56 34 12 give 0x12345678. Data shorter than count
    // leaves the upper bytes zero. count must not exceed 8, because a shift of 64 or more on a
    // uint64_t is undefined; the callers pass 4 or 8.
    uint64_t v = 0;
    for (size_t i = 0; i < count && i < data.size(); ++i) v |= static_cast<uint64_t>(data[i]) << (8 * i);
    return v;
}

// The declaration stands apart from the definition to carry the format attribute, which GCC does
// not accept on a function definition. With it the compiler checks the arguments of each call
// against the format string.
void grey_line(const char* format, ...) IM_FMTARGS(1);
void grey_line(const char* format, ...) {
    // The colour stays on ImGui's style stack until popped, so an early return between here and
    // PopStyleColor would turn the rest of the window grey.
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
    va_list args;
    va_start(args, format);
    ImGui::TextV(format, args);
    va_end(args);
    ImGui::PopStyleColor();
}

void draw_read_requests(std::vector<ReadRequest>& requests) {
    // Clearing comes before the loop, so the rows vanish in the same frame and no iterator is live
    // when the vector changes. It drops entries still waiting for data as well as finished ones.
    if (ImGui::Button("Clear")) requests.clear();
    for (const ReadRequest& r : requests) {
        const unsigned address = static_cast<unsigned>(r.address);
        const int length = static_cast<int>(r.length);
        // A request counts as answered once its buffer holds exactly the requested number of
        // bytes. With length 4 and an empty buffer the row shows the waiting text, and the
        // continue also skips the grey line, whose time would have no data behind it.
        if (static_cast<int64_t>(r.data.size()) != r.length) {
            ImGui::Text("0x%08X (%d) waiting for read%s", address, length, loading_dots());
            continue;
        }
        // Only sizes with a natural hex form show a value: 4 bytes as 8 digits, 8 or more as 16
        // digits. A 64-byte read therefore shows just its first 8 bytes, while sizes such as 2 or
        // 6 get "read ok" without a value.
        if (r.data.size() == 4) {
            ImGui::Text("0x%08X (%d): 0x%08X", address, length, static_cast<unsigned>(le_value(r.data, 4)));
        } else if (r.data.size() >= 8) {
            ImGui::Text("0x%08X (%d): 0x%016llX", address, length,
                        static_cast<unsigned long long>(le_value(r.data, 8)));
        } else {
            ImGui::Text("0x%08X (%d) read ok", address, length);
        }
        grey_line("counter: %lld, time: %f", static_cast<long long>(r.wanted_stamp), r.data_time);
    }
}

void draw_write_requests(std::vector<WriteRequest>& requests) {
    if (ImGui::Button("Clear")) requests.clear();
    for (const WriteRequest& w : requests) {
        const unsigned address = static_cast<unsigned>(w.address);
        // Same size classes as for reads, but the printed length is that of the data itself. There
        // is no waiting state; whether a write was answered has to be judged from the ack counter
        // on the grey line.
        if (w.data.size() == 4) {
            ImGui::Text("0x%08X (%zu): 0x%08X", address, w.data.size(), static_cast<unsigned>(le_value(w.data, 4)));
        } else if (w.data.size() < 8) {
            ImGui::Text("0x%08X (%zu)", address, w.data.size());
        } else {
            ImGui::Text("0x%08X (%zu): 0x%016llX", address, w.data.size(),
                        static_cast<unsigned long long>(le_value(w.data, 8)));
        }
        grey_line("counter: %lld, ack: %lld, time: %f", static_cast<long long>(w.stamp),
                  static_cast<long long>(w.acked_stamp), w.ack_time);
    }
}

// key is a literal from this file and value may be camera text. As both are arguments and not the
// format, a value such as "50%n" is printed literally.
void pair_line(const char* key, const std::string& value) { ImGui::Text("%s: %s", key, value.c_str()); }

void draw_node_info(const NodeBase& b) {
    // The explicit std::string gives pair_line the type it takes and a terminated buffer for
    // c_str(). The temporary lives until the call returns, which is long enough because ImGui
    // formats the text immediately.
    if (b.tool_tip) pair_line("Tooltip", std::string(b.tool_tip.value));
    if (b.description) pair_line("Description", std::string(b.description.value));
    if (b.display_name) pair_line("DisplayName", b.display_name.value);
    static const char* const visibility[] = {"Visibility: Beginner", "Visibility: Expert", "Visibility: Guru",
                                             "Visibility: Invisible"};
    // The cast to unsigned lets one comparison reject both negative and too large values; such a
    // node gets no visibility line. The table follows the order of the enum, so a new enumerator
    // needs a new entry and a higher bound.
    const auto v = static_cast<uint32_t>(b.visibility);
    if (v < 4) ImGui::TextUnformatted(visibility[v]);
    if (b.p_is_implemented) pair_line("pIsImplemented", b.p_is_implemented.value.target);
    if (b.p_is_available) pair_line("pIsAvailable", b.p_is_available.value.target);
    if (b.p_is_locked) pair_line("pIsLocked", b.p_is_locked.value.target);
}

void draw_register_info(const RegisterBase& r) {
    // The literal and the linked address are tested separately, so a register that has both shows
    // both lines. The length below is an either-or, chosen by length_source, and always takes one
    // line.
    if (r.address) ImGui::Text("Address: 0x%016llX", static_cast<unsigned long long>(r.address.value));
    if (r.p_address) ImGui::Text("pAddress: %s", r.p_address.value.target.c_str());
    if (r.length_source == ValueSource::Literal) {
        ImGui::Text("Length: %d", r.length);
    } else {
        ImGui::Text("pLength: %s", r.p_length.target.c_str());
    }
    static const char* const modes[] = {"Read Write", "Read Only", "Write Only"};
    const auto m = static_cast<uint32_t>(r.access_mode);
    // A value outside the table leaves the text after the colon empty but keeps the line, unlike
    // the visibility above, which is dropped.
    ImGui::Text("accessMode: %s", m < 3 ? modes[m] : "");
    ImGui::Text("pPort: %s", r.p_port.target.c_str());
}

void draw_int_representation(const Option<IntRepresentation>& rep) {
    static const char* const names[] = {"Linear", "Logarithmic", "Boolean", "PureNumber",
                                        "HexNumber", "IPV4Address", "MACAddress"};
    // The option is tested before its value is used, so an absent representation prints nothing.
    // Integer and float kinds need separate tables because their numbering differs: index 2 is
    // "Boolean" here but "PureNumber" in the float table.
    if (rep && static_cast<uint32_t>(rep.value) < 7) ImGui::Text("Representation: %s", names[static_cast<uint32_t>(rep.value)]);
}

void draw_float_representation(const Option<FloatRepresentation>& rep) {
    static const char* const names[] = {"Linear", "Logarithmic", "PureNumber"};
    if (rep && static_cast<uint32_t>(rep.value) < 3) ImGui::Text("Representation: %s", names[static_cast<uint32_t>(rep.value)]);
}

void unit_line(const Option<std::string>& unit) {
    if (unit) pair_line("Unit", unit.value);
}

void draw_formula_ops(const CompiledFormula& formula) {
    // Operations appear in stored order, and all three operand fields are printed whatever the
    // kind. For a given operation some of them may mean nothing.
    for (const FormulaOp& op : formula.ops) {
        ImGui::Text("%s (%zu, %lld, %f) ", formula_op_name(static_cast<FormulaOpKind>(op.kind)),
                    static_cast<size_t>(op.variable_index), static_cast<long long>(op.int_value), op.real_value);
    }
}

void formula_parts(const std::vector<FormulaVariable>& variables, const std::vector<FormulaConstantInt>& ints,
                   const std::vector<FormulaConstantReal>& reals, const std::vector<FormulaExpression>& expressions) {
    // Integer and real constants share the label "Constant" and are told apart by their format: an
    // integer 2 prints as 2, a real 2 as 2.000000.
    ImGui::Indent();
    for (const FormulaVariable& v : variables) ImGui::Text("Variable: %s, ref: %s", v.name.c_str(), v.link.target.c_str());
    for (const FormulaConstantInt& c : ints) ImGui::Text("Constant: %s, value: %lld", c.name.c_str(), static_cast<long long>(c.value));
    for (const FormulaConstantReal& c : reals) ImGui::Text("Constant: %s, value: %f", c.name.c_str(), c.value);
    for (const FormulaExpression& e : expressions) ImGui::Text("Expression: %s (%s)", e.name.c_str(), e.formula.c_str());
    ImGui::Unindent();
}

// The linked bounds and the unit of an Integer or Float.
template <class Node>
void bound_links_and_unit(const Node& n) {
    // A template because IntegerNode and FloatNode are separate types with members of the same
    // names. Literal bounds stay with the callers, since they need %lld for one and %f for the
    // other.
    if (n.p_min) pair_line("pMin", n.p_min.value.target);
    if (n.p_max) pair_line("pMax", n.p_max.value.target);
    if (n.p_inc) pair_line("pInc", n.p_inc.value.target);
    unit_line(n.unit);
}

// The lines of a Converter or IntConverter before its representation.
void converter_lines(const ConverterNode& n) {
    // The representation is left to the caller because both kinds share ConverterNode but fill
    // different fields: Converter reads float_representation, IntConverter int_representation.
    formula_parts(n.variables, n.int_constants, n.real_constants, n.expressions);
    ImGui::Text("Formula To: %s", std::string(n.formula_to).c_str());
    ImGui::Text("Formula From: %s", std::string(n.formula_from).c_str());
    ImGui::Text("pValue: %s", n.p_value.target.c_str());
    unit_line(n.unit);
}

// One tree node per node of a kind, identified by its position, labelled with its name.
template <class Node, class Lines>
void kind_section(const char* kind, const std::vector<Node>& nodes, Lines lines) {
    // kind is both the visible label and the ImGui identity, so each section needs its own text.
    // Returning without TreePop is correct here, as a closed TreeNode has pushed nothing. A closed
    // section also skips its whole loop.
    if (!ImGui::TreeNode(kind)) return;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Every child uses the same id string "node", so the index alone keeps them apart. Two
        // nodes with equal names still open and close independently.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::TreeNodeEx("node", ImGuiTreeNodeFlags_DefaultOpen, "%s", nodes[i].base.name.c_str())) {
            draw_node_info(nodes[i].base);
            lines(nodes[i]);
            ImGui::TreePop();
        }
        // PopID sits outside the if because PushID ran whether or not the node is open; TreePop
        // belongs inside, as only an open node needs it.
        ImGui::PopID();
    }
    ImGui::TreePop();
}

void draw_model(const GenicamModel& m) {
    kind_section("Category", m.categories, [](const CategoryNode& n) {
        for (const NodeLink& f : n.p_features) ImGui::Text("Feature: %s", f.target.c_str());
    });
    kind_section("Integer", m.integers, [](const IntegerNode& n) {
        // The pattern repeated in the sections below: the source field decides whether the literal
        // or the link is meaningful, and only that one is read. A link gets a "p" in front of the
        // label, so "Value" becomes "pValue".
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("%s: %lld", "Value", static_cast<long long>(n.value));
        } else {
            ImGui::Text("p%s: %s", "Value", n.p_value.target.c_str());
        }
        // Literal bounds and linked bounds are independent options, so a node can show both Min
        // and pMin, or neither.
        if (n.min) ImGui::Text("%s: %lld", "Min", static_cast<long long>(n.min.value));
        if (n.max) ImGui::Text("%s: %lld", "Max", static_cast<long long>(n.max.value));
        if (n.inc) ImGui::Text("%s: %lld", "Inc", static_cast<long long>(n.inc.value));
        bound_links_and_unit(n);
        draw_int_representation(n.representation);
    });
    kind_section("IntReg", m.int_regs, [](const IntRegNode& n) {
        draw_register_info(n.reg);
        ImGui::TextUnformatted(n.sign == Sign::Signed ? "Signed" : "Unsigned");
        ImGui::TextUnformatted(n.endianess == Endianess::BigEndian ? "Big endian" : "Little endian");
        unit_line(n.unit);
        draw_int_representation(n.representation);
    });
    kind_section("MaskedIntReg", m.masked_int_regs, [](const MaskedIntRegNode& n) {
        // The address fields sit directly in this node instead of in a RegisterBase, so
        // draw_register_info cannot be used, and there is no access mode line.
        if (n.address) ImGui::Text("Address: 0x%016llX", static_cast<unsigned long long>(n.address.value));
        if (n.p_address) ImGui::Text("pAddress: %s", n.p_address.value.target.c_str());
        ImGui::Text("Length: %d", n.length);
        ImGui::Text("pPort: %s", n.p_port.target.c_str());
        // bit_selection decides which fields count: bit for a single bit, otherwise lsb and msb,
        // which are printed as stored without being put in order.
        if (n.bits.bit_selection == BitSelection::SingleBit) {
            ImGui::Text("Bit: %d", n.bits.bit);
        } else {
            ImGui::Text("LSB:: %d, MSB: %d", n.bits.lsb, n.bits.msb);
        }
        ImGui::TextUnformatted(n.sign == Sign::Signed ? "Signed" : "Unsigned");
        ImGui::TextUnformatted(n.endianess == Endianess::BigEndian ? "Big endian" : "Little endian");
        unit_line(n.unit);
        draw_int_representation(n.representation);
    });
    kind_section("Boolean", m.booleans, [](const BooleanNode& n) {
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("Value: %s", n.value ? "true" : "false");
        } else {
            ImGui::Text("pValue: %s", n.p_value.target.c_str());
        }
        if (n.on_value) ImGui::Text("%s: %d", "On value", static_cast<int>(n.on_value.value));
        if (n.off_value) ImGui::Text("%s: %d", "Off value", static_cast<int>(n.off_value.value));
    });
    kind_section("Command", m.commands, [](const CommandNode& n) {
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("%s: %lld", "Value", static_cast<long long>(n.value));
        } else {
            ImGui::Text("p%s: %s", "Value", n.p_value.target.c_str());
        }
        // The two sources are chosen independently. A command with a linked value and a literal
        // command value of 1 prints "pValue: <name>" followed by "CommandValue: 1".
        if (n.command_value_source == ValueSource::Literal) {
            ImGui::Text("%s: %lld", "CommandValue", static_cast<long long>(n.command_value));
        } else {
            ImGui::Text("p%s: %s", "CommandValue", n.p_command_value.target.c_str());
        }
    });
    kind_section("Enumeration", m.enumerations, [](const EnumerationNode& n) {
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("%s: %lld", "Value", static_cast<long long>(n.value));
        } else {
            ImGui::Text("p%s: %s", "Value", n.p_value.target.c_str());
        }
        // Entries are plain indented lines, not tree nodes, so they need no ids. Unindent must be
        // given the same amount, because called without one it would step back by ImGui's default
        // spacing.
        ImGui::Indent(gui_scaled(3));
        for (const EnumEntryNode& e : n.entries) {
            // Prints the entry's display name if it has one, but not base.name, so the value line
            // below is what identifies an entry in every case.
            draw_node_info(e.base);
            ImGui::Text("Value: %d", static_cast<int>(e.value));
        }
        ImGui::Unindent(gui_scaled(3));
    });
    kind_section("Float", m.floats, [](const FloatNode& n) {
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("Value: %f", n.value);
        } else {
            ImGui::Text("pValue: %s", n.p_value.target.c_str());
        }
        if (n.min) ImGui::Text("%s: %f", "Min", n.min.value);
        if (n.max) ImGui::Text("%s: %f", "Max", n.max.value);
        if (n.inc) ImGui::Text("%s: %f", "Inc", n.inc.value);
        bound_links_and_unit(n);
        draw_float_representation(n.representation);
    });
    kind_section("FloatReg", m.float_regs, [](const FloatRegNode& n) {
        draw_register_info(n.reg);
        ImGui::TextUnformatted(n.endianess == Endianess::BigEndian ? "Big endian" : "Little endian");
        unit_line(n.unit);
        draw_float_representation(n.representation);
    });
    kind_section("String", m.strings, [](const StringNode& n) {
        if (n.value_source == ValueSource::Literal) {
            ImGui::Text("Value: %s", n.value.c_str());
        } else {
            ImGui::Text("pValue: %s", n.p_value.target.c_str());
        }
    });
    // StringReg and Register share one node type and differ only in the list they come from.
    kind_section("StringReg", m.string_regs, [](const RegisterNode& n) { draw_register_info(n.reg); });
    kind_section("Register", m.registers, [](const RegisterNode& n) { draw_register_info(n.reg); });
    kind_section("Converter", m.converters, [](const ConverterNode& n) {
        converter_lines(n);
        draw_float_representation(n.float_representation);
    });
    kind_section("IntConverter", m.int_converters, [](const ConverterNode& n) {
        converter_lines(n);
        draw_int_representation(n.int_representation);
    });
    kind_section("SwissKnife", m.swiss_knives, [](const SwissKnifeNode& n) {
        formula_parts(n.variables, n.int_constants, n.real_constants, n.expressions);
        ImGui::Text("Formula: %s", std::string(n.formula).c_str());
        unit_line(n.unit);
        draw_float_representation(n.float_representation);
    });
    kind_section("IntSwissKnife", m.int_swiss_knives, [](const SwissKnifeNode& n) {
        formula_parts(n.variables, n.int_constants, n.real_constants, n.expressions);
        ImGui::Text("Formula: %s", std::string(n.formula).c_str());
        unit_line(n.unit);
        draw_int_representation(n.int_representation);
        // Only this kind lists its compiled operations; the other formula kinds show just the
        // formula text.
        draw_formula_ops(n.formula_ops);
    });
    kind_section("Port", m.ports, [](const PortNode& n) {
        if (n.chunk_id) ImGui::Text("ChunkId: 0x%016llX", static_cast<unsigned long long>(n.chunk_id.value));
        if (n.p_chunk_id) pair_line("pChunkId", n.p_chunk_id.value.target);
        if (n.swap_endianess) pair_line("SwapEndianess", n.swap_endianess.value ? "true" : "false");
    });
    // Written out instead of using kind_section because the title is not base.name and each node
    // holds a second level of nodes.
    if (ImGui::TreeNode("StructReg")) {
        for (size_t i = 0; i < m.struct_regs.size(); ++i) {
            const StructRegNode& n = m.struct_regs[i];
            ImGui::PushID(static_cast<int>(i));
            // Both branches name existing strings, so the reference copies nothing. The title is
            // only display text; if the comment is empty too, the node keeps its identity through
            // the index.
            const std::string& title = n.base.display_name ? n.base.display_name.value : n.comment;
            if (ImGui::TreeNodeEx("node", ImGuiTreeNodeFlags_DefaultOpen, "%s", title.c_str())) {
                draw_node_info(n.base);
                draw_register_info(n.reg);
                ImGui::TextUnformatted(n.endianess == Endianess::BigEndian ? "Big endian" : "Little endian");
                ImGui::Text("Comment: %s", n.comment.c_str());
                for (size_t e = 0; e < n.entries.size(); ++e) {
                    const StructEntryNode& entry = n.entries[e];
                    // ImGui combines this index with the ids already on the stack, so entry 0 of
                    // one structure does not collide with entry 0 of the next.
                    ImGui::PushID(static_cast<int>(e));
                    if (ImGui::TreeNodeEx("entry", ImGuiTreeNodeFlags_DefaultOpen, "%s", entry.base.name.c_str())) {
                        draw_node_info(entry.base);
                        // Entries print only their own bit range, sign, unit and representation.
                        // Address, length and byte order appear once, on the enclosing structure.
                        if (entry.bits.bit_selection == BitSelection::SingleBit) {
                            ImGui::Text("Bit: %d", entry.bits.bit);
                        } else {
                            ImGui::Text("LSB:: %d, MSB: %d", entry.bits.lsb, entry.bits.msb);
                        }
                        ImGui::TextUnformatted(entry.sign == Sign::Signed ? "Signed" : "Unsigned");
                        unit_line(entry.unit);
                        draw_int_representation(entry.representation);
                        ImGui::TreePop();
                    }
                    ImGui::PopID();
                }
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
}

}  // namespace

bool save_description_text(const GenicamXml& description, const std::string& path) {
    return write_text_file(path.c_str(), description.xml());
}

void draw_genicam_inspector(GenicamXml& description, const XmlSaveSlot* save) {
    if (ImGui::TreeNode("Read Requests")) {
        // The accessor's result is bound to a non-const reference, so "Clear" empties the
        // description's own list and not a copy. This is why the description parameter is not
        // const.
        draw_read_requests(description.readRequests());
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Write Requests")) {
        draw_write_requests(description.writeRequests());
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("XML Info")) {
        if (save != nullptr) {
            PickedPath picked;
            // Called in every frame in which this tree node is open and a save slot was given.
            // picked is read only when the call returns true, so the file is written in that frame
            // alone.
            if (MirnSelectSaveFile(save->services, "Save XML", "xml", save->dialog, picked)) {
                save_description_text(description, picked.path);
            }
        }
        draw_model(description.model());
        ImGui::TreePop();
    }
}

}  // namespace Mirn::genicam
