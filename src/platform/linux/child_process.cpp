#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace velnora::platform {
namespace {

// A pipe whose two ends are closed in every program we start; the child gets
// its end through dup2, which clears that flag on the copy.
constexpr int kOutputPipeBytes = 1 << 20;
constexpr int kReportsFd = 3;

bool Pipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

// Its standard input is a socket rather than a pipe: writing to a child that
// has ended then fails with EPIPE instead of raising SIGPIPE in this process.
bool InputChannel(int ends[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0; }

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string FirstLine(const std::string& text) {
    const size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  std::string& error) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, rep[2] = {-1, -1};
    if (!InputChannel(in) || !Pipe(out) || !Pipe(err) || !Pipe(rep)) {
        error = std::string("pipe: ") + std::strerror(errno);
        for (int* ends : {in, out, err, rep}) {
            CloseFd(ends[0]);
            CloseFd(ends[1]);
        }
        return nullptr;
    }
    // Room for bursts of what it streams to us (best effort: the system caps it).
    fcntl(out[0], F_SETPIPE_SZ, kOutputPipeBytes);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    char* noEnvironment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, rep[1], kReportsFd);
    // Our signal mask and handlers are no business of the child's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), noEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(rep[1]);
    if (status != 0) {
        error = "cannot run " + program + ": " + std::strerror(status);
        CloseFd(in[1]);
        CloseFd(out[0]);
        CloseFd(err[0]);
        CloseFd(rep[0]);
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    child->input_ = in[1];
    child->output_ = out[0];
    child->errors_ = err[0];
    child->reports_ = rep[0];
    fcntl(child->errors_, F_SETFL, O_NONBLOCK);
    fcntl(child->reports_, F_SETFL, O_NONBLOCK);
    return child;
}

ChildProcess::~ChildProcess() { Finish(1000); }

bool ChildProcess::Write(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0 && input_ >= 0) {
        const ssize_t n = send(input_, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return length == 0;
}

void ChildProcess::CloseInput() { CloseFd(input_); }

void ChildProcess::CloseOutput() { CloseFd(output_); }

void ChildProcess::DrainErrors() {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(errors_, buffer, sizeof buffer);
        if (n > 0 && errorText_.size() < 4096) errorText_.append(buffer, static_cast<size_t>(n));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

const ChildEnding& ChildProcess::Finish(int timeoutMs) {
    if (finished_) return ending_;
    finished_ = true;
    CloseInput();
    CloseOutput();  // a child blocked writing to us sees EPIPE
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        DrainErrors();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        done = waitpid(pid_, &status, 0);
    }
    DrainErrors();
    CloseFd(errors_);
    CloseFd(reports_);
    ending_.message = FirstLine(errorText_);
    if (done != pid_) ending_.status = "lost";
    else if (WIFEXITED(status)) ending_.status = "exit status " + std::to_string(WEXITSTATUS(status));
    else ending_.status = "killed by signal " + std::to_string(WTERMSIG(status));
    ending_.success = done == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ending_;
}

}  // namespace velnora::platform
