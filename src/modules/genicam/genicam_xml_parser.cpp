// Reading a camera's GenICam description (plain or zipped XML) into the node model: every
// supported node element into its record, the name index, the links resolved, the formulas
// compiled, and the two acquisition commands looked up in the document itself.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "modules/genicam/genicam_limits.h"
#include "modules/genicam/genicam_text.h"
#include "modules/genicam/genicam_xml_impl.h"
#include "modules/genicam/genicam_xml_parser.h"
#include "modules/genicam/genicam_zip.h"
#include "modules/genicam/int_formula_program.h"
#include "utils/hex_utils.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn::genicam {

namespace {

// Child text X of an element: the first text or CDATA piece of its first child element X.
const char* child_text(pugi::xml_node node, const char* name) { return node.child(name).child_value(); }
// An element with empty text counts as not given. pugixml returns an empty string, not null, for a
// missing child, so the dereference needs no check.
bool given(pugi::xml_node node, const char* name) { return *child_text(node, name) != '\0'; }

template <typename T>
Option<T> some(T v) {
    return Option<T>::some(std::move(v));
}

// The index -1 marks a link that is not bound yet. Resolver::link replaces it with the target's
// position in the name index once all records exist.
NodeLink link_to(const char* target) { return NodeLink{target, -1}; }

// The child elements the readers take the text of (the first child of each name).
constexpr std::string_view kFields[] = {
    "ToolTip",  "Description", "DisplayName", "Visibility",   "pIsImplemented", "pIsAvailable", "pIsLocked",
    "Value",    "pValue",      "pIndex",      "ValueDefault", "pValueDefault",  "Min",          "pMin",
    "Max",      "pMax",        "Inc",         "pInc",         "Unit",           "Representation", "Address",
    "pAddress", "Length",      "pLength",     "AccessMode",   "pPort",          "Sign",         "Endianess",
    "Bit",      "LSB",         "MSB",         "OnValue",      "OffValue",       "CommandValue", "pCommandValue",
    "FormulaTo", "FormulaFrom", "Formula",    "ChunkID",      "pChunkID",       "SwapEndianess"};
constexpr size_t kFieldCount = std::size(kFields);

// The position of a name in kFields, at compile time (a name not in the table does not compile).
consteval uint8_t F(std::string_view name) {
    // The position is the slot in Parser::texts_: F("Value") is 7, so readChildren stores that
    // text in texts_[7] and childText reads it there. Positions are looked up by name, so kFields
    // may be reordered, but a name must stay unique.
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (kFields[i] == name) return static_cast<uint8_t>(i);
    }
    throw "not a child the readers take";
}

// kFields grouped by name length, for field_of.
constexpr size_t kLongestField = 16;
// Row L lists the kFields positions of the names with L letters. The fullest rows, for 3 letters
// (Min, Max, Inc, Bit, LSB, MSB) and for 7, hold six of the eight places. A ninth name of one
// length, or a name beyond 16 letters, would index out of range in a constant expression and so
// does not compile.
struct FieldsByLength {
    uint8_t count[kLongestField + 1] = {};
    uint8_t ids[kLongestField + 1][8] = {};
};
constexpr FieldsByLength kFieldsByLength = [] {
    FieldsByLength t;
    for (size_t i = 0; i < kFieldCount; ++i) {
        const size_t length = kFields[i].size();
        t.ids[length][t.count[length]++] = static_cast<uint8_t>(i);
    }
    return t;
}();

// The position of a child's name in kFields, or -1.
int field_of(std::string_view name) {
    // Keeps the row index inside the table; a longer name cannot be in kFields.
    if (name.size() > kLongestField) return -1;
    const size_t length = name.size();
    // Only names of the same length are candidates, and the first letter is tested before the
    // rest. For "Bit" the row has six names and only one starts with B, so a single memcmp
    // decides. Equal lengths make a terminator unnecessary.
    for (uint8_t k = 0; k < kFieldsByLength.count[length]; ++k) {
        const uint8_t id = kFieldsByLength.ids[length][k];
        if (kFields[id][0] == name[0] && std::memcmp(kFields[id].data(), name.data(), length) == 0) return id;
    }
    return -1;
}

// Turns the elements below the root into model records. Links are stored by target name only,
// since a node may refer to one that comes later; Resolver binds them afterwards. The child table
// describes one node at a time, so a node's own texts must be taken before another node or entry
// is started. A reader that returns false ends the whole load.
class Parser {
public:
    explicit Parser(GenicamModel& model) : model_(model) {}

    bool parseChildren(pugi::xml_node root) {
        // One walk lists the supported nodes in document order; every list then gets its final
        // size before any record is read, so records are moved once, not on every growth.
        std::vector<std::pair<pugi::xml_node, int>> nodes;
        // One counter for each position in kKinds, handed to reserveLists in the same order.
        size_t counts[std::size(kKinds)] = {};
        walk(root, [&](pugi::xml_node n) {
            const int k = kindOf(n);
            // An element outside the supported kinds is passed over without refusing the document.
            // Its children are not searched either, because walk descends only into Groups.
            if (k >= 0) {
                nodes.emplace_back(n, k);
                ++counts[k];
            }
            return true;
        });
        reserveLists(counts);
        // The first node that breaks a rule ends the load. The records read so far stay in the
        // model, which the loader then drops as a whole.
        for (const auto& [n, k] : nodes) {
            if (!parseNode(n, k)) return false;
        }
        return true;
    }

private:
    // Groups only gather nodes; their children count as standing where the Group stands.
    // Walked with an explicit stack: the nesting depth is the camera's choice.
    template <typename Visit>
    static bool walk(pugi::xml_node root, Visit visit) {
        std::vector<pugi::xml_node> parents;
        pugi::xml_node cur = root.first_child();
        // An empty cur means that a list of siblings has ended, so the walk goes on behind the
        // Group that held them. A Group with A and B followed by C is visited as A, B, C. An empty
        // Group takes the same way: its first child is null and the next round steps past it.
        while (cur || !parents.empty()) {
            if (!cur) {
                cur = parents.back().next_sibling();
                parents.pop_back();
                continue;
            }
            // With the parse flags used here only elements carry a name.
            const char* name = cur.name();
            if (name[0] == 'G' && std::strcmp(name, "Group") == 0) {
                parents.push_back(cur);
                cur = cur.first_child();
                continue;
            }
            if (*name && !visit(cur)) return false;
            cur = cur.next_sibling();
        }
        return true;
    }

    // The counts stand in the order of kKinds, and so do the case numbers of parseNode. A new kind
    // needs its name, its reserve line and its case at the same position, and the array size 18
    // raised to match.
    void reserveLists(const size_t (&counts)[18]) {
        model_.categories.reserve(counts[0]);
        model_.integers.reserve(counts[1]);
        model_.int_regs.reserve(counts[2]);
        model_.masked_int_regs.reserve(counts[3]);
        model_.booleans.reserve(counts[4]);
        model_.commands.reserve(counts[5]);
        model_.enumerations.reserve(counts[6]);
        model_.floats.reserve(counts[7]);
        model_.float_regs.reserve(counts[8]);
        model_.strings.reserve(counts[9]);
        model_.string_regs.reserve(counts[10]);
        model_.registers.reserve(counts[11]);
        model_.converters.reserve(counts[12]);
        model_.int_converters.reserve(counts[13]);
        model_.swiss_knives.reserve(counts[14]);
        model_.int_swiss_knives.reserve(counts[15]);
        model_.ports.reserve(counts[16]);
        model_.struct_regs.reserve(counts[17]);
    }

