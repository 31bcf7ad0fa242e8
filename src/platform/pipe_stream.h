#pragma once
// A pipe read through stdio, for readers such as libpcap's that take a FILE.
// The stream keeps its own buffer, so a reader can ask whether a byte waits
// before it reads, and a read that would wait ends (as the end of the stream)
// when another thread wakes it or a deadline passes.

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace velnora::platform {

class PipeStream {
public:
    // Reads fd; a byte on wakeFd (when >= 0) ends any wait. Neither is owned.
    PipeStream(int fd, int wakeFd);
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // The stream as a FILE, unbuffered at the stdio level (the buffer is
    // ours). Closing the FILE leaves fd open; the PipeStream must outlive it.
    [[nodiscard]] std::FILE* File();

    // True when a byte is buffered or can be read from the pipe at once, or
    // the pipe has ended (a read then sees the end at once).
    [[nodiscard]] bool Ready() { return Wait(0); }
    // Waits up to timeoutMs until Ready(); false on time-out or wake-up.
    bool Wait(int timeoutMs);
    // Reads made after this instant end as the end of the stream; nothing: no deadline.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

private:
    static ssize_t Read(void* cookie, char* to, size_t size);
    static int Close(void* cookie);
    // Fills the empty buffer from the pipe, waiting as told, or notes its end.
    void Fill(int timeoutMs);
    [[nodiscard]] size_t Buffered() const { return end_ - start_; }
    [[nodiscard]] int WaitLimitMs() const;

    int fd_;
    int wakeFd_;
    std::vector<char> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    bool ended_ = false;  // the writer closed the pipe
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace velnora::platform
