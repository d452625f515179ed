#pragma once
// The in-memory model of a camera's GenICam description: one list of records per node kind, in
// document order, and a name index over the named nodes that links resolve into. Links are
// stored by name and resolved once at load to positions in the index; following one costs one
// index access and no search.
//
// Built by the loader (genicam_xml_parser.cpp) on the loading thread and read-only afterwards;
// it carries no lock: its owner (the GigE control channel) guards every use with its own mutex.
// The trap: the index refers directly to records inside the lists (and views their names), so
// no list may change once the index is built; tool tips and descriptions are views into the
// parsed document the model keeps. Moving a model keeps the records and the document where
// they are; it is never copied.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/option.h"
#include "modules/genicam/genicam_links.h"
#include "modules/genicam/swiss_knife_formula.h"

namespace Mirn::genicam {

// The kind names are the XML element names.
enum class NodeKind : uint32_t {
    Category = 0,
    Integer = 1,
    IntReg = 2,
    MaskedIntReg = 3,
    Boolean = 4,
    Command = 5,
    Enumeration = 6,
    Float = 7,
    FloatReg = 8,
    String = 9,
    StringReg = 10,
    Register = 11,
    Converter = 12,
    IntConverter = 13,
    SwissKnife = 14,
    IntSwissKnife = 15,
    Port = 16,
    StructReg = 17,
    StructEntry = 18,
};
constexpr uint32_t kNodeKindCount = 19;
// "Category", "Integer", ... "StructEntry"; "Unknown" outside the table.
const char* node_kind_name(NodeKind kind);

enum class Visibility : uint32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum class AccessMode : uint32_t { RW = 0, RO = 1, WO = 2 };
enum class Endianess : uint32_t { BigEndian = 0, LittleEndian = 1 };
enum class Sign : uint32_t { Signed = 0, Unsigned = 1 };
enum class IntRepresentation : uint32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
};
enum class FloatRepresentation : uint32_t { Linear = 0, Logarithmic = 1, PureNumber = 2 };
enum class BitSelection : uint32_t { SingleBit = 0, BitRange = 1 };
enum class ValueSource : uint32_t { Literal = 0, Link = 1 };

struct NodeBase {
    std::string name;  // never empty (except in StructReg, which has none)
    // Views into GenicamModel::document: the longest texts of a description, not copied.
    Option<std::string_view> tool_tip;
    Option<std::string_view> description;
    Option<std::string> display_name;
    Visibility visibility = Visibility::Beginner;
    Option<NodeLink> p_is_implemented;
    Option<NodeLink> p_is_available;
    Option<NodeLink> p_is_locked;
    std::vector<std::string> p_invalidators;  // plain names, never followed
};

struct RegisterBase {
    Option<int64_t> address;
    Option<NodeLink> p_address;
    ValueSource length_source = ValueSource::Literal;
    int32_t length = 0;  // bytes
    NodeLink p_length;
    AccessMode access_mode = AccessMode::RO;
    NodeLink p_port;
    // Set at load: a literal address (not negative), a literal length of 4 or 8 bytes and the
    // device's port. Such a register is read without following any link.
    bool fixed = false;
    // Fixed registers only: their position in the description's table of covering read requests
    // (GenicamModel::fixed_registers positions in all).
    uint32_t read_slot = 0;
};

struct CategoryNode {
    NodeBase base;
    std::vector<NodeLink> p_features;
};

template <typename T, typename Representation>
struct NumberNode {
    NodeBase base;
    ValueSource value_source = ValueSource::Literal;
    T value{};
    NodeLink p_value;
    Option<T> min;
    Option<NodeLink> p_min;
    Option<T> max;
    Option<NodeLink> p_max;
    Option<T> inc;
    Option<NodeLink> p_inc;
    Option<std::string> unit;
    Option<Representation> representation;
};
using IntegerNode = NumberNode<int64_t, IntRepresentation>;
using FloatNode = NumberNode<double, FloatRepresentation>;