    // Child text X of n (see child_text), X one of kFields (F gives its position). Nodes ask for
    // some thirty names each: one pass over the children of a node puts the text of the first
    // child of each name into a table, so a name costs one table access instead of a scan.
    // Called by parseBase, which every node and entry starts with; the texts then belong to that
    // node until the next one starts.
    void readChildren(pugi::xml_node n) {
        // The table is reused for each node. Without clearing it, an Integer that has no Unit
        // would show the Unit of the node read before it.
        texts_.fill(nullptr);
        invalidators_.clear();
        formula_parts_.clear();
        variable_count_ = 0;
        // With the parse flags used here only elements carry a name (text and CDATA have none;
        // comments, declarations and processing instructions are not kept).
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            const std::string_view child_name = c.name();
            if (child_name.empty()) continue;
            const int field = field_of(child_name);
            if (field >= 0) {
                // The first child of a name wins even when it is empty, because child_value gives
                // a non-null empty string. An empty Unit followed by a Unit "dB" therefore leaves
                // the unit not given.
                if (!texts_[static_cast<size_t>(field)]) texts_[static_cast<size_t>(field)] = c.child_value();
            } else if (child_name == "pInvalidator") {
                // This child may occur several times, so it is collected in a list and has no
                // place in kFields, where only the first of a name is kept.
                invalidators_.push_back(c.child_value());
            } else if (child_name == "pVariable" || child_name == "Constant" || child_name == "Expression") {
                // The element itself is kept because formulaParts needs its Name attribute as well
                // as its text. The first letters p, C and E are enough to tell the three kinds
                // apart.
                formula_parts_.emplace_back(c, child_name[0]);
                if (child_name[0] == 'p') ++variable_count_;
            }
        }
    }
    // The node argument does not select anything: the text is that of the node last given to
    // readChildren. Asking for a parent's text after parseBase has run on one of its entries would
    // return the entry's text.
    const char* childText(pugi::xml_node, uint8_t field) {
        const char* text = texts_[field];
        return text ? text : "";
    }
    bool has(pugi::xml_node n, uint8_t field) { return *childText(n, field) != '\0'; }

    // Logs the broken rule and returns false, so that a reader can refuse and leave in one
    // statement. The copy is made because a string_view need not end in a zero byte, which %s
    // relies on.
    bool reject(const char* rule, std::string_view node) {
        MIRN_LOG_ERROR("Invalid camera xml (%s in %s)", rule, std::string(node).c_str());
        return false;
    }
    bool invalid() {
        MIRN_LOG_ERROR("Invalid camera xml");
        return false;
    }

    // The position of an element name in kKinds, or -1 for elements outside the supported subset.
    static constexpr std::string_view kKinds[] = {
        "Category",  "Integer",      "IntReg",     "MaskedIntReg", "Boolean",       "Command",
        "Enumeration", "Float",      "FloatReg",   "String",       "StringReg",     "Register",
        "Converter", "IntConverter", "SwissKnife", "IntSwissKnife", "Port",         "StructReg"};
    // The result serves twice: as the counter position in parseChildren and as the case number in
    // parseNode.
    static int kindOf(pugi::xml_node n) {
        const std::string_view kind = n.name();
        for (size_t i = 0; i < std::size(kKinds); ++i) {
            if (kind.size() == kKinds[i].size() && kind == kKinds[i]) return static_cast<int>(i);
        }
        return -1;
    }

    bool parseNode(pugi::xml_node n, int kind) {
        switch (kind) {
            case 0: return parseCategory(n);
            case 1: return parseInteger(n);
            case 2: return parseIntReg(n);
            case 3: return parseMaskedIntReg(n);
            case 4: return parseBoolean(n);
            case 5: return parseCommand(n);
            case 6: return parseEnumeration(n);
            case 7: return parseFloat(n);
            case 8: return parseFloatReg(n);
            case 9: return parseString(n);
            // StringReg and Register share one record type and one reader; only the target list
            // differs.
            case 10: return parseRegister(n, model_.string_regs);
            case 11: return parseRegister(n, model_.registers);
            // Converter and IntConverter share a reader, as do SwissKnife and IntSwissKnife. The
            // flag selects the target list, the type of the constants and the accepted
            // representation names.
            case 12: return parseConverter(n, false);
            case 13: return parseConverter(n, true);
            case 14: return parseSwissKnife(n, false);
            case 15: return parseSwissKnife(n, true);
            case 16: return parsePort(n);
            case 17: return parseStructReg(n);
            default: return true;
        }
    }

    // ---- common fields

    Option<std::string> optionalText(pugi::xml_node n, uint8_t name) {
        const char* text = childText(n, name);
        return *text ? some(std::string(text)) : Option<std::string>::none();
    }
    // A view into the document, which the model keeps.
    Option<std::string_view> optionalView(pugi::xml_node n, uint8_t name) {
        const char* text = childText(n, name);
        return *text ? some(std::string_view(text)) : Option<std::string_view>::none();
    }
    Option<NodeLink> optionalLink(pugi::xml_node n, uint8_t name) {
        const char* text = childText(n, name);
        return *text ? some(link_to(text)) : Option<NodeLink>::none();
    }

    // Has to be the first step for each node and each entry: it fills the table that childText
    // reads and sets the name used in messages. Only StructReg passes named as false; its record
    // then keeps an empty name and messages show the element name instead.
    bool parseBase(pugi::xml_node n, NodeBase* base, bool named) {
        readChildren(n);
        if (named) {
            base->name = n.attribute("Name").value();
            // Links find their target by this name, so a nameless node could not be reached.
            if (base->name.empty()) return reject("a node without Name", n.name());
        }
        name_ = named ? std::string_view(base->name) : std::string_view(n.name());
        base->tool_tip = optionalView(n, F("ToolTip"));
        base->description = optionalView(n, F("Description"));
        base->display_name = optionalText(n, F("DisplayName"));
        // An absent Visibility is accepted as Beginner; an unknown one is logged by the callee and
        // refuses the document.
        if (!visibility_from_text(childText(n, F("Visibility")), &base->visibility)) return false;
        base->p_is_implemented = optionalLink(n, F("pIsImplemented"));
        base->p_is_available = optionalLink(n, F("pIsAvailable"));
        base->p_is_locked = optionalLink(n, F("pIsLocked"));
        // Kept as names. Resolver does not look them up, so an invalidator that names no node does
        // not refuse the description, unlike the three links above.
        base->p_invalidators.assign(invalidators_.begin(), invalidators_.end());
        return true;
    }

    bool intText(const char* text, int64_t* out) { return parse_int_text(text, name_, out); }

    bool int32Text(const char* text, int32_t* out) {
        int64_t v = 0;
        if (!intText(text, &v)) return false;
        // The range is tested in 64 bits before narrowing. A Length of 4294967300 would otherwise
        // wrap to 4 and pass for an ordinary register.
        if (v < INT32_MIN || v > INT32_MAX) return reject("a 32-bit field beyond 32 bits", name_);
        *out = static_cast<int32_t>(v);
        return true;
    }

    bool optionalInt(pugi::xml_node n, uint8_t name, Option<int64_t>* out) {
        const char* text = childText(n, name);
        // Absence is a success and leaves the option as it was; only text that is not an integer
        // fails.
        if (!*text) return true;
        int64_t v = 0;
        if (!intText(text, &v)) return false;
        *out = some(v);
        return true;
    }

    // Anything but RW and WO, a missing element included, reads as RO. Endianess and sign are
    // stricter: an unknown word there refuses the document.
    AccessMode accessMode(pugi::xml_node n) {
        const std::string_view t = childText(n, F("AccessMode"));
        if (t == "RW") return AccessMode::RW;
        if (t == "WO") return AccessMode::WO;
        return AccessMode::RO;
    }

    // Absent means LittleEndian. The match is exact, so another spelling such as "big" refuses the
    // document instead of leaving the byte order to a guess.
    bool endianess(pugi::xml_node n, Endianess* out) {
        const std::string_view t = childText(n, F("Endianess"));
        if (t.empty() || t == "LittleEndian") *out = Endianess::LittleEndian;
        else if (t == "BigEndian") *out = Endianess::BigEndian;
        else return invalid();
        return true;
    }

    // Absent means Unsigned, and an unknown word refuses the document, as for the byte order.
    bool sign(pugi::xml_node n, Sign* out) {
        const std::string_view t = childText(n, F("Sign"));
        if (t.empty() || t == "Unsigned") *out = Sign::Unsigned;
        else if (t == "Signed") *out = Sign::Signed;
        else return invalid();
        return true;
    }

    // Representation: absent gives none, a name outside the kind's list refuses the document.
    template <typename Representation, size_t N>
    bool representation(pugi::xml_node n, const char* const (&names)[N], Option<Representation>* out) {
        const std::string_view t = childText(n, F("Representation"));
        if (t.empty()) return true;
        // The position in the list becomes the enum value: "HexNumber" stands at position 4 of the
        // integer names and is cast from 4. Each name list must therefore keep the order of its
        // enum.
        for (uint32_t i = 0; i < N; ++i) {
            if (t == names[i]) {
                *out = some(static_cast<Representation>(i));
                return true;
            }
        }
        return invalid();
    }
    bool intRepresentation(pugi::xml_node n, Option<IntRepresentation>* out) {
        static constexpr const char* kNames[] = {"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                                 "HexNumber", "IPV4Address", "MACAddress"};
        return representation(n, kNames, out);
    }
    bool floatRepresentation(pugi::xml_node n, Option<FloatRepresentation>* out) {
        static constexpr const char* kNames[] = {"Linear", "Logarithmic", "PureNumber"};
        return representation(n, kNames, out);
    }

    // Value / pValue, or the default of an indexed value: pIndex with ValueDefault, or pValueDefault.
    template <typename T, typename ReadLiteral>
    bool valueForm(pugi::xml_node n, uint8_t value_name, uint8_t link_name, ValueSource* source, T* value,
                   NodeLink* link, ReadLiteral read) {
        // The forms are tried in a fixed order, and a direct value or its link comes first. When
        // one of them is there, the default forms below are not looked at, even if the node gives
        // them too.
        if (has(n, value_name)) {
            if (has(n, link_name)) return reject("both a value and its link", name_);
            *source = ValueSource::Literal;
            return read(childText(n, value_name), false, value);
        }
        if (has(n, link_name)) {
            *source = ValueSource::Link;
            *link = link_to(childText(n, link_name));
            return true;
        }
        // ValueDefault counts only next to pIndex. Alone it reaches the end of the function and
        // refuses the document. pIndex is only tested for presence: what the record receives is
        // the default.
        if (has(n, F("pIndex")) && has(n, F("ValueDefault"))) {
            if (has(n, F("pValueDefault"))) return reject("both ValueDefault and pValueDefault", name_);
            *source = ValueSource::Literal;
            return read(childText(n, F("ValueDefault")), true, value);
        }
        // The linked default needs no pIndex. A ValueDefault can still be present here when pIndex
        // is missing, which is why the conflict is tested a second time.
        if (has(n, F("pValueDefault"))) {
            if (has(n, F("ValueDefault"))) return reject("both ValueDefault and pValueDefault", name_);
            *source = ValueSource::Link;
            *link = link_to(childText(n, F("pValueDefault")));
            return true;
        }
        return invalid();
    }

    // Serves the Value pair of several kinds and also a command's CommandValue pair. Both uses
    // fall back to the same default children, since valueForm takes only the first two names as
    // parameters.
    bool intValueForm(pugi::xml_node n, uint8_t value_name, uint8_t link_name, ValueSource* source,
                      int64_t* value, NodeLink* link) {
        return valueForm(n, value_name, link_name, source, value, link,
                         [this](const char* text, bool, int64_t* out) { return intText(text, out); });
    }

    // Exactly one of Value (its text into *literal) and pValue (the link).
    bool valueOrLink(pugi::xml_node n, ValueSource* source, const char** literal, NodeLink* link) {
        // Stricter than valueForm: the indexed defaults are not accepted. For a link *literal is
        // left untouched, so callers start it as null and test it afterwards to see which form was
        // given.
        const bool has_value = has(n, F("Value"));
        const bool has_link = has(n, F("pValue"));
        if (has_value && has_link) return reject("both a value and its link", name_);
        if (has_value) {
            *source = ValueSource::Literal;
            *literal = childText(n, F("Value"));
        } else if (has_link) {
            *source = ValueSource::Link;
            *link = link_to(childText(n, F("pValue")));
        } else {
            return invalid();
        }
        return true;
    }

    // Address and pAddress may both be given and are then both stored; Resolver::reg does not
    // count such a register as fixed. Length and pLength exclude each other, because length_source
    // can name only one of them.
    bool registerBase(pugi::xml_node n, RegisterBase* reg) {
        const bool has_address = has(n, F("Address"));
        if (has_address) {
            int64_t a = 0;
            if (!intText(childText(n, F("Address")), &a)) return false;
            reg->address = some(a);
        }
        reg->p_address = optionalLink(n, F("pAddress"));
        if (!has_address && !reg->p_address) return reject("a register without Address or pAddress", name_);
        const bool has_length = has(n, F("Length"));
        const bool has_p_length = has(n, F("pLength"));
        if (has_length && has_p_length) return reject("both Length and pLength", name_);
        if (has_length) {
            reg->length_source = ValueSource::Literal;
            if (!int32Text(childText(n, F("Length")), &reg->length)) return false;
        } else if (has_p_length) {
            reg->length_source = ValueSource::Link;
            reg->p_length = link_to(childText(n, F("pLength")));
        } else {
            return invalid();
        }
        reg->access_mode = accessMode(n);
        // The port is required here because Resolver::reg binds the port link without asking
        // whether there is one.
        if (!has(n, F("pPort"))) return reject("a register without pPort", name_);
        reg->p_port = link_to(childText(n, F("pPort")));
        return true;
    }

    bool bitField(pugi::xml_node n, BitField* bits) {
        // Accepts either Bit alone or LSB and MSB together. LSB without MSB, or neither form,
        // refuses the document, and so does Bit mixed with one of the others. bit_selection
        // records which of the members are filled.
        if (has(n, F("Bit"))) {
            if (has(n, F("LSB")) || has(n, F("MSB"))) return reject("Bit with LSB or MSB", name_);
            bits->bit_selection = BitSelection::SingleBit;
            return int32Text(childText(n, F("Bit")), &bits->bit);
        }
        if (has(n, F("LSB")) && has(n, F("MSB"))) {
            bits->bit_selection = BitSelection::BitRange;
            return int32Text(childText(n, F("LSB")), &bits->lsb) && int32Text(childText(n, F("MSB")), &bits->msb);
        }
        return invalid();
    }

    // ---- kinds

    bool parseCategory(pugi::xml_node n) {
        CategoryNode& node = model_.categories.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        // A category lists many pFeature children, while the table keeps one text per name, so
        // they are read from the element directly. Each becomes a link that must resolve later.
        for (pugi::xml_node f : n.children("pFeature")) node.p_features.push_back(link_to(f.child_value()));
        return true;
    }

    template <typename Node, typename ReadNumber>
    bool limits(pugi::xml_node n, Node* node, ReadNumber read) {
        // Ties the literal child and the link child of one limit to the members they fill, so that
        // a single loop covers Min, Max and Inc. The member types come from the node, which lets
        // Integer and Float share the code.
        struct Limit {
            uint8_t value;
            uint8_t link;
            decltype(node->min)* number;
            Option<NodeLink>* p;
        };
        // A literal and a link for the same limit do not exclude each other, unlike Value and
        // pValue: when both are given, both are stored. An absent one leaves its option at none.
        for (const Limit& l : {Limit{F("Min"), F("pMin"), &node->min, &node->p_min},
                               Limit{F("Max"), F("pMax"), &node->max, &node->p_max},
                               Limit{F("Inc"), F("pInc"), &node->inc, &node->p_inc}}) {
            const char* text = childText(n, l.value);
            if (*text) {
                typename decltype(node->min)::value_type v{};
                if (!read(text, &v)) return false;
                *l.number = some(v);
            }
            *l.p = optionalLink(n, l.link);
        }
        node->unit = optionalText(n, F("Unit"));
        return true;
    }

    bool parseInteger(pugi::xml_node n) {
        IntegerNode& node = model_.integers.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        if (!intValueForm(n, F("Value"), F("pValue"), &node.value_source, &node.value, &node.p_value)) return false;
        // A limit that is not an integer refuses the document.
        if (!limits(n, &node, [this](const char* t, int64_t* v) { return intText(t, v); })) return false;
        if (!intRepresentation(n, &node.representation)) return false;
        return true;
    }

    bool parseFloat(pugi::xml_node n) {
        FloatNode& node = model_.floats.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        // This reader searches the children of the element itself and does not use the text table,
        // so it also works without a Parser.
        if (!get_float_value(n, &node.value_source, &node.value, &node.p_value)) return false;
        // The conversion reports no failure, so a float limit cannot refuse the document, unlike
        // an integer one.
        if (!limits(n, &node, [](const char* t, double* v) {
                *v = parse_real_text(t);
                return true;
            })) {
            return false;
        }
        if (!floatRepresentation(n, &node.representation)) return false;
        return true;
    }

    bool parseIntReg(pugi::xml_node n) {
        IntRegNode& node = model_.int_regs.emplace_back();
        // The chain stops at the first failure, and its order matters: parseBase fills the table
        // from which the other three take their texts.
        if (!parseBase(n, &node.base, true) || !registerBase(n, &node.reg) || !sign(n, &node.sign) ||
            !endianess(n, &node.endianess)) {
            return false;
        }
        node.unit = optionalText(n, F("Unit"));
        if (!intRepresentation(n, &node.representation)) return false;
        return true;
    }

    bool parseFloatReg(pugi::xml_node n) {
        FloatRegNode& node = model_.float_regs.emplace_back();
        if (!parseBase(n, &node.base, true) || !registerBase(n, &node.reg) || !endianess(n, &node.endianess)) {
            return false;
        }
        node.unit = optionalText(n, F("Unit"));
        if (!floatRepresentation(n, &node.representation)) return false;
        return true;
    }

    // Does not go through registerBase. The length has to be a literal of at least 1, a pLength is
    // not accepted in its place, and the address fields sit in the node itself. Resolver::reg is
    // therefore not run for this kind and it gets no read slot.
    bool parseMaskedIntReg(pugi::xml_node n) {
        MaskedIntRegNode& node = model_.masked_int_regs.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        if (has(n, F("Address"))) {
            int64_t a = 0;
            if (!intText(childText(n, F("Address")), &a)) return false;
            node.address = some(a);
        }
        node.p_address = optionalLink(n, F("pAddress"));
        if (!node.address && !node.p_address) return reject("a register without Address or pAddress", name_);
        if (!has(n, F("Length"))) return reject("a MaskedIntReg without Length", name_);
        if (!int32Text(childText(n, F("Length")), &node.length)) return false;
        if (node.length < 1) return reject("a MaskedIntReg Length below 1", name_);
        node.access_mode = accessMode(n);
        if (!has(n, F("pPort"))) return reject("a register without pPort", name_);
        node.p_port = link_to(childText(n, F("pPort")));
        if (!bitField(n, &node.bits) || !sign(n, &node.sign) || !endianess(n, &node.endianess)) return false;
        node.unit = optionalText(n, F("Unit"));
        if (!intRepresentation(n, &node.representation)) return false;
        return true;
    }

    bool parseBoolean(pugi::xml_node n) {
        BooleanNode& node = model_.booleans.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        const char* literal = nullptr;
        if (!valueOrLink(n, &node.value_source, &literal, &node.p_value)) return false;
        // The literal is null for a linked Boolean, so only a Value text is converted here. A text
        // that is no truth value refuses the document.
        if (literal && !parse_bool_text(literal, &node.value)) return invalid();
        if (!optionalInt(n, F("OnValue"), &node.on_value) || !optionalInt(n, F("OffValue"), &node.off_value)) return false;
        return true;
    }

    bool parseCommand(pugi::xml_node n) {
        CommandNode& node = model_.commands.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        if (!intValueForm(n, F("Value"), F("pValue"), &node.value_source, &node.value, &node.p_value)) return false;
        // Two independent values: the first pair is the command's Value, usually a link to its
        // register, and this pair is what gets written. Each can be a literal or a link on its
        // own.
        if (!intValueForm(n, F("CommandValue"), F("pCommandValue"), &node.command_value_source, &node.command_value,
                          &node.p_command_value)) {
            return false;
        }
        return true;
    }

    bool parseEnumeration(pugi::xml_node n) {
        EnumerationNode& node = model_.enumerations.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        // Must come before the loop over the entries, because parseBase of the first entry
        // replaces the text table and the enumeration's own Value would be lost.
        if (!intValueForm(n, F("Value"), F("pValue"), &node.value_source, &node.value, &node.p_value)) return false;
        for (pugi::xml_node e : n.children("EnumEntry")) {
            EnumEntryNode& entry = node.entries.emplace_back();
            if (!parseBase(e, &entry.base, true)) return false;
            // The message carries the entry's name, so the log shows which of the entries lacks
            // its number.
            if (!has(e, F("Value"))) return reject("an EnumEntry without Value", entry.base.name);
            if (!intText(childText(e, F("Value")), &entry.value)) return false;
        }
        name_ = node.base.name;  // the entries named the messages meanwhile
        return true;
    }

    bool parseString(pugi::xml_node n) {
        StringNode& node = model_.strings.emplace_back();
        if (!parseBase(n, &node.base, true)) return false;
        const char* literal = nullptr;
        if (!valueOrLink(n, &node.value_source, &literal, &node.p_value)) return false;
        // Assigned only for a literal; a linked string keeps an empty value and is read through
        // its link.
        if (literal) node.value = literal;
        return true;
    }

    bool parseRegister(pugi::xml_node n, std::vector<RegisterNode>& list) {
        RegisterNode& node = list.emplace_back();
        if (!parseBase(n, &node.base, true) || !registerBase(n, &node.reg)) return false;
        return true;
    }

    // pVariable, Constant and Expression children, in document order.
    template <typename Node>
    bool formulaParts(Node* node, bool int_mode) {
        // Uses the count from readChildren, so the list grows without moving its elements. With 3
        // variables there is room for 5.
        node->variables.reserve(variable_count_ + 2);  // converters add TO and FROM
        for (const auto& [c, kind] : formula_parts_) {
            std::string name = c.attribute("Name").value();
            const char* text = c.child_value();
            // A part without a name could not be used in a formula, and one without text has
            // nothing to stand for, so both refuse the document.
            if (name.empty()) return reject("a formula part without Name", name_);
            if (!*text) return reject("a formula part without text", name_);
            if (kind == 'p') {
                // The last two members are the shortcut to a fixed integer register.
                // Resolver::variables fills them once it knows what the link points to.
                node->variables.push_back(FormulaVariable{std::move(name), link_to(text), nullptr, {}});
            } else if (kind == 'C') {
                if (int_mode) {
                    node->int_constants.push_back(FormulaConstantInt{std::move(name), parse_decimal_text(text, name_)});
                } else {
                    node->real_constants.push_back(FormulaConstantReal{std::move(name), parse_real_text(text)});
                }
            } else {
                node->expressions.push_back(FormulaExpression{std::move(name), text});
            }
        }
        return true;
    }

    template <typename Node>
    FormulaNames namesOf(const Node& node, bool int_mode) {
        // Gathers the names a formula may use. The constants go in as a pointer to the node's own
        // list, and only the pointer for the chosen mode is set, so compile may look at just that
        // one. The node must stay in place until compiling is done.
        FormulaNames names;
        names.variables = node.variables;
        if (int_mode) names.int_constants = &node.int_constants;
        else names.real_constants = &node.real_constants;
        names.expressions = node.expressions;
        names.node_name = node.base.name;
        return names;
    }

    // Descriptions repeat their formulas: the same text over variables of the same names, feature
    // after feature. A formula over variables only (no constants or expressions) that compiled
    // without any message is kept by its mode, text and variable names, and a repeat takes a copy
    // (a formula that gave a message is compiled every time, so each node gives its own).
    CompiledFormula compile(std::string_view text, const FormulaNames& names, bool int_mode) {
        const bool kept = names.expressions.empty() &&
                          (int_mode ? names.int_constants->empty() : names.real_constants->empty());
        // The key does not hold the contents of constants and expressions. Two nodes with the
        // formula A*K, one with K = 2 and one with K = 3, would get the same key, so such formulas
        // are compiled each time.
        if (!kept) return parse_swiss_knife_formula(text, names);
        // A member and not a local variable, so its memory is reused from one formula to the next.
        std::string& key = formula_key_;
        // The mode is part of the key because the same text is compiled separately for whole
        // numbers and for reals.
        key.assign(1, int_mode ? 'i' : 'r');
        append_key_part(key, text);
        // The order of the names counts: compiled operations refer to variables by position. The
        // same text over A, B and over B, A must therefore not share an entry.
        for (const FormulaVariable& v : names.variables) append_key_part(key, v.name);
        if (const auto it = formulas_.find(key); it != formulas_.end()) return it->second;
        bool quiet = false;
        CompiledFormula f = parse_swiss_knife_formula(text, names, &quiet);
        if (quiet) formulas_.emplace(key, f);
        return f;
    }
    // Length-prefixed, so no two lists of parts give the same key.
    static void append_key_part(std::string& key, std::string_view part) {
        // For the integer formula A+B over A and B the key is i, 3, A+B, 1, A, 1, B. Each length
        // takes 4 bytes, so this makes 1 + 7 + 5 + 5 = 18 bytes. Without the lengths, one variable
        // named AB and two named A and B would look alike.
        const uint32_t n = static_cast<uint32_t>(part.size());
        key.append(reinterpret_cast<const char*>(&n), sizeof n).append(part);
    }

    bool parseConverter(pugi::xml_node n, bool int_mode) {
        ConverterNode& node = (int_mode ? model_.int_converters : model_.converters).emplace_back();
        if (!parseBase(n, &node.base, true) || !formulaParts(&node, int_mode)) return false;
        // Both names have to be in the list before namesOf collects it, or a formula that uses
        // them would find no such variable. They go behind the declared ones, whose positions stay
        // unchanged: with two pVariable children, TO is at 2 and FROM at 3. No node need have
        // these names, since Resolver skips them.
        node.variables.push_back(FormulaVariable{"TO", link_to("TO"), nullptr, {}});
        node.variables.push_back(FormulaVariable{"FROM", link_to("FROM"), nullptr, {}});
        if (!has(n, F("FormulaTo"))) return reject("a converter without FormulaTo", name_);
        if (!has(n, F("FormulaFrom"))) return reject("a converter without FormulaFrom", name_);
        if (!has(n, F("pValue"))) return reject("a converter without pValue", name_);
        node.formula_to = childText(n, F("FormulaTo"));
        node.formula_from = childText(n, F("FormulaFrom"));
        node.p_value = link_to(childText(n, F("pValue")));
        node.unit = optionalText(n, F("Unit"));
        if (int_mode ? !intRepresentation(n, &node.int_representation)
                     : !floatRepresentation(n, &node.float_representation)) {
            return false;
        }
        // One set of names serves both directions, so either formula may use TO, FROM and the
        // declared variables, constants and expressions.
        const FormulaNames names = namesOf(node, int_mode);
        node.formula_to_ops = compile(node.formula_to, names, int_mode);
        node.formula_from_ops = compile(node.formula_from, names, int_mode);
        return true;
    }

    bool parseSwissKnife(pugi::xml_node n, bool int_mode) {
        SwissKnifeNode& node = (int_mode ? model_.int_swiss_knives : model_.swiss_knives).emplace_back();
        if (!parseBase(n, &node.base, true) || !formulaParts(&node, int_mode)) return false;
        // A swiss knife has one formula and no pValue: its result comes from the variables alone.
        if (!has(n, F("Formula"))) return reject("a swiss knife without Formula", name_);
        node.formula = childText(n, F("Formula"));
        node.unit = optionalText(n, F("Unit"));
        if (int_mode ? !intRepresentation(n, &node.int_representation)
                     : !floatRepresentation(n, &node.float_representation)) {
            return false;
        }
        node.formula_ops = compile(node.formula, namesOf(node, int_mode), int_mode);
        return true;
    }

    bool parsePort(pugi::xml_node n) {
        PortNode& node = model_.ports.emplace_back();
        if (!parseBase(n, &node.base, true) || !optionalInt(n, F("ChunkID"), &node.chunk_id)) return false;
        node.p_chunk_id = optionalLink(n, F("pChunkID"));
        // Kept as an option, so that a port that says nothing about swapping stays distinct from
        // one that says no.
        if (has(n, F("SwapEndianess"))) {
            bool swap = false;
            if (!parse_bool_text(childText(n, F("SwapEndianess")), &swap)) return invalid();
            node.swap_endianess = some(swap);
        }
        return true;
    }

    bool parseStructReg(pugi::xml_node n) {
        StructRegNode& node = model_.struct_regs.emplace_back();
        // The register fields and the byte order are read before the entries, whose parseBase
        // calls replace the text table.
        if (!parseBase(n, &node.base, false) || !registerBase(n, &node.reg) || !endianess(n, &node.endianess)) {
            return false;
        }
        // A StructReg is read without a Name, so its Comment is the text that identifies it, and
        // it is required.
        node.comment = n.attribute("Comment").value();
        if (node.comment.empty()) return reject("a StructReg without Comment", name_);
        for (pugi::xml_node e : n.children("StructEntry")) {
            StructEntryNode& entry = node.entries.emplace_back();
            // An entry brings its own bits and sign. For address, length and byte order it depends
            // on the enclosing register, to which Resolver sets the owner pointer.
            if (!parseBase(e, &entry.base, true) || !bitField(e, &entry.bits) || !sign(e, &entry.sign)) return false;
            entry.unit = optionalText(e, F("Unit"));
            if (!intRepresentation(e, &entry.representation)) return false;
        }
        return true;
    }

    GenicamModel& model_;
    std::string_view name_;  // the node being read (its record's name or its element name), for messages
    std::array<const char*, kFieldCount> texts_{};  // of the node being read; null: no child of that name
    std::vector<const char*> invalidators_;         // every pInvalidator child, in order
    size_t variable_count_ = 0;                      // pVariable children
    // Every pVariable, Constant and Expression child in order, with the first letter of its name.
    std::vector<std::pair<pugi::xml_node, char>> formula_parts_;
    // Formulas compiled in this load (see compile).
    std::unordered_map<std::string, CompiledFormula> formulas_;
    std::string formula_key_;
};

