// The STUN answer reader on any datagram: it never reads past the bytes it is
// given, never takes a datagram that does not carry our transaction ID, and
// a mapped address placed first in an answer is read back exactly, whatever
// attributes follow it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wan/stun.h"

namespace {

const velnora::StunTransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a datagram, copied so that no byte past it can be read unseen.
    const std::vector<uint8_t> datagram(data, data + size);
    if (const auto answer = velnora::ReadStunAnswer(datagram.data(), datagram.size(), kId)) {
        if (size < 20 || !std::equal(kId.begin(), kId.end(), data + 8)) std::abort();
    }

    // The input as the address and port of an XOR-MAPPED-ADDRESS, followed by
    // the rest of it as further attributes.
    if (size < 6) return 0;
    std::vector<uint8_t> answer = {0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    answer.insert(answer.end(), kId.begin(), kId.end());
    const uint8_t mapped[12] = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01,
                                static_cast<uint8_t>(data[0] ^ 0x21), static_cast<uint8_t>(data[1] ^ 0x12),
                                static_cast<uint8_t>(data[2] ^ 0x21), static_cast<uint8_t>(data[3] ^ 0x12),
                                static_cast<uint8_t>(data[4] ^ 0xA4), static_cast<uint8_t>(data[5] ^ 0x42)};
    answer.insert(answer.end(), mapped, mapped + 12);
    answer.insert(answer.end(), data + 6, data + size);
    const size_t length = std::min<size_t>(answer.size() - 20, 0xFFFF);
    answer[2] = static_cast<uint8_t>(length >> 8);
    answer[3] = static_cast<uint8_t>(length);
    const auto read = velnora::ReadStunAnswer(answer.data(), answer.size(), kId);
    if (!read || !read->mapping || read->error) std::abort();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", data[2], data[3], data[4], data[5]);
    if (read->mapping->ip != expected || read->mapping->port != (data[0] << 8 | data[1])) std::abort();
    return 0;
}
