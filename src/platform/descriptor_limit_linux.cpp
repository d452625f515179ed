/*
 * Raises the process's soft limit on open descriptors to its hard limit, with no limit reported as
 * UINT64_MAX.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>

namespace Mirn::Platform {

namespace {

uint64_t as_count(rlim_t value) { return value == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(value); }

}  // namespace

DescriptorLimit raise_descriptor_limit() {
    DescriptorLimit result;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        result.error = errno;
        return result;
    }
    result.before = result.after = as_count(limit.rlim_cur);
    // Already at the hard limit, so there is nothing to raise: `before` and `after` stay equal.
    if (limit.rlim_cur == limit.rlim_max) return result;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        result.error = errno;
        return result;
    }
    result.after = as_count(limit.rlim_cur);
    return result;
}

uint64_t descriptor_limit() {
    rlimit limit{};
    // A limit that cannot be read counts as none.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return UINT64_MAX;
    return as_count(limit.rlim_cur);
}

// EMFILE is this process's own limit, ENFILE the system-wide one.
bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace Mirn::Platform