// ---- name index and links

template <typename Record>
void add_entries(std::vector<IndexEntry>& index, const std::vector<Record>& list, NodeKind kind) {
    // Stores the address of the record, so the list must not grow or be reordered after this.
    for (const Record& r : list) index.push_back(IndexEntry{r.base.name, kind, &r});
}

// Lists all named records, one kind after the other. The order has an effect: NameTable keeps the
// first entry of a name, so of an Integer and a Float both called Gain the Integer is found,
// wherever they stand in the document. A StructReg has no entry of its own; its StructEntry
// records do.
void build_index(GenicamModel& m) {
    std::vector<IndexEntry>& index = m.index;
    size_t entries = m.categories.size() + m.integers.size() + m.int_regs.size() + m.masked_int_regs.size() +
                     m.booleans.size() + m.commands.size() + m.enumerations.size() + m.floats.size() +
                     m.float_regs.size() + m.strings.size() + m.string_regs.size() + m.registers.size() +
                     m.converters.size() + m.int_converters.size() + m.swiss_knives.size() +
                     m.int_swiss_knives.size() + m.ports.size();
    // Struct entries live in a list per register, so they are added up separately; the total then
    // lets the index fill without reallocating.
    for (const StructRegNode& s : m.struct_regs) entries += s.entries.size();
    index.reserve(entries);
    add_entries(index, m.categories, NodeKind::Category);
    add_entries(index, m.integers, NodeKind::Integer);
    add_entries(index, m.int_regs, NodeKind::IntReg);
    add_entries(index, m.masked_int_regs, NodeKind::MaskedIntReg);
    add_entries(index, m.booleans, NodeKind::Boolean);
    add_entries(index, m.commands, NodeKind::Command);
    add_entries(index, m.enumerations, NodeKind::Enumeration);
    add_entries(index, m.floats, NodeKind::Float);
    add_entries(index, m.float_regs, NodeKind::FloatReg);
    add_entries(index, m.strings, NodeKind::String);
    add_entries(index, m.string_regs, NodeKind::StringReg);
    add_entries(index, m.registers, NodeKind::Register);
    add_entries(index, m.converters, NodeKind::Converter);
    add_entries(index, m.int_converters, NodeKind::IntConverter);
    add_entries(index, m.swiss_knives, NodeKind::SwissKnife);
    add_entries(index, m.int_swiss_knives, NodeKind::IntSwissKnife);
    add_entries(index, m.ports, NodeKind::Port);
    for (const StructRegNode& s : m.struct_regs) add_entries(index, s.entries, NodeKind::StructEntry);
}

