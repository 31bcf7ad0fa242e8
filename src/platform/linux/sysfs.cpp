#include "platform/linux/sysfs.h"

#include <fstream>

namespace velnora::platform::linux_impl {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace velnora::platform::linux_impl
