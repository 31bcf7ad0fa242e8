#pragma once
// Files only this user may touch: the tray icon under /tmp, the settings
// file. Shared folders such as /tmp let another local user plant a folder
// or a symbolic link where we are about to write; these refuse both.

#include <string>
#include <string_view>

namespace velnora::platform {

// Creates dir (mode 0700) unless it exists; true only when it is then a real
// folder (not a link), owned by this user and closed to everyone else.
[[nodiscard]] bool MakePrivateDir(const std::string& dir);

// Writes content to path as a new or truncated file of mode 0600, never
// through a symbolic link, and flushes it to disk. On failure error says why.
[[nodiscard]] bool WritePrivateFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace velnora::platform