// The first index entry of each name (later ones of the same name are unreachable): an open
// addressing table of index positions, built once per load and asked once per link.
class NameTable {
public:
    explicit NameTable(const std::vector<IndexEntry>& index) : index_(index) {
        // Doubled until it is at least twice the number of entries: 100 entries give 256 slots. At
        // most half are used, so a search reaches a free slot and ends. The power of two lets a
        // mask replace the division.
        size_t capacity = 16;
        while (capacity < index.size() * 2) capacity <<= 1;
        slots_.assign(capacity, -1);
        mask_ = capacity - 1;
        for (size_t i = 0; i < index.size(); ++i) {
            int64_t& slot = slotOf(index[i].name);
            // A name that occurred before finds its slot taken and leaves it alone, which makes
            // the first entry win.
            if (slot < 0) slot = static_cast<int64_t>(i);
        }
    }
    // -1 when no entry has the name.
    int64_t find(std::string_view name) { return slotOf(name); }

private:
    static uint64_t hash(std::string_view name) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        return h;
    }
    // The slot holding the name, or the empty slot where it would go.
    int64_t& slotOf(std::string_view name) {
        // The mask picks the starting slot. If that holds another name, the search moves on slot
        // by slot and wraps at the end of the table. Slots contain positions only, so names are
        // compared through the index. Building and asking share this function and hence follow the
        // same path.
        size_t at = static_cast<size_t>(hash(name)) & mask_;
        while (slots_[at] >= 0 && !same(index_[static_cast<size_t>(slots_[at])].name, name)) at = (at + 1) & mask_;
        return slots_[at];
    }
    static bool same(std::string_view a, std::string_view b) {
        // Length and first letter settle most mismatches cheaply; the test for empty protects the
        // access to a[0].
        return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
    }

    // A reference, so the index has to outlive the table and stay unchanged while it is in use.
    const std::vector<IndexEntry>& index_;
    std::vector<int64_t> slots_;
    size_t mask_ = 0;
};

