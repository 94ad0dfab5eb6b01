// How the Windows platform layer hands a path to the system, shown here for its tests.
#pragma once

#include <string>

namespace platform {

// `path` (UTF-8, as path_from_arg gives it) as the UTF-16 path that every call into the
// system takes: made full by the system's own rules (the current folder of its drive, "/"
// as a separator, "." and ".." parts) and given the \\?\ prefix, which lifts the length
// limit of 260 characters whatever the system's settings (\\server\share\... becomes
// \\?\UNC\server\share\...). A path that already starts with \\?\ or \\.\, or that the
// system makes into a device (NUL, CON), is left as it is; one that cannot be made full
// (an empty one) comes back empty.
std::wstring system_path(const std::string& path);

}  // namespace platform
