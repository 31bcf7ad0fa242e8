#include "platform/pipe_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velnora::platform {
namespace {

// One read takes whatever the writer has flushed, up to this.
constexpr size_t kBufferBytes = 256 * 1024;

}  // namespace

PipeStream::PipeStream(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd), buffer_(kBufferBytes) {}

std::FILE* PipeStream::File() {
    const cookie_io_functions_t functions{&PipeStream::Read, nullptr, nullptr, &PipeStream::Close};
    std::FILE* file = fopencookie(this, "r", functions);
    // stdio would copy into a buffer of its own and hide what waits there.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

bool PipeStream::Wait(int timeoutMs) {
    if (Buffered() == 0 && !ended_) Fill(timeoutMs);
    return Buffered() > 0 || ended_;
}

int PipeStream::WaitLimitMs() const {
    if (!deadline_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

void PipeStream::Fill(int timeoutMs) {
    pollfd descriptors[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(descriptors, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready <= 0 || (descriptors[1].revents & POLLIN) || descriptors[0].revents == 0) return;
    for (;;) {
        const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            return;
        }
        start_ = 0;
        end_ = static_cast<size_t>(n);
        return;
    }
}

ssize_t PipeStream::Read(void* cookie, char* to, size_t size) {
    auto* stream = static_cast<PipeStream*>(cookie);
    // The reader wants more than is buffered: wait for it (the writer sends
    // records whole, so the rest is on its way), unless woken or too late.
    if (!stream->Wait(stream->WaitLimitMs()) || stream->Buffered() == 0) return 0;
    const size_t taken = std::min(size, stream->Buffered());
    std::memcpy(to, stream->buffer_.data() + stream->start_, taken);
    stream->start_ += taken;
    return static_cast<ssize_t>(taken);
}

int PipeStream::Close(void*) { return 0; }

}  // namespace velnora::platform