struct IntRegNode {
    NodeBase base;
    RegisterBase reg;
    FixedRegister fixed;  // set at load when reg.fixed
    Sign sign = Sign::Unsigned;
    Endianess endianess = Endianess::LittleEndian;
    Option<std::string> unit;
    Option<IntRepresentation> representation;
};

struct FloatRegNode {
    NodeBase base;
    RegisterBase reg;
    Endianess endianess = Endianess::LittleEndian;
    Option<std::string> unit;
    Option<FloatRepresentation> representation;
};

// Bits of a register: `bit` counts from the least significant end of the value; `lsb` and `msb`
// count from the most significant end of a 32-bit word (bit 0 is the top bit, so msb <= lsb).
struct BitField {
    BitSelection bit_selection = BitSelection::SingleBit;
    int32_t bit = 0;
    int32_t lsb = 0;
    int32_t msb = 0;
};

struct MaskedIntRegNode {
    NodeBase base;
    Option<int64_t> address;
    Option<NodeLink> p_address;
    int32_t length = 0;  // at least 1; never linked
    AccessMode access_mode = AccessMode::RO;
    NodeLink p_port;
    BitField bits;
    Sign sign = Sign::Unsigned;
    Endianess endianess = Endianess::LittleEndian;
    Option<std::string> unit;
    Option<IntRepresentation> representation;
};

struct BooleanNode {
    NodeBase base;
    ValueSource value_source = ValueSource::Literal;
    bool value = false;
    NodeLink p_value;
    Option<int64_t> on_value;
    Option<int64_t> off_value;
};

struct CommandNode {
    NodeBase base;
    ValueSource value_source = ValueSource::Literal;
    int64_t value = 0;
    NodeLink p_value;  // the register that is written
    ValueSource command_value_source = ValueSource::Literal;
    int64_t command_value = 0;
    NodeLink p_command_value;
};

struct EnumEntryNode {
    NodeBase base;  // its links are stored by name and never followed
    int64_t value = 0;
};

struct EnumerationNode {
    NodeBase base;
    ValueSource value_source = ValueSource::Literal;
    int64_t value = 0;
    NodeLink p_value;
    std::vector<EnumEntryNode> entries;
};

struct StringNode {
    NodeBase base;
    ValueSource value_source = ValueSource::Literal;
    std::string value;
    NodeLink p_value;
};

// StringReg and Register.
struct RegisterNode {
    NodeBase base;
    RegisterBase reg;
};

// Converter (real mode) and IntConverter (integer mode). `variables` ends with "TO" and "FROM",
// appended at load, whose links stay unresolved: the value access supplies their values.
struct ConverterNode {
    NodeBase base;
    std::vector<FormulaVariable> variables;
    std::vector<FormulaConstantInt> int_constants;    // IntConverter
    std::vector<FormulaConstantReal> real_constants;  // Converter
    std::vector<FormulaExpression> expressions;
    std::string_view formula_to;    // views into GenicamModel::document
    std::string_view formula_from;
    NodeLink p_value;
    Option<std::string> unit;
    Option<FloatRepresentation> float_representation;  // Converter
    Option<IntRepresentation> int_representation;      // IntConverter
    CompiledFormula formula_to_ops;
    CompiledFormula formula_from_ops;
};

