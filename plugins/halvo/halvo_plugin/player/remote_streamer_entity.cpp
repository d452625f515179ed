/*
 * Hands out one constant block of entity settings by reference, the same text for every caller,
 * with nothing filled in per session or vehicle.
 */
#include "plugins/halvo/halvo_plugin/player/remote_streamer_entity.h"

namespace Mirn::halvo_plugin {

const std::string& remote_streamer_entity_text() {
    // Built once on the first call, which the language makes thread-safe, and kept until the
    // program ends, so callers may hold the reference. The adjacent literals join into one string,
    // so each line needs its own line break.
    static const std::string text =
        "// Settings for entity copied in Mirn:\n"
        "config : {\n"
        "    position : [ 1.4, 0.6, -2.0 ];\n"
        "    scale : [ 0.5, 0.5, 0.5 ];\n"
        "    type : \"remote_streamer\";\n"
        "    stream : {\n"
        "        id : 1;\n"
        "        width : 1;\n"
        "        height : 1;\n"
        "        exposure_algo : {\n"
        "            regions : ( {\n"
        "                    left : [ 0.0, 0.0 ];\n"
        "                    right : [ 0.0, 1.0 ];\n"
        "                } );\n"
        "        };\n"
        "        capture : {\n"
        "            impl : \"lltp\";\n"
        "        };\n"
        "    };\n"
        "    net_settings : {\n"
        "        links : ( {\n"
        "                mode : \"receiver\";\n"
        "            } );\n"
        "    };\n"
        "};\n";
    return text;
}

}  // namespace Mirn::halvo_plugin
