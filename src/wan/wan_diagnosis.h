#pragma once
// One WAN diagnosis from start to end, and the Check IP tab's runner that
// keeps it off the user-interface thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "wan/wan_diag_result.h"
#include "wan/wan_run.h"

namespace velnora {

// The whole diagnosis, in its fixed order: public address, VPN, proxy,
// provider, NAT topology with the STUN test. Never throws for network
// trouble: a failed step leaves its fields at their fresh values. Every
// network wait is bounded, and a stop request ends it within a moment.
[[nodiscard]] WanDiagResult RunWanDiagnosis(const WanRun& run);

// Runs diagnoses on a worker thread and keeps the last completed record
// (the tab's lastWan) behind a lock, for the tab and the analysis snapshot.
class WanDiagnosis {
public:
    WanDiagnosis() = default;
    WanDiagnosis(const WanDiagnosis&) = delete;
    WanDiagnosis& operator=(const WanDiagnosis&) = delete;
    ~WanDiagnosis();

    // Starts a diagnosis; false (nothing happens) while one is running.
    bool Start(WanEndpoints endpoints);
    // Asks a running diagnosis to end at once and joins its thread; its
    // record is dropped. Used at shut-down.
    void Stop();

    // A diagnosis is running (the tab's `diagnosing`).
    [[nodiscard]] bool Diagnosing() const { return diagnosing_.load(); }
    // The step under way, "" when none.
    [[nodiscard]] std::string Step() const;
    // Seconds since the running diagnosis started; 0 when none runs.
    [[nodiscard]] double ElapsedSeconds() const;
    // A copy of the last completed record; a fresh one before the first run.
    [[nodiscard]] WanDiagResult LastWan() const;
    // The record of a diagnosis that completed since the last call, once.
    [[nodiscard]] std::optional<WanDiagResult> TakeCompleted();
    // How many diagnoses completed.
    [[nodiscard]] uint64_t CompletedRuns() const;

private:
    void Run(WanEndpoints endpoints, std::stop_token stop);

    mutable std::mutex lock_;  // guards everything below but the flag and the thread
    WanDiagResult lastWan_;
    std::string step_;
    std::chrono::steady_clock::time_point startedAt_;
    uint64_t completedRuns_ = 0;
    bool completedUntaken_ = false;
    std::atomic<bool> diagnosing_{false};
    std::jthread worker_;
};

}  // namespace velnora
