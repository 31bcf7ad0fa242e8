#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

bool ProgramAvailable(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::vector<std::string>> SettingsPanelCommand(SettingsPanel panel) {
    using Command = std::vector<std::string>;
    static const std::vector<Command> kNetwork = {{"gnome-control-center", "network"},
                                                  {"nm-connection-editor"},
                                                  {"systemsettings", "kcm_networkmanagement"},
                                                  {"xfce4-settings-manager"}};
    static const std::vector<Command> kSound = {{"gnome-control-center", "sound"},
                                                {"pavucontrol"},
                                                {"systemsettings", "kcm_pulseaudio"},
                                                {"xfce4-settings-manager"}};
    static const std::vector<Command> kControlPanel = {
        {"gnome-control-center"}, {"systemsettings"}, {"xfce4-settings-manager"}};
    const std::vector<Command>& candidates =
        panel == SettingsPanel::Network ? kNetwork : panel == SettingsPanel::Sound ? kSound : kControlPanel;
    for (const Command& command : candidates)
        if (ProgramAvailable(command.front())) return command;
    return std::nullopt;
}

}  // namespace velnora::platform