// SwissKnifeNode::register_program and formula_reads_registers of a node over fixed_inline_count
// registers: for a usable formula within the program runner's own stack and the program's
// room that names every variable (a variable the formula leaves out still decides whether the
// read gives a value at all) and no other.
void bind_register_program(SwissKnifeNode* n) {
    const CompiledFormula& f = n->formula_ops;
    const uint32_t count = n->fixed_inline_count;
    // Cleared before the tests, so each early return leaves the node marked as having no register
    // program.
    n->formula_reads_registers = false;
    n->register_form = 0;
    if (!f.usable || f.int_program_size == 0 || f.int_program_size > n->register_program.size() ||
        f.max_stack > kIntProgramLocalStack || count > n->fixed_inline.size()) {
        return;
    }
    uint32_t named = 0;
    for (const FormulaOp& op : f.ops) {
        if (op.kind != static_cast<uint32_t>(FormulaOpKind::PVariable)) continue;
        // An operation that points past the fixed registers cannot be turned into a register read.
        if (op.variable_index >= count) return;
        named |= uint32_t{1} << op.variable_index;
    }
    // One bit per variable. With three registers the full set is (1 << 3) - 1 = 7. A formula that
    // uses only variables 0 and 2 collects 5 and gets no register program, because the register it
    // leaves out still has to be read.
    if (named != (uint32_t{1} << count) - 1) return;
    const IntFormulaStep* program = f.intProgram();
    uint8_t shared_form = 0;
    bool one_form = true;
    for (uint32_t i = 0; i < f.int_program_size; ++i) {
        // Works on a copy, so formula_ops keeps its program in terms of variables.
        IntFormulaStep step = program[i];
        if (int_step_operand(step.code) == kFromVariable) {
            const FixedRegister& r = n->fixed_inline[step.variable];
            // Two members change their meaning here: variable becomes the read slot in place of
            // the variable's position, and constant becomes the register address. The step then
            // carries all it needs to find its bytes.
            step.variable = r.read_slot;
            step.constant = static_cast<int64_t>(r.address);
            // The length, which is 4 or 8 for a fixed register, and the swap flag share one byte,
            // so two registers are read alike exactly when these bytes are equal.
            step.register_form = static_cast<uint8_t>(r.length | (r.swap ? kRegisterFormSwap : 0));
            // Each form is compared with the one before it, and one difference is enough: one_form
            // does not become true again. Lengths 4, 4, 8 give false at the third register.
            if (shared_form != 0 && step.register_form != shared_form) one_form = false;
            shared_form = step.register_form;
        }
        n->register_program[i] = step;
    }
    // Nonzero only when all register steps share one form. Zero stands for mixed forms and also
    // for a program without a register step.
    n->register_form = one_form ? shared_form : 0;
    n->formula_reads_registers = true;
}

