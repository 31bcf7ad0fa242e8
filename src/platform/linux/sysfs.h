#pragma once
// Reading the kernel's one-line files (sysfs, procfs).

#include <string>

namespace velnora::platform::linux_impl {

// The first line of a file, without its line end; "" when it cannot be read.
[[nodiscard]] std::string ReadFirstLine(const std::string& path);

}  // namespace velnora::platform::linux_impl
