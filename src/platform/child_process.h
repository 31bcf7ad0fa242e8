#pragma once
// A helper program of ours, started with its standard streams on pipes to
// this process and an empty environment, and ended when we are done with it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace velnora::platform {

// How a child ended.
struct ChildEnding {
    bool success = false;  // exit status 0
    std::string status;    // "exit status 1", "killed by signal 9", ...
    std::string message;   // the first line it wrote on its standard error, "" when none
};

class ChildProcess {
public:
    // Starts program (a path, not searched for) with the arguments. Its
    // standard input, output and error are pipes to us, and its descriptor 3
    // one more for its reports beside its output; it inherits no other
    // descriptor and no environment variable. Null, with error, when it cannot
    // be started.
    [[nodiscard]] static std::unique_ptr<ChildProcess> Start(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             std::string& error);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Finish, with a short wait.
    ~ChildProcess();

    [[nodiscard]] pid_t Pid() const { return pid_; }
    // Our ends of its standard input and output and of its reports (-1 once
    // closed); the reports' end does not block.
    [[nodiscard]] int Input() const { return input_; }
    [[nodiscard]] int Output() const { return output_; }
    [[nodiscard]] int Reports() const { return reports_; }
    // Writes all of the bytes to its standard input; false when it cannot take them (it ended).
    bool Write(const void* data, size_t length);
    // Closes its standard input: it sees the end of its input.
    void CloseInput();

    // Closes its standard input and output, waits up to timeoutMs for it to
    // end and kills it after that. Later calls return the same ending.
    const ChildEnding& Finish(int timeoutMs);

private:
    ChildProcess() = default;
    void CloseOutput();
    // Whatever it has written on its standard error, read without waiting.
    void DrainErrors();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int reports_ = -1;
    std::string errorText_;
    bool finished_ = false;
    ChildEnding ending_;
};

}  // namespace velnora::platform
