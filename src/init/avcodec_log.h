#pragma once
// FFmpeg's own lines in the program's log: the callback that init_libraries sets (with the level
// set to warnings), so that nothing of FFmpeg's reaches standard error. Errors are logged at error
// level, warnings at warning level; two warnings every file open or colour conversion repeats are
// left out. A line is written out as text from outside (printable_line_tabs_kept: the log
// does so with every line, and the bound compares the lines as they are written): FFmpeg puts a
// file's own bytes into its lines (a container's doctype, a tag), and a control sequence there
// must not reach a terminal that shows the output. Each source's lines are bounded
// (ffmpeg_log_source.h): the first lines of a run, then a count a minute. Any thread (FFmpeg
// calls it from its decode and demux threads).

#include <cstdarg>
#include <string>

namespace Mirn {

// The FFmpeg log callback (context, level, printf format, its arguments).
void avcodec_log(void* context, int level, const char* format, va_list args);

// Whether a formatted FFmpeg line of this level reaches the log (before the bound): levels up
// to warnings, without the two known warnings.
bool avcodec_line_is_logged(int level, const std::string& line);

}  // namespace Mirn
