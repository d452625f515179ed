#pragma once
// Two stations of one user on one settings file (mirn.conf named by both, or one folder's):
// each writes what it changed since it last wrote or read the file into what the file holds now,
// field by field, instead of its whole settings. A station's change is any setting whose value
// differs from `base` (what it last wrote or read); every other setting keeps the file's value,
// which the other station may have changed. The recently-opened list merges entry by entry: the
// projects both opened are kept, newest first, and an entry this station removed stays removed.
//
// The caller holds the file's lock across the read, the merge and the write (SettingsWriter).
// Any thread; plain values.

#include "generated_settings/mirn_settings.h"

namespace Mirn::Config {

// `onDisk` with the changes from `base` to `mine`; `mine` itself when `onDisk` does not convert.
MirnSettings merge_own_changes(const MirnSettings& onDisk, const MirnSettings& base, const MirnSettings& mine);

}  // namespace Mirn::Config
