#include "platform/pipe_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velnora::platform {
namespace {

// stdio's buffer: one read takes whatever the writer has flushed, up to this.
constexpr size_t kBufferBytes = 256 * 1024;

// Bytes read from the pipe into stdio's buffer and not yet taken by the
// reader. glibc keeps them between these two public fields of its FILE
// (gnulib's freadahead reads them the same way); there is no call for it.
size_t BufferedInStdio(std::FILE* file) {
    return static_cast<size_t>(file->_IO_read_end - file->_IO_read_ptr);
}

}  // namespace

std::FILE* PipeStream::File() {
    const cookie_io_functions_t functions{&PipeStream::Read, nullptr, nullptr, &PipeStream::Close};
    file_ = fopencookie(this, "r", functions);
    // A full buffer: an unbuffered stream reads a byte per call through the cookie.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return file_;
}

bool PipeStream::Wait(int timeoutMs) {
    return (file_ && BufferedInStdio(file_) > 0) || ended_ || WaitForPipe(timeoutMs);
}

int PipeStream::WaitLimitMs() const {
    if (!deadline_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

bool PipeStream::WaitForPipe(int timeoutMs) {
    pollfd descriptors[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(descriptors, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
    return ready > 0 && !(descriptors[1].revents & POLLIN) && descriptors[0].revents != 0;
}

// stdio wants more: wait for it (the writer sends records whole, so the rest
// is on its way), unless woken or past the deadline, which end the stream.
ssize_t PipeStream::Read(void* cookie, char* to, size_t size) {
    auto* stream = static_cast<PipeStream*>(cookie);
    if (stream->ended_ || !stream->WaitForPipe(stream->WaitLimitMs())) return 0;
    for (;;) {
        const ssize_t n = read(stream->fd_, to, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) stream->ended_ = true;
        return std::max<ssize_t>(n, 0);
    }
}

int PipeStream::Close(void*) { return 0; }

}  // namespace velnora::platform
