#pragma once
// Reading and writing the values of GenICam nodes by following their links down to camera
// registers. Register traffic never waits for the camera: a read takes the bytes that the last
// answered camera read left in the read request covering the register and yields nothing while
// there are none (adding a request when none covers it); a write puts the encoded bytes into the
// write request of that address. The GigE control channel carries the two lists over GVCP and
// fills in the answers.
//
// Threads: every function here is called with the control channel's shared-state mutex held
// (the feature interface, the settings application, the channel itself); none takes a lock.
// The trap: the model, its links and the register bytes all come from the camera. A link cycle,
// an unresolved link, a size or value that does not fit each give no value (or false) with the
// reason logged; nothing here ends the process. Nothing allocates on a read once the covering
// request exists.

#include <cstdint>
#include <string>
#include <vector>

#include "config/option.h"
#include "modules/genicam/genicam_model.h"

namespace Mirn::genicam {

struct ReadRequest {
    uint64_t address = 0;       // first register address covered (a multiple of 4 for requests made here)
    int64_t length = 0;         // bytes covered (a multiple of 4)
    int64_t wanted_stamp = 0;   // raised by a reader that wants fresher data
    int64_t data_stamp = 0;     // the wanted_stamp the held data answers (set by the synchronisation)
    double data_time = 0.0;     // s, time_now_s() clock, when the data was acknowledged
    std::vector<uint8_t> data;  // complete when its size equals length; empty until the first answer
};

struct WriteRequest {
    uint64_t address = 0;
    int64_t stamp = 1;        // raised whenever the bytes must be (re)sent
    int64_t acked_stamp = 0;  // stamp of the last acknowledged write (set by the synchronisation)
    double ack_time = 0.0;    // s, when that acknowledgement came
    std::vector<uint8_t> data;
};

// Where a register is and whether its bytes are known.
struct RegisterAccess {
    const uint8_t* data = nullptr;  // the register's first byte in its read request; null when not complete
    int64_t address = 0;
    int32_t length = 0;  // bytes
};

// What every operation works on: one loaded description's model and request lists.
struct ValueContext {
    const GenicamModel& model;
    std::vector<ReadRequest>& read_requests;
    std::vector<WriteRequest>& write_requests;
    // Links followed inside the current call; a cycle in the description stops at kMaxLinkDepth.
    int32_t depth = 0;
    // One entry per fixed register (RegisterBase::read_slot): the position in read_requests of
    // the first request covering it, kNoReadSlot until one does. The list only grows and its
    // entries keep their address and length, so a position once found stays the first; a read
    // then looks at that one entry instead of walking the list. Null: always walk.
    uint32_t* read_slots = nullptr;
    // model.index's entries, kept here so that a read reaches them in one step; empty: look
    // them up in the model.
    const IndexEntry* index = nullptr;
    size_t index_size = 0;
};
constexpr int32_t kMaxLinkDepth = 64;
constexpr uint32_t kNoReadSlot = UINT32_MAX;

// Reads. `access` (may be null) receives the effective access mode of the value; `poll` asks
// for a fresh camera read once the previous one was answered.
Option<int64_t> resolve_nl_int_val(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll,
                                   bool address_only);
Option<double> resolve_nl_float_val(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll);
Option<std::string> resolve_nl_string_val(const NodeLink& link, ValueContext& ctx);
// IntReg, MaskedIntReg and IntConverter nodes.
Option<RegisterAccess> resolve_nl_register(const NodeLink& link, ValueContext& ctx, AccessMode* access, bool poll);
Option<bool> get_bool_val(const BooleanNode& node, ValueContext& ctx, AccessMode* access, bool poll);
Option<RegisterAccess> get_register_access(const RegisterBase& reg, ValueContext& ctx, bool poll);
// 4 or 8 bytes, byte-swapped when `swap` (big-endian registers: the host is little-endian).
Option<int64_t> get_int_val_from_reg(const RegisterAccess& reg, bool swap);

// Writes: true when the bytes were queued.
bool write_nl_int_val(int64_t value, const NodeLink& link, ValueContext& ctx);
bool write_nl_float_val(double value, const NodeLink& link, ValueContext& ctx);
bool write_int_val(int64_t value, const IntegerNode& node, ValueContext& ctx);
bool write_float_val(double value, const FloatNode& node, ValueContext& ctx);
bool write_int_val_to_reg(int64_t value, const RegisterAccess& reg, bool swap, std::vector<ReadRequest>* read_requests,
                          std::vector<WriteRequest>& write_requests);
bool write_float_val_to_reg(double value, const RegisterAccess& reg, bool swap,
                            std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests);
// Puts the bytes into the write request of reg.address (raising its stamp when they changed, or
// always with `force`); an acknowledged value written again is re-sent at most every 0.5 s.
// With a read list, covering reads older than 0.5 s are asked again. False for empty bytes.
bool queue_register_write(std::vector<uint8_t> bytes, const RegisterAccess& reg, bool force,
                          std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests);
// The same at an explicit time (seconds of the time_now_s() clock).
bool queue_register_write_at(double now_s, std::vector<uint8_t> bytes, const RegisterAccess& reg, bool force,
                             std::vector<ReadRequest>* read_requests, std::vector<WriteRequest>& write_requests);

// The bytes of request that hold [address, address + length), or null (asking for a read).
const uint8_t* lookup_read_request(std::vector<ReadRequest>& read_requests, uint64_t address, int32_t length,
                                   bool poll);

}  // namespace Mirn::genicam