// Binds the links by name to positions in the index and prepares the shortcuts for registers at
// fixed places. It needs the finished index, and the records must not move while it runs, because
// it stores pointers to some of them. A link whose target does not exist refuses the whole
// description.
class Resolver {
public:
    explicit Resolver(GenicamModel& m) : m_(m), names_(m.index) {}

    bool all() {
        for (CategoryNode& n : m_.categories) {
            if (!base(n.base)) return false;
            for (NodeLink& f : n.p_features) {
                if (!link(f)) return false;
            }
        }
        for (IntegerNode& n : m_.integers) {
            if (!number(n)) return false;
        }
        // Has to run before the converters and swiss knives: variables() asks whether the register
        // is fixed and copies the data filled in here. With the order reversed no variable would
        // count as fixed.
        for (IntRegNode& n : m_.int_regs) {
            if (!base(n.base) || !reg(n.reg)) return false;
            if (n.reg.fixed) {
                // The cast cannot turn a negative address into a huge one, because reg() marks a
                // register as fixed only when its address is 0 or more.
                n.fixed = FixedRegister{static_cast<uint64_t>(n.reg.address.value), n.reg.read_slot, n.reg.length,
                                        n.endianess == Endianess::BigEndian, n.reg.access_mode == AccessMode::WO};
            }
        }
        // These hold their address and port directly, so reg() is not used and no read slot is
        // handed out.
        for (MaskedIntRegNode& n : m_.masked_int_regs) {
            if (!base(n.base) || !optional(n.p_address) || !link(n.p_port)) return false;
        }
        for (BooleanNode& n : m_.booleans) {
            // The value link is bound only if the node takes its value from a link.
            if (!base(n.base) || !linked(n.value_source, n.p_value)) return false;
        }
        for (CommandNode& n : m_.commands) {
            if (!base(n.base) || !linked(n.value_source, n.p_value) ||
                !linked(n.command_value_source, n.p_command_value)) {
                return false;
            }
        }
        for (EnumerationNode& n : m_.enumerations) {
            if (!base(n.base) || !linked(n.value_source, n.p_value)) return false;
        }
        for (FloatNode& n : m_.floats) {
            if (!number(n)) return false;
        }
        for (FloatRegNode& n : m_.float_regs) {
            if (!base(n.base) || !reg(n.reg)) return false;
        }
        for (StringNode& n : m_.strings) {
            if (!base(n.base) || !linked(n.value_source, n.p_value)) return false;
        }
        for (auto* list : {&m_.string_regs, &m_.registers}) {
            for (RegisterNode& n : *list) {
                if (!base(n.base) || !reg(n.reg)) return false;
            }
        }
        for (auto* list : {&m_.converters, &m_.int_converters}) {
            for (ConverterNode& n : *list) {
                if (!base(n.base) || !link(n.p_value) || !variables(n.variables)) return false;
            }
        }
        for (auto* list : {&m_.swiss_knives, &m_.int_swiss_knives}) {
            for (SwissKnifeNode& n : *list) {
                if (!base(n.base) || !variables(n.variables)) return false;
                // True only if each variable leads straight to a fixed IntReg. For a node without
                // variables this is true as well, since all_of accepts an empty list.
                n.fixed_variables = std::all_of(n.variables.begin(), n.variables.end(),
                                                [](const FormulaVariable& v) { return v.fixed_int_reg != nullptr; });
                // The registers are copied into the node itself if they fit into its array and
                // none is write-only, since a formula needs to read them. Otherwise the inline
                // count is not set here and the variables list remains the source.
                if (n.fixed_variables && n.variables.size() <= n.fixed_inline.size() &&
                    std::none_of(n.variables.begin(), n.variables.end(),
                                 [](const FormulaVariable& v) { return v.fixed.write_only; })) {
                    for (size_t i = 0; i < n.variables.size(); ++i) n.fixed_inline[i] = n.variables[i].fixed;
                    n.fixed_inline_count = static_cast<uint32_t>(n.variables.size());
                    // Comes last because it reads the array and the count set just above.
                    bind_register_program(&n);
                }
            }
        }
        for (PortNode& n : m_.ports) {
            if (!base(n.base) || !optional(n.p_chunk_id)) return false;
        }
        for (StructRegNode& s : m_.struct_regs) {
            if (!base(s.base) || !reg(s.reg)) return false;
            for (StructEntryNode& e : s.entries) {
                // The list of struct registers has its final size by now, so the address of the
                // register stays valid.
                e.owner = &s;
                if (!base(e.base)) return false;
            }
        }
        return true;
    }

private:
    bool link(NodeLink& l) {
        const int64_t at = names_.find(l.target);
        // One unknown target is enough to refuse the description; the message names the missing
        // node.
        if (at < 0) {
            MIRN_LOG_ERROR("Invalid camera xml (no node named \"%s\")", l.target.c_str());
            return false;
        }
        l.index = at;
        return true;
    }
    // An absent link is fine; a link that is present has to resolve.
    bool optional(Option<NodeLink>& l) { return !l || link(l.value); }
    // With a literal source the link was not filled in and has an empty target, for which link()
    // would refuse the document.
    bool linked(ValueSource source, NodeLink& l) { return source != ValueSource::Link || link(l); }
    bool base(NodeBase& b) {
        return optional(b.p_is_implemented) && optional(b.p_is_available) && optional(b.p_is_locked);
    }
    bool reg(RegisterBase& r) {
        if (!optional(r.p_address) || !linked(r.length_source, r.p_length) || !link(r.p_port)) return false;
        // Fixed means that nothing has to be evaluated to know where the bytes are: a literal
        // address, no pAddress, and a literal length of 4 or 8 on the port Device. Address 0x1000
        // with Length 4 qualifies; the same register with Length 2 or with an additional pAddress
        // does not.
        r.fixed = r.address && !r.p_address && r.address.value >= 0 && r.length_source == ValueSource::Literal &&
                  (r.length == 4 || r.length == 8) && (r.p_port.target.empty() || r.p_port.target == "Device");
        // Slots are numbered from 0 in the order of the loops in all(), across the kinds of
        // register that pass through here. The final count becomes the size of read_slots, so this
        // function must run once per register.
        if (r.fixed) r.read_slot = m_.fixed_registers++;
        return true;
    }
    template <typename Node>
    bool number(Node& n) {
        return base(n.base) && linked(n.value_source, n.p_value) && optional(n.p_min) && optional(n.p_max) &&
               optional(n.p_inc);
    }
    bool variables(std::vector<FormulaVariable>& vars) {
        for (FormulaVariable& v : vars) {
            const std::string_view name = v.link.target;
            if (name == "TO" || name == "FROM") continue;  // supplied by the value access
            if (!link(v.link)) return false;
            const IndexEntry& target = m_.index[static_cast<size_t>(v.link.index)];
            // The kind is tested before the record is taken as an IntRegNode, because the index
            // entry holds an untyped pointer to its record. Registers of other kinds do not get
            // the shortcut, even at a fixed address.
            if (target.kind == NodeKind::IntReg && target.as<IntRegNode>()->reg.fixed) {
                v.fixed_int_reg = target.as<IntRegNode>();
                // A copy, so that a read of the variable can do without following the link and the
                // node.
                v.fixed = v.fixed_int_reg->fixed;
            }
        }
        return true;
    }

