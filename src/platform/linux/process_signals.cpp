#include "platform/process_signals.h"

#include <signal.h>

#include <atomic>

namespace velnora::platform {
namespace {

std::atomic<bool> showRequested{false};
std::atomic<bool> quitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "flags are set from signal handlers");

extern "C" void OnShowSignal(int) { showRequested.store(true); }
extern "C" void OnQuitSignal(int) { quitRequested.store(true); }

void Install(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallProcessSignalHandlers() {
    Install(SIGUSR1, OnShowSignal);
    Install(SIGTERM, OnQuitSignal);
    Install(SIGINT, OnQuitSignal);
    Install(SIGHUP, OnQuitSignal);
}

bool TakeShowRequest() { return showRequested.exchange(false); }

bool QuitRequested() { return quitRequested.load(); }

}  // namespace velnora::platform
