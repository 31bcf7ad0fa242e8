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

void MappedFile::Release(size_t from, size_t to) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t begin = std::min(from, size_) / page * page;
    const size_t end = std::min(to, size_) / page * page;
    if (end > begin) madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
}

void MappedFile::Unmap() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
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

}  // namespace velnora::platform
