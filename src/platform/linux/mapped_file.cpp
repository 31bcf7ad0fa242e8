#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velnora::platform {

namespace {

// The helper works in steps of this size and keeps this far ahead of the reader.
constexpr size_t kStep = 4 << 20;
constexpr size_t kAhead = 32 << 20;

}  // namespace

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
    nextReport_ = kStep;
    readerAt_ = 0;
    stopping_ = false;
    helper_ = std::thread(&MappedFile::KeepAhead, this);
    return true;
}

void MappedFile::Unmap() {
    if (helper_.joinable()) {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        moved_.notify_one();
        helper_.join();
    }
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

void MappedFile::Report(size_t offset) {
    nextReport_ = offset + kStep;
    {
        std::lock_guard guard(lock_);
        readerAt_ = offset;
    }
    moved_.notify_one();
}

void MappedFile::KeepAhead() {
    auto* const data = const_cast<uint8_t*>(data_);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t mapped = 0;    // pages before this are mapped (or could not be)
    size_t released = 0;  // pages before this have been let go
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const size_t reader = readerAt_;
        guard.unlock();
        if (mapped < size_ && mapped < reader + kAhead) {
            const size_t end = std::min(size_, mapped + kStep);
            // Fails without a signal on a file cut shorter (the reader meets
            // that itself), and on kernels before 5.14: stop trying then.
            mapped = madvise(data + mapped, end - mapped, MADV_POPULATE_READ) == 0 ? end : size_;
        } else if (const size_t behind = reader / page * page; behind >= released + kStep) {
            madvise(data + released, behind - released, MADV_DONTNEED);
            released = behind;
        } else {
            guard.lock();
            moved_.wait(guard, [&] { return stopping_ || readerAt_ != reader; });
            continue;
        }
        guard.lock();
    }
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
