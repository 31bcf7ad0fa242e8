#pragma once
// A pipe read through stdio, for readers such as libpcap's that take a FILE,
// with what a capture loop needs besides: whether a byte waits (in stdio's
// buffer or in the pipe) before it reads, and reads that end (as the end of
// the stream) when another thread wakes them or a deadline passes.

#include <chrono>
#include <cstdio>
#include <optional>

namespace velnora::platform {

class PipeStream {
public:
    // Reads fd; a byte on wakeFd (when >= 0) ends any wait. Neither is owned.
    PipeStream(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // The stream as a FILE (once). Closing the FILE leaves fd open; the
    // PipeStream must outlive it.
    [[nodiscard]] std::FILE* File();

    // True when a byte can be read at once, or the pipe has ended (a read
    // then sees the end at once).
    [[nodiscard]] bool Ready() { return Wait(0); }
    // Waits up to timeoutMs until Ready(); false on time-out or wake-up.
    bool Wait(int timeoutMs);
    // Reads that would wait past this instant end as the end of the stream;
    // nothing: no deadline.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

private:
    static ssize_t Read(void* cookie, char* to, size_t size);
    static int Close(void* cookie);
    // Waits up to timeoutMs (-1: no limit) for the pipe to have data or end;
    // false on time-out or wake-up.
    bool WaitForPipe(int timeoutMs);
    [[nodiscard]] int WaitLimitMs() const;

    int fd_;
    int wakeFd_;
    std::FILE* file_ = nullptr;
    bool ended_ = false;  // the writer closed the pipe
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace velnora::platform
