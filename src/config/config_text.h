#pragma once
// The text of a libconfig document, byte for byte what libconfig's config_write gives for it
// (the document's options and tab width, its settings' number formats), into a string.
//
// Saving a large project built its document and handed it to config_write, whose stdio stream,
// fprintf per value and locale switch took as long as building the document itself. This writer
// walks the same document and formats it straight into memory, so the file keeps its exact
// form at a fraction of the cost. Any thread; the document is only read.

#include <libconfig.h>

#include <string>

namespace Mirn::Config {

// Replaces `out` with the text of the document.
void write_config_text(const config_t* config, std::string* out);

}  // namespace Mirn::Config
