#include "capture/echo_channel.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "capture/frame_path.h"
#include "capture/probe_packets.h"
#include "capture/sniffer.h"

namespace velnora {
namespace {

class SocketEcho final : public EchoChannel {
public:
    SocketEcho(platform::ProbeSocket socket, uint32_t target) : socket_(std::move(socket)), target_(target) {}

    uint16_t Identifier(uint16_t wanted) const override {
        return socket_.kind() == platform::ProbeSocket::Kind::IcmpDatagram ? socket_.KernelEchoIdentifier() : wanted;
    }
    // An ICMP error of an earlier request can fail the next send once (the
    // kernel reports it there as well as in the error queue); the retry goes out.
    bool Send(int ttl, const uint8_t* icmp, size_t length) override {
        return socket_.SetTtl(ttl) &&
               (socket_.SendTo(target_, 0, icmp, length) || socket_.SendTo(target_, 0, icmp, length));
    }
    std::optional<platform::IcmpAnswer> Receive(int timeoutMs) override {
        return socket_.ReceiveIcmpAnswer(timeoutMs);
    }

private:
    platform::ProbeSocket socket_;
    uint32_t target_;
};

// Requests leave as frames through the capture helper; every ICMP answer the
// route's interface receives comes back from its capture.
class CapturedEcho final : public EchoChannel {
public:
    bool Open(uint32_t target, std::string& error) {
        const auto way = LookupFramePath(target, {});
        if (!way) {
            error = "no route or neighbour towards the target";
            return false;
        }
        path_ = way->path;
        if (!sniffer_.Open("icmp", way->device, "", error)) return false;
        sniffer_.StartCapture([this](SniffResult result) { Keep(result); }, nullptr);
        return true;
    }
    ~CapturedEcho() override { sniffer_.Stop(); }

    uint16_t Identifier(uint16_t wanted) const override { return wanted; }
    bool Send(int ttl, const uint8_t* icmp, size_t length) override {
        FramePath path = path_;
        path.ttl = static_cast<uint8_t>(ttl);
        const auto frame = BuildIcmpFrame(path, icmp, length);
        return sniffer_.SendRaw(frame.data(), frame.size());
    }
    std::optional<platform::IcmpAnswer> Receive(int timeoutMs) override {
        std::unique_lock guard(lock_);
        if (!arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !answers_.empty(); }))
            return std::nullopt;
        const platform::IcmpAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    static constexpr size_t kKeptAnswers = 256;  // other programs' answers are taken too: keep the newest

    void Keep(const SniffResult& result) {
        if (result.probeProtocol != 1 || result.echoId < 0) return;  // not about an echo request
        platform::IcmpAnswer answer;
        answer.from = inet_addr(result.fromIp.c_str());
        answer.type = static_cast<uint8_t>(result.icmpType);
        answer.code = static_cast<uint8_t>(result.icmpCode);
        answer.identifier = static_cast<uint16_t>(result.echoId);
        answer.sequence = static_cast<uint16_t>(result.origSeq);
        answer.destination = result.probeTarget;
        {
            std::lock_guard guard(lock_);
            if (answers_.size() == kKeptAnswers) answers_.pop_front();
            answers_.push_back(answer);
        }
        arrived_.notify_one();
    }

    FramePath path_;
    Sniffer sniffer_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<platform::IcmpAnswer> answers_;
};

}  // namespace

std::unique_ptr<EchoChannel> EchoChannel::Open(uint32_t target, std::string& error) {
    std::string socketError;
    if (auto socket = platform::ProbeSocket::OpenIcmp(socketError); socket && socket->ListenForIcmpErrors())
        return std::make_unique<SocketEcho>(std::move(*socket), target);
    auto captured = std::make_unique<CapturedEcho>();
    if (captured->Open(target, error)) return captured;
    error = socketError + "; " + error;
    return nullptr;
}

}  // namespace velnora
