#pragma once
// The words that tell an operator where a file of a project was looked for: a project names its
// pictures, clips and models relative to its own folder, so when the project (a recording) has
// moved away from them, the path it gives is not the file that was missed. These name the
// folder that was searched, normalised ("/data/run/../proj/pics/red.png" reads "/data/proj/pics/").

#include <string>

namespace Mirn {

// " (looked in /data/proj/pics/)" for a given path that resolved elsewhere; "" when the given
// path is the resolved one (an absolute path, a URL).
std::string looked_in_text(const std::string& given, const std::string& resolved);
// "Cannot open pics/red.png: no such file (looked in /data/proj/pics/)".
std::string missing_file_text(const std::string& given, const std::string& resolved);

}  // namespace Mirn
