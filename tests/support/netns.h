#pragma once
// Test routes of network namespaces (scripts/netns-route.sh) and a guard that
// moves the calling thread into one of them. Threads started inside the
// guard's scope stay in that namespace; sockets keep the namespace they were
// made in.
//
// Run by tests/support/unprivileged.py, a test process is not root: it starts
// in a network namespace of its own, which becomes the client node of every
// route, and what needs root (building routes, commands inside the nodes)
// is done by that script on the socket it hands over.

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace velnora::test {

// The socket to root's side of tests/support/unprivileged.py; -1 without one.
inline int RootChannel() {
    static const int fd = [] {
        const char* text = std::getenv("VELNORA_TEST_ROOT_FD");
        const int channel = text ? std::atoi(text) : -1;
        if (channel >= 0) fcntl(channel, F_SETFD, FD_CLOEXEC);  // ours alone, never a child's
        return channel;
    }();
    return fd;
}

inline bool HaveRoot() { return geteuid() == 0; }

// Run by tests/support/unprivileged.py: not root, root's side at hand, and
// the capture helper beside this program holding the capture rights.
inline bool RunUnprivileged() { return !HaveRoot() && RootChannel() >= 0; }

// Whether this test can build namespaces: as root, or with root's side at hand.
inline bool CanBuildNamespaces() { return HaveRoot() || RunUnprivileged(); }

// True when this process holds no capability at all (permitted and effective
// sets empty), as the program does when the helper holds the rights.
inline bool HoldsNoCapability() {
    std::ifstream status("/proc/self/status");
    int empty = 0;
    for (std::string line; std::getline(status, line);)
        if (line == "CapPrm:\t0000000000000000" || line == "CapEff:\t0000000000000000") ++empty;
    return empty == 2;
}

// Runs a shell command as root: here, or on root's side. Its exit status.
inline int RunAsRoot(const std::string& command) {
    if (!RunUnprivileged()) return std::system(command.c_str());
    static std::mutex lock;  // one request at a time on the one socket
    std::lock_guard guard(lock);
    int32_t status = -1;
    if (send(RootChannel(), command.data(), command.size(), 0) != static_cast<ssize_t>(command.size()) ||
        recv(RootChannel(), &status, sizeof status, 0) != sizeof status)
        return -1;
    return status;
}

inline std::string RouteScript() { return std::string(VELNORA_SOURCE_DIR) + "/scripts/netns-route.sh"; }

// client -- r1 .. rN -- target, removed again when the object goes.
class NetnsRoute {
public:
    NetnsRoute(std::string prefix, int routers)
        : prefix_(std::move(prefix) + std::to_string(getpid())), routers_(routers) {
        // Unprivileged, this process cannot move into the client: its own namespace becomes it.
        const std::string attach =
            RunUnprivileged() ? "ip netns attach " + Client() + " " + std::to_string(getpid()) + " && " : "";
        ok_ = RunAsRoot(attach + RouteScript() + " up " + prefix_ + " " + std::to_string(routers_) +
                        " >/dev/null 2>&1") == 0;
    }
    ~NetnsRoute() { RunAsRoot(RouteScript() + " down " + prefix_ + " >/dev/null 2>&1"); }
    NetnsRoute(const NetnsRoute&) = delete;
    NetnsRoute& operator=(const NetnsRoute&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::string Node(int k) const { return prefix_ + "-n" + std::to_string(k); }
    [[nodiscard]] std::string Client() const { return Node(0); }
    [[nodiscard]] std::string Target() const { return Node(routers_ + 1); }
    [[nodiscard]] std::string TargetIp() const { return "10.77." + std::to_string(routers_) + ".2"; }
    // Address a node answers from towards the client (its "prev" side).
    [[nodiscard]] std::string HopIp(int k) const { return "10.77." + std::to_string(k - 1) + ".2"; }
    // Runs a shell command inside node k, as root.
    int Exec(int k, const std::string& command) const { return RunAsRoot("ip netns exec " + Node(k) + " " + command); }

private:
    std::string prefix_;
    int routers_;
    bool ok_ = false;
};

class EnterNetns {
public:
    explicit EnterNetns(const std::string& name) : home_(open("/proc/thread-self/ns/net", O_RDONLY)) {
        struct stat here {}, there {};
        const std::string path = "/var/run/netns/" + name;
        if (fstat(home_, &here) == 0 && stat(path.c_str(), &there) == 0 && here.st_ino == there.st_ino &&
            here.st_dev == there.st_dev) {
            ok_ = true;  // already there (the client node of an unprivileged test)
            close(home_);
            home_ = -1;
            return;
        }
        const int target = open(path.c_str(), O_RDONLY);
        ok_ = target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) close(target);
    }
    ~EnterNetns() {
        if (home_ >= 0) {
            setns(home_, CLONE_NEWNET);
            close(home_);
        }
    }
    EnterNetns(const EnterNetns&) = delete;
    EnterNetns& operator=(const EnterNetns&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    int home_;
    bool ok_ = false;
};

}  // namespace velnora::test
