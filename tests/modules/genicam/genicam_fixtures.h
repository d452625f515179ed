#pragma once
// Descriptions, zip archives and camera answers for the GenICam tests.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/genicam/genicam_xml.h"

namespace Mirn::TestUtil {

// The body inside a RegisterDescription that also holds the device port.
std::string genicam_document(const std::string& body);
// Loads genicam_document(body) as plain bytes.
GenicamXml load_genicam(const std::string& body);
GenicamXml load_genicam_bytes(const std::string& bytes, bool zipped);

// An archive made by Debian's zip holding one file per (name, text) pair.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& files);

// Plays the camera: the read request covering [address, address + bytes.size()) gets these bytes
// at that place (the rest zero) as an answered read. False when no request covers them.
bool answer_read(GenicamXml& xml, uint64_t address, const std::vector<uint8_t>& bytes);

// The queued bytes for a register address; empty when nothing was queued there.
std::vector<uint8_t> queued_write(GenicamXml& xml, uint64_t address);
const genicam::WriteRequest* write_request(GenicamXml& xml, uint64_t address);

// The node of this name in the model's index (first in index order).
const genicam::IndexEntry* find_node(const GenicamXml& xml, const std::string& name);
genicam::NodeLink link_of(const GenicamXml& xml, const std::string& name);

}  // namespace Mirn::TestUtil
