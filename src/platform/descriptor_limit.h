#pragma once
// The process's limit of open descriptors. A login's usual soft limit (1024) is far below what
// a station with its links, cameras, plug-ins and a configurator under a burst of connections
// holds at once, and whatever opens a file or socket after the limit fails. At start the soft
// limit is raised to the hard one, the most the administrator allows, as servers do: nothing in
// the station waits with select(), whose sets end at descriptor 1023. Programs the station
// starts inherit the raised limit. Any thread; meant for the start.

#include <cstdint>

namespace Mirn::Platform {

struct DescriptorLimit {
    uint64_t before = 0;  // the soft limit found
    uint64_t after = 0;   // the soft limit now (the hard one, unless raising it failed)
    int error = 0;        // errno of a failed query or raise, 0 otherwise
};

DescriptorLimit raise_descriptor_limit();
// The soft limit now (UINT64_MAX when unlimited or unknown).
uint64_t descriptor_limit();
// Whether `error` (an errno value) says that the process or the system has no descriptor left.
bool out_of_descriptors(int error);

}  // namespace Mirn::Platform
