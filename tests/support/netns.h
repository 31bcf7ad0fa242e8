#pragma once
// Test routes of network namespaces (scripts/netns-route.sh) and a guard that
// moves the calling thread into one of them. Threads started inside the
// guard's scope stay in that namespace; sockets keep the namespace they were
// made in.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velnora::test {

inline bool HaveRoot() { return geteuid() == 0; }

inline std::string RouteScript() { return std::string(VELNORA_SOURCE_DIR) + "/scripts/netns-route.sh"; }

// client -- r1 .. rN -- target, removed again when the object goes.
class NetnsRoute {
public:
    NetnsRoute(std::string prefix, int routers)
        : prefix_(std::move(prefix) + std::to_string(getpid())), routers_(routers) {
        ok_ = std::system((RouteScript() + " up " + prefix_ + " " + std::to_string(routers_) +
                           " >/dev/null 2>&1").c_str()) == 0;
    }
    ~NetnsRoute() { std::system((RouteScript() + " down " + prefix_ + " >/dev/null 2>&1").c_str()); }
    NetnsRoute(const NetnsRoute&) = delete;
    NetnsRoute& operator=(const NetnsRoute&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::string Node(int k) const { return prefix_ + "-n" + std::to_string(k); }
    [[nodiscard]] std::string Client() const { return Node(0); }
    [[nodiscard]] std::string Target() const { return Node(routers_ + 1); }
    [[nodiscard]] std::string TargetIp() const { return "10.77." + std::to_string(routers_) + ".2"; }
    // Address a node answers from towards the client (its "prev" side).
    [[nodiscard]] std::string HopIp(int k) const { return "10.77." + std::to_string(k - 1) + ".2"; }
    // Runs a shell command inside node k.
    int Exec(int k, const std::string& command) const {
        return std::system(("ip netns exec " + Node(k) + " " + command).c_str());
    }

private:
    std::string prefix_;
    int routers_;
    bool ok_ = false;
};

class EnterNetns {
public:
    explicit EnterNetns(const std::string& name) : home_(open("/proc/thread-self/ns/net", O_RDONLY)) {
        const int target = open(("/var/run/netns/" + name).c_str(), O_RDONLY);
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
