#pragma once
// Inside a loaded GenicamXml: what the loader builds and what the value access and the settings
// application share. Private to modules/genicam.

#include <string>
#include <vector>

#include "modules/genicam/genicam_xml.h"

namespace Mirn {

struct GenicamXml::Impl {
    std::string xml;
    GenicamModel model;
    genicam::CommandInfo acquisition_start;
    genicam::CommandInfo acquisition_stop;
    std::vector<genicam::ReadRequest> read_requests;
    // ValueContext::read_slots: one per fixed register of the model.
    std::vector<uint32_t> read_slots;
    std::vector<genicam::WriteRequest> write_requests;
    std::string filter;
    // Raised by 1 at the end of every applySettings.
    uint64_t update_count = 0;
    // Commands already reported as unusable (a register of length 0 or too long), so each is
    // reported once, not on every update.
    std::vector<const genicam::CommandNode*> reported_commands;
};

namespace genicam {
// Queues the command's value into its register (zero-filled to the register length, least
// significant byte first), sent again on every call even when unchanged. False when the
// register or the value is not available now, or the register cannot hold a command (reported
// once per command).
bool queue_command(const CommandNode& n, GenicamXml::Impl& impl, ValueContext& ctx);
}  // namespace genicam

}  // namespace Mirn
