#pragma once
// The per-user base folders (as the XDG base-directory rules name them) and
// creation of folder trees. Paths are UTF-8, as the file system takes them.

#include <string>
#include <sys/types.h>

namespace kernel {

// The user's home folder: $HOME when it is an absolute path, otherwise the
// account's home folder from the user database; empty when neither is known.
std::string UserHomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, otherwise <home>/.config.
// Empty when no home folder is known.
std::string UserConfigFolder();

// $XDG_DATA_HOME when it is an absolute path, otherwise <home>/.local/share.
// Empty when no home folder is known.
std::string UserDataFolder();

// Creates the folder and every missing folder above it, new ones with the
// given mode (less the umask). Returns 0 when the folder exists afterwards,
// otherwise the errno of the step that failed (ENOTDIR when the path or a
// folder above it is something other than a folder).
int CreateFolderTree(const std::string& path, mode_t mode);

} // namespace kernel