// SwissKnife (real mode) and IntSwissKnife (integer mode).
struct SwissKnifeNode {
    NodeBase base;
    std::vector<FormulaVariable> variables;
    std::vector<FormulaConstantInt> int_constants;
    std::vector<FormulaConstantReal> real_constants;
    std::vector<FormulaExpression> expressions;
    std::string_view formula;  // a view into GenicamModel::document
    Option<std::string> unit;
    Option<FloatRepresentation> float_representation;
    Option<IntRepresentation> int_representation;
    CompiledFormula formula_ops;
    // Set at load: every variable is a fixed IntReg (FormulaVariable::fixed_int_reg).
    bool fixed_variables = false;
    // With fixed_variables, at most kInlineFixed variables and none of them write-only: their
    // registers in order (fixed_inline_count of them), kept in the node itself so that a read
    // reaches them without going through `variables`; 0 otherwise.
    static constexpr size_t kInlineFixed = 4;
    std::array<FixedRegister, kInlineFixed> fixed_inline{};
    uint32_t fixed_inline_count = 0;
    // Set at load with fixed_inline_count: the usable integer formula names every one of those
    // variables, fits the program runner's own stack and register_program, so a read runs that
    // program with its variables read straight from the cached register bytes (any that are not
    // there hand the read to the full path, which then decides).
    bool formula_reads_registers = false;
    // With formula_reads_registers: formula_ops' integer program, each variable step carrying its
    // register instead of the variable's position (read slot in `variable`, address in
    // `constant`, length and byte order in `register_form`).
    std::array<IntFormulaStep, 8> register_program{};
    // With formula_reads_registers: the register_form that all of those registers share, 0 when
    // they differ.
    uint8_t register_form = 0;
};

struct PortNode {
    NodeBase base;
    Option<int64_t> chunk_id;
    Option<NodeLink> p_chunk_id;
    Option<bool> swap_endianess;
};

struct StructRegNode;

struct StructEntryNode {
    NodeBase base;
    BitField bits;
    Sign sign = Sign::Unsigned;
    Option<std::string> unit;
    Option<IntRepresentation> representation;
    const StructRegNode* owner = nullptr;  // reads and writes its bits through this register
};

struct StructRegNode {
    NodeBase base;  // without a name
    RegisterBase reg;
    Endianess endianess = Endianess::LittleEndian;
    std::vector<StructEntryNode> entries;
    std::string comment;  // never empty
};

// One named node: its kind and the record inside the model's list of that kind.
struct IndexEntry {
    std::string_view name;  // the record's own name
    NodeKind kind = NodeKind::Category;
    const void* record = nullptr;  // the record of `kind`; read through the typed accessors

    template <typename Record>
    const Record* as() const {
        return static_cast<const Record*>(record);
    }
};

class GenicamModel {
public:
    GenicamModel() = default;
    GenicamModel(GenicamModel&&) = default;
    GenicamModel& operator=(GenicamModel&&) = default;
    GenicamModel(const GenicamModel&) = delete;
    GenicamModel& operator=(const GenicamModel&) = delete;

    std::vector<CategoryNode> categories;
    std::vector<IntegerNode> integers;
    std::vector<IntRegNode> int_regs;
    std::vector<MaskedIntRegNode> masked_int_regs;
    std::vector<BooleanNode> booleans;
    std::vector<CommandNode> commands;
    std::vector<EnumerationNode> enumerations;
    std::vector<FloatNode> floats;
    std::vector<FloatRegNode> float_regs;
    std::vector<StringNode> strings;
    std::vector<RegisterNode> string_regs;
    std::vector<RegisterNode> registers;
    std::vector<ConverterNode> converters;
    std::vector<ConverterNode> int_converters;
    std::vector<SwissKnifeNode> swiss_knives;
    std::vector<SwissKnifeNode> int_swiss_knives;
    std::vector<PortNode> ports;
    std::vector<StructRegNode> struct_regs;
    // Kinds 0-16 list by list, then the StructEntries StructReg by StructReg. Names need not be
    // unique: a link goes to the first entry of its name in this order.
    std::vector<IndexEntry> index;
    // Registers marked fixed at load, each with its own read_slot.
    uint32_t fixed_registers = 0;
    // The parsed XML document (a pugi::xml_document) that the text views of the records point
    // into; it lives as long as the model.
    std::shared_ptr<const void> document;

    // The entry a resolved link points at; null for a link the load left unresolved.
    const IndexEntry* follow(const NodeLink& link) const {
        return link.index >= 0 && static_cast<uint64_t>(link.index) < index.size() ? &index[link.index] : nullptr;
    }
};

}  // namespace Mirn::genicam

namespace Mirn {
using GenicamModel = genicam::GenicamModel;
}  // namespace Mirn
