#pragma once
// What ReplacingFile keeps of the file it replaces (platform_linux.cpp): how the file is shared
// (group, ACL, extended attributes), and the in-place write with a flushed copy of the old bytes
// where a rename would lose that, or where the file system refuses a rename over a name. A
// rename gives the file a new inode: a second hard link keeps the old bytes, and the new file
// gets this user's owner and group and no ACL or attributes unless they are copied. The caller's
// thread; no state.

#include <sys/stat.h>

#include <string>

namespace Mirn::Platform::detail {

// Gives the new file `fd` the group, the ACL and the extended attributes of `old` (the stat of
// `target`), and takes off an ACL the new file inherited from its folder that the old one did not
// have. False where the rename would still lose something: `old` has more than one link, an
// owner or a group this user cannot give, or an attribute that cannot be read or copied. Never
// gives the new file more than the old one granted: the ACL is copied as it was, mask included.
// Before the mode is set: chmod then sets the ACL's mask from the group bits, as it did on the old file.
bool carry_over_sharing(int fd, const std::string& target, const struct stat& old);

// Whether a rename that failed with `error` is the file system's refusal to rename over an
// existing name (the file may then be written in place), not a failure of the write itself.
bool rename_over_refused(int error);

// Writes the bytes of `fd` (from its start) into `target` in place: first a flushed copy of the
// target's bytes beside it, then the new bytes over the old ones, the size cut to theirs and
// flushed, then the copy removed. A write that fails is undone from the copy; where that fails
// too, the copy stays and `*backup` names it. Returns 0 or the errno value of the failed step.
int write_in_place(int fd, const std::string& target, std::string* backup);

}  // namespace Mirn::Platform::detail
