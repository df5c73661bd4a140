// Folders and files of the program's own that no other user may read:
// folders 0700 and files 0600 whatever the umask.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/fs/file.hpp"

namespace fennick::fs {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Makes `dir` a folder of ours: it and its missing parents are made 0700; a
// parent that exists already (~/.local) is someone else's choice and is left
// as it is. When `dir` itself exists already (an earlier run made it), other
// users lose their access to it; bits the user took away stay away.
std::expected<void, Error> make_private_folder(const std::filesystem::path& dir);

// Takes other users' access away from the regular file of this user at
// `path` (its mode at most 0600), never through a link; nothing when missing.
std::expected<void, Error> make_file_private(const std::filesystem::path& path);

}  // namespace fennick::fs
