#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace velnora::platform {
namespace {

// Children started and not yet reaped; touched by the user-interface thread
// and, at the end, by main, hence the lock.
std::mutex childrenLock;
std::vector<pid_t> children;

}  // namespace

std::optional<pid_t> SpawnProgram(const std::vector<std::string>& argv, int* outputFd) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    ReapChildren();
    int output[2] = {-1, -1};
    if (outputFd && pipe2(output, O_CLOEXEC) != 0) return std::nullopt;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd) posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    // A session of its own: a Ctrl+C in our terminal does not reach the opener.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (outputFd) {
        close(output[1]);
        if (error != 0) close(output[0]);
        else *outputFd = output[0];
    }
    if (error != 0) return std::nullopt;

    std::lock_guard guard(childrenLock);
    children.push_back(pid);
    return pid;
}

std::optional<int> WaitProgram(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            std::lock_guard guard(childrenLock);
            std::erase(children, pid);
            if (done != pid) return std::nullopt;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ReapChildren() {
    std::lock_guard guard(childrenLock);
    std::erase_if(children, [](pid_t pid) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || done < 0;
    });
}

bool OpenPath(const std::string& path) {
    if (path.empty()) return false;
    return SpawnProgram({"xdg-open", path}).has_value();
}

}  // namespace velnora::platform
