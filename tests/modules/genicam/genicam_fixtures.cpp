/*
 * Turns a short XML body into a loaded GenicamXml and plays the camera on its request lists. A
 * test loads a document, then reads values or applies settings so that read requests appear. It
 * calls answer_read to fill them, and a further read sees the bytes. Writes stay in the object's
 * own list, where queued_write and write_request look them up by address.
 */
#include "modules/genicam/genicam_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace Mirn::TestUtil {

std::string genicam_document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Test\">\n"
           "  <Port Name=\"Device\"/>\n" +
           body + "\n</RegisterDescription>\n";
}

GenicamXml load_genicam(const std::string& body) { return load_genicam_bytes(genicam_document(body), false); }

GenicamXml load_genicam_bytes(const std::string& bytes, bool zipped) {
    return GenicamXml::New::load(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                 zipped);
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    // A number per call keeps archives made in one process in directories of different names.
    static int serial = 0;
    const std::string dir = make_temp_dir(("genicam_zip_" + std::to_string(serial++)).c_str());
    std::string names;
    for (const auto& [name, text] : files) {
        write_text(dir + "/" + name, text);
        names += " '" + name + "'";
    }
    // Changing into the directory first stores the entries under their bare names, without the
    // temporary path.
    const std::string command = "cd '" + dir + "' && zip -q -X archive.zip" + names;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(dir + "/archive.zip", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool answer_read(GenicamXml& xml, uint64_t address, const std::vector<uint8_t>& bytes) {
    for (genicam::ReadRequest& r : xml.readRequests()) {
        // The request must cover the whole range: 4 bytes at 0x44 fit a request of 8 at 0x40 and
        // land at offset 4.
        if (r.address > address || address + bytes.size() > r.address + uint64_t(r.length)) continue;
        r.data.assign(size_t(r.length), 0);
        std::copy(bytes.begin(), bytes.end(), r.data.begin() + (address - r.address));
        // Equal stamps mark the read as answered, so a later poll can ask again.
        r.data_stamp = r.wanted_stamp;
        r.data_time = 0.0;
        return true;
    }
    return false;
}

const genicam::WriteRequest* write_request(GenicamXml& xml, uint64_t address) {
    for (const genicam::WriteRequest& w : xml.writeRequests()) {
        if (w.address == address) return &w;
    }
    return nullptr;
}

std::vector<uint8_t> queued_write(GenicamXml& xml, uint64_t address) {
    const genicam::WriteRequest* w = write_request(xml, address);
    return w ? w->data : std::vector<uint8_t>{};
}

const genicam::IndexEntry* find_node(const GenicamXml& xml, const std::string& name) {
    for (const genicam::IndexEntry& e : xml.model().index) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

genicam::NodeLink link_of(const GenicamXml& xml, const std::string& name) {
    const auto& index = xml.model().index;
    for (size_t i = 0; i < index.size(); ++i) {
        // The link carries the position in the index, which the resolvers follow; -1 is refused.
        if (index[i].name == name) return genicam::NodeLink{name, int64_t(i)};
    }
    return genicam::NodeLink{name, -1};
}

}  // namespace Mirn::TestUtil
