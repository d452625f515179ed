#pragma once
// Where the plug-in keeps what only this user may read: the link key pairs and the vehicle's
// default project live under a private base folder ($XDG_RUNTIME_DIR/mirn_halvo, else
// mirn_halvo in the per-user data folder), the credentials in halvo/ of the per-user data folder.
// Folders are made 0700 and must belong to this user and be no symbolic link; files are written
// 0600 without following a symbolic link, and a credential is read only from a folder and file
// that nobody else may change (a secret one only when it is this user's alone). Failures answer
// false with the reason. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::halvo_plugin {

// $LOCALAPPDATA/mirn, else $XDG_DATA_HOME/mirn, else ~/.local/share/mirn; nothing without any.
std::optional<std::filesystem::path> per_user_data_dir();
// The same as text written into `out` (its storage reused); false without any.
bool per_user_data_dir(std::string& out);
// The private base folder, made and checked; nothing (reason in *error) when it cannot be.
std::optional<std::filesystem::path> private_base_dir(std::string* error);
// Makes `dir` with its missing parents; the last folder 0700, this user's, no symbolic link.
bool ensure_private_dir(const std::filesystem::path& dir, std::string* error);
bool write_private_file(const std::filesystem::path& file, const std::string& bytes, std::string* error);
// The same for `name` inside the open folder `folder` (a descriptor), never through a link.
bool write_private_file_at(int folder, const std::string& name, std::string_view bytes, std::string* error);
// Makes (0700, if missing) and opens the folder `name` inside `folder`, never through a link; the
// descriptor, or -1 with the reason.
int open_private_subdir_at(int folder, const std::string& name, std::string* error);
// The deployment's credentials: their folder opened for reading, and one of its files read, each
// checked on what was opened. Refused (reason naming the folder or file in *error): a folder or
// file that anyone but its owner may change, or that belongs to another user than this one or
// the administrator (another user could otherwise swap in an authority of their own); a file that
// is no regular file or a symbolic link; a `secret` file that is not this user's alone (mode 0600).
// open_credential_folder gives a descriptor (the caller closes it) or -1.
int open_credential_folder(const std::filesystem::path& dir, std::string* error);
bool read_credential_file(int folder, const std::filesystem::path& dir, const char* name, bool secret, std::vector<uint8_t>& bytes,
                          std::string* error);

}  // namespace Mirn::halvo_plugin
