#include "platform/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace velnora::platform {

long long ReadAt(std::FILE* file, uint64_t offset, void* into, size_t size) {
    const int fd = fileno(file);
    auto* bytes = static_cast<char*>(into);
    size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<size_t>(count);
    }
    return static_cast<long long>(done);
}

}  // namespace velnora::platform