    GenicamModel& m_;
    NameTable names_;
};

// The first element of this name whose attribute Name equals `name`, in document order. No
// XPath is built from camera text: a quote in a name would change the query.
pugi::xml_node find_named(const pugi::xml_document& doc, const char* element, const std::string& name) {
    // With the parse flags used here only elements carry a name.
    return doc.find_node([&](pugi::xml_node n) {
        // Comparing the first letter spares most elements the full comparison; the attribute is
        // fetched only for elements of the right name.
        const char* n_name = n.name();
        return n_name[0] == element[0] && std::strcmp(n_name, element) == 0 && name == n.attribute("Name").value();
    });
}

}  // namespace

bool get_visibility(pugi::xml_node element, Visibility* out) {
    return visibility_from_text(child_text(element, "Visibility"), out);
}

bool visibility_from_text(std::string_view t, Visibility* out) {
    static constexpr const char* kNames[] = {"Beginner", "Expert", "Guru", "Invisible"};
    // A missing element counts as Beginner and is not an error.
    if (t.empty()) {
        *out = Visibility::Beginner;
        return true;
    }
    // The position becomes the enum value, for example Guru from 2, so the list has to follow the
    // order of the enum.
    for (uint32_t i = 0; i < std::size(kNames); ++i) {
        if (t == kNames[i]) {
            *out = static_cast<Visibility>(i);
            return true;
        }
    }
    MIRN_LOG_ERROR("Illegal visibility value in camera xml: %s", std::string(t).c_str());
    return false;
}

// Tries the forms in the same order as Parser::valueForm: value, link, indexed default, linked
// default. On failure the reason is logged and the outputs stay untouched.
bool get_float_value(pugi::xml_node n, ValueSource* source, double* value, NodeLink* link) {
    const std::string node = n.attribute("Name").value();
    const bool has_value = given(n, "Value");
    const bool has_link = given(n, "pValue");
    if (has_value && has_link) {
        MIRN_LOG_ERROR("Invalid camera xml (both a value and its link in %s)", node.c_str());
        return false;
    }
    if (has_value) {
        *source = ValueSource::Literal;
        *value = parse_real_text(child_text(n, "Value"));
        return true;
    }
    if (has_link) {
        *source = ValueSource::Link;
        *link = link_to(child_text(n, "pValue"));
        return true;
    }
    const bool has_default = given(n, "ValueDefault");
    const bool has_p_default = given(n, "pValueDefault");
    if (given(n, "pIndex") && has_default) {
        if (has_p_default) {
            MIRN_LOG_ERROR("Invalid camera xml (both ValueDefault and pValueDefault in %s)", node.c_str());
            return false;
        }
        *source = ValueSource::Literal;
        const char* text = child_text(n, "ValueDefault");
        // The default is read in single precision and then widened, whereas Value is read as a
        // double. A ValueDefault of 0.1 thus becomes about 0.10000000149.
        float single = 0.0f;
        const bool ok = std::strncmp(text, "0x", 2) == 0 ? parse_hex_float(text, &single) : parse_r32(text, &single);
        if (!ok) {
            // An unreadable default does not refuse the document: the node gets 0 and the log says
            // why.
            MIRN_LOG_ERROR("Error: Could not parse '%s' to float", text);
            single = 0.0f;
        }
        *value = single;
        return true;
    }
    if (has_p_default) {
        if (has_default) {
            MIRN_LOG_ERROR("Invalid camera xml (both ValueDefault and pValueDefault in %s)", node.c_str());
            return false;
        }
        *source = ValueSource::Link;
        *link = link_to(child_text(n, "pValueDefault"));
        return true;
    }
    MIRN_LOG_ERROR("Invalid camera xml");
    return false;
}

