/*
 * Writes the simulated camera's description into a temp folder made once per process, packs it
 * with the zip program on request, and returns the path, empty when packing fails.
 */
#include "gige_test_support.h"

#include <cstdlib>

namespace Mirn::TestUtil {

std::string write_sim_description(bool zipped) {
    static const std::string dir = make_temp_dir("gige_sim");
    const std::string xml = dir + "/sim_camera.xml";
    write_text(xml, sim_description());
    if (!zipped) return xml;
    const std::string zip = dir + "/sim_camera.zip";
    const std::string command = "cd '" + dir + "' && rm -f sim_camera.zip && zip -q -X sim_camera.zip sim_camera.xml";
    if (std::system(command.c_str()) != 0) return {};
    return zip;
}

}  // namespace Mirn::TestUtil
