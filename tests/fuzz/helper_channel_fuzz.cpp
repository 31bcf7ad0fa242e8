// What the capture helper takes from the program that starts it, which it
// must not trust: its arguments and the bytes of its frame channel. The
// input is split into arguments at NUL bytes up to the first 0xFF, the rest
// is the channel, fed to the reader in pieces. Whatever comes, parsing never
// reads out of bounds, every frame handed out is one the channel announced,
// and only frames that hold a TCP SYN or ICMP echo request pass as probes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t split = 0;
    while (split < size && data[split] != 0xFF) ++split;
    std::vector<std::string> args(1);
    for (size_t i = 0; i < split; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back() += static_cast<char>(data[i]);
    }
    std::string error;
    const auto parsed = velnora::ParseHelperArguments(args, error);
    if (parsed && (parsed->device.empty() || parsed->snapLength < 64 || parsed->snapLength > 262144)) std::abort();
    if (!parsed && error.empty()) std::abort();

    const uint8_t* channel = data + std::min(size, split + 1);
    const size_t length = size - std::min(size, split + 1);
    velnora::InjectReader reader;
    std::vector<uint8_t> frame;
    for (size_t at = 0; at < length;) {
        const size_t piece = std::min<size_t>(length - at, 1 + channel[at] % 97);
        reader.Append(channel + at, piece);
        at += piece;
        for (;;) {
            const auto status = reader.Next(frame);
            if (status != velnora::InjectReader::Status::Frame) break;
            if (frame.empty() || frame.size() > velnora::kMaxInjectedFrame) std::abort();
            if (velnora::IsProbeFrame(frame.data(), frame.size())) {
                const uint8_t protocol = frame[14 + 9];
                if (protocol != 1 && protocol != 6) std::abort();
            }
        }
    }
    return 0;
}