// Works on the document, so it needs neither records nor resolved links. For CommandValue 1, a
// register Address of 0x30 with a pAddress to an Integer of 0x1000, and Bit 3, the result is
// address 0x1030 and value 8. The result is written only at the end, so a failure leaves *info as
// it was.
bool find_command_info_in_xml(const pugi::xml_document& doc, const std::string& command, CommandInfo* info) {
    const pugi::xml_node cmd = find_named(doc, "Command", command);
    if (!cmd) {
        MIRN_LOG_ERROR("Failed to find \"%s\" in camera xml", command.c_str());
        return false;
    }
    const std::string reg_name = child_text(cmd, "pValue");
    // Decimal only: a hexadecimal CommandValue reads as 0.
    const int64_t command_value = parse_decimal_text(child_text(cmd, "CommandValue"), command);
    // An IntReg is preferred; a MaskedIntReg is tried only when none has the name. Other kinds of
    // register are not accepted for these commands.
    pugi::xml_node reg = find_named(doc, "IntReg", reg_name);
    if (!reg) reg = find_named(doc, "MaskedIntReg", reg_name);
    if (!reg) {
        MIRN_LOG_ERROR("Failed to find register for %s in camera xml (%s)", command.c_str(), reg_name.c_str());
        return false;
    }
    const char* address_text = child_text(reg, "Address");
    uint64_t address = 0;
    if (!parse_hex_u64(address_text, &address)) {
        MIRN_LOG_ERROR("Failed to parse register for %s in camera xml (%s not hex?)", command.c_str(), address_text);
        return false;
    }
    if (given(reg, "pAddress")) {
        // The base is added to the register's own address. Only an Integer with its number in
        // Value serves as a base: a link inside that Integer is not followed.
        const std::string base_name = child_text(reg, "pAddress");
        const pugi::xml_node base = find_named(doc, "Integer", base_name);
        if (!base) {
            MIRN_LOG_ERROR("Failed to find base register in camera xml (%s)", base_name.c_str());
            return false;
        }
        const char* base_text = child_text(base, "Value");
        uint64_t base_value = 0;
        if (!parse_hex_u64(base_text, &base_value)) {
            MIRN_LOG_ERROR("Failed to parse base register value (%s not hex?)", base_text);
            return false;
        }
        address += base_value;
    }
    // The result is unsigned, so a negative number would turn into a large one.
    if (command_value < 0) {
        MIRN_LOG_ERROR("Failed to use %s in camera xml (negative CommandValue %lld)", command.c_str(),
                       static_cast<long long>(command_value));
        return false;
    }
    // Tested after the base was added, because CommandInfo holds 32 bits and the sum can pass them
    // even if both parts fit.
    if (address > UINT32_MAX) {
        MIRN_LOG_ERROR("Failed to use %s in camera xml (address 0x%llx beyond 32 bits)", command.c_str(),
                       static_cast<unsigned long long>(address));
        return false;
    }
    uint32_t value = static_cast<uint32_t>(command_value);
    if (given(reg, "Bit")) {
        const int64_t bit = parse_decimal_text(child_text(reg, "Bit"), reg_name);
        // Moves the command value to its bit: 1 at Bit 3 becomes 8. The mask keeps the distance
        // below 32, since shifting a 32-bit value by 32 or more is undefined.
        value <<= static_cast<uint32_t>(bit) & 31u;
    }
    info->found = 1;
    info->address = static_cast<uint32_t>(address);
    info->value = value;
    return true;
}

// Runs in an order that later steps depend on: obtain the text, parse the document, look up the
// two commands, read the records, build the index, bind the links. False means that the model may
// be half filled and must be dropped.
bool parse_xml_data(const uint8_t* bytes, int32_t length, bool zipped, std::string* text, GenicamModel* model,
                    CommandInfo* start, CommandInfo* stop) {
    text->clear();
    // A negative length is treated as no data and not converted to a huge unsigned size.
    if (length < 0) length = 0;
    if (zipped) {
        const UnzipResult r = unzip_single_file(bytes, length, text);
        // An archive that cannot be opened does not return here; the test for empty text below
        // decides about it.
        if (r != UnzipResult::Ok && r != UnzipResult::CannotOpen) return false;
    } else if (bytes && length > 0) {
        if (static_cast<uint64_t>(length) > kMaxCameraFileBytes) {
            MIRN_LOG_ERROR("Camera xml of %d bytes is larger than the %llu allowed", length,
                           static_cast<unsigned long long>(kMaxCameraFileBytes));
            return false;
        }
        // The text ends at the first zero byte, so zero padding behind the XML is not handed to
        // the parser. Without one, the whole length is taken.
        const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
        const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : size_t(length);
        text->assign(reinterpret_cast<const char*>(bytes), n);
    }
    // Catches the null pointer, the length of 0 and data that begins with a zero byte, since all
    // of them leave the text empty.
    if (text->empty()) {
        MIRN_LOG_ERROR("Empty xml data");
        return false;
    }
    // The model keeps the document: its longest texts are views into it.
    {
        // load_buffer parses its own copy of the text, so the views kept in the records point into
        // the document and not into *text. The caller may therefore move the text, but the
        // document has to live as long as the model.
        const auto document = std::make_shared<pugi::xml_document>();
        pugi::xml_document& doc = *document;
        model->document = document;
        // parse_default keeps no comments, declarations or processing instructions, which the
        // reader's child lists rely on (only elements have names).
        const pugi::xml_parse_result parsed = doc.load_buffer(text->data(), text->size(), pugi::parse_default);
        if (!parsed) {
            MIRN_LOG_ERROR("Failed to parse camera xml file (%s)", parsed.description());
            return false;
        }
        // A missing command does not refuse the camera: its entry is set to zero, so found is 0,
        // and loading goes on.
        if (!find_command_info_in_xml(doc, "AcquisitionStart", start)) {
            MIRN_LOG_ERROR("Failed to find AcquisitionStart in camera xml");
            *start = CommandInfo{};
        }
        if (!find_command_info_in_xml(doc, "AcquisitionStop", stop)) {
            MIRN_LOG_ERROR("Failed to find AcquisitionStop in camera xml");
            *stop = CommandInfo{};
        }
        Parser parser(*model);
        // A document without this root element adds no records; the load then succeeds with an
        // empty model.
        const pugi::xml_node root = doc.child("RegisterDescription");
        if (root && !parser.parseChildren(root)) return false;
    }
    // Runs after the last record was read, because the index stores record addresses. It also has
    // to precede Resolver, whose name table is filled from it on construction.
    build_index(*model);
    return Resolver(*model).all();
}

}  // namespace Mirn::genicam

namespace Mirn {

GenicamXml GenicamXml::New::load(const uint8_t* bytes, int32_t length, bool zipped) {
    std::string text;
    GenicamModel model;
    genicam::CommandInfo start;
    genicam::CommandInfo stop;
    // On failure the local model and text are destroyed here, and the caller gets an empty handle
    // that tests as false.
    if (!genicam::parse_xml_data(bytes, length, zipped, &text, &model, &start, &stop)) return GenicamXml();
    GenicamXml handle;
    handle.impl_ = std::make_unique<Impl>();
    handle.impl_->xml = std::move(text);
    // Index entries, owner pointers and register shortcuts point into the model's lists. Moving a
    // vector hands over its storage without moving the elements, so these pointers stay valid;
    // copying the model would leave them pointing at the old one.
    handle.impl_->model = std::move(model);
    // Sized from the count that Resolver has raised, so the read_slot of each fixed register is a
    // valid position. All start as not found, because no read request exists yet.
    handle.impl_->read_slots.assign(handle.impl_->model.fixed_registers, genicam::kNoReadSlot);
    handle.impl_->acquisition_start = start;
    handle.impl_->acquisition_stop = stop;
    return handle;
}

}  // namespace Mirn
