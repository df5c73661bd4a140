// Paths at the commands' door: a path is bytes to the system, which stop at
// the first NUL, while every check of ours reads the whole text (".../key\0.jpg"
// ends in ".jpg"), so no argument that names a path may hold a NUL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"

namespace fennick::lib {

// The error text when an argument that names files or folders holds a NUL
// in any text inside it (a list of paths, a record's fields), naming the
// key: "invalid args `paths` for command `stage_paths`: ...".
std::optional<std::string> refuse_nul_in_paths(std::string_view command, const Payload& payload);

}  // namespace fennick::lib
