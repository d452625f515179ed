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
    std::vector<genicam::WriteRequest> write_requests;
    // Raised by 1 at the end of every applySettings.
    uint64_t update_count = 0;
    // Commands already reported as unusable (a register of length 0 or too long), so each is
    // reported once, not on every update.
    std::vector<const genicam::CommandNode*> reported_commands;
};

}  // namespace Mirn
