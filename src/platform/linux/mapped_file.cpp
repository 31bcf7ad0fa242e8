#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velnora::platform {

bool MappedFile::Map(std::FILE* file) {
    Unmap();
    struct stat status {};
    const int fd = fileno(file);
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return false;
    const auto size = static_cast<size_t>(status.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return false;
    madvise(data, size, MADV_SEQUENTIAL);
    data_ = static_cast<const uint8_t*>(data);
    size_ = size;
    return true;
}

void MappedFile::Release(size_t offset) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = std::min(offset, size_) / page * page;
    if (length > 0) madvise(const_cast<uint8_t*>(data_), length, MADV_DONTNEED);
}

namespace {

const char* busErrorMessage = nullptr;

void EndWithMessage(int) {
    if (busErrorMessage) (void)!write(STDERR_FILENO, busErrorMessage, std::strlen(busErrorMessage));
    _exit(1);
}

}  // namespace

void EndOnBusError(const char* message) {
    busErrorMessage = message;
    struct sigaction action {};
    action.sa_handler = EndWithMessage;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

void MappedFile::Unmap() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace velnora::platform
