#pragma once
// What a shared-library file holds, read from the file itself without loading it.
//
// The trap this guards against: the system loader maps the file's segments as its program
// headers describe them and trusts them. A library cut short (an interrupted copy, a build
// still being written, a full disk) has segments that reach past the end of the file; the
// loader maps them anyway, and the first touch of such a page raises SIGBUS inside the loader,
// which ends the process with no error to return. So a file is checked before it is loaded:
// its header must describe a shared library for this machine, and every program header, every
// segment and the section header table must lie inside the file.
//
// The answer describes the file at the moment it was read: a file that can still change should
// be checked as a private copy that is then loaded. Any thread; this layer does not log.

#include <string>
#include <vector>

namespace Mirn::Platform {

// True when the file at `path` is a shared library of this process's kind (word size, byte
// order, machine) whose headers and segments all lie inside the file; otherwise false with the
// reason in `reason` ("segment 2 (LOAD) ends at byte 20480, past the end of the file (12000
// bytes)", "not an ELF file", ...).
bool library_file_loadable(const std::string& path, std::string* reason);

// The names of the symbols the library defines in its dynamic symbol table (what it exports),
// in table order; empty when the file holds none or cannot be read as a library.
std::vector<std::string> library_exported_names(const std::string& path);

}  // namespace Mirn::Platform
