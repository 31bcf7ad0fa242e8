#include "capture/pcap_records.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace velnora {
namespace {

constexpr size_t kFileHeader = 24;
constexpr size_t kRecordHeader = 16;
constexpr uint32_t kMicrosecondMagic = 0xA1B2C3D4;
constexpr uint32_t kNanosecondMagic = 0xA1B23C4D;
// Twice the largest record (libpcap's largest snapshot length for the link types
// read here is 256 KiB), and small enough to stay in the cache while its
// records are decoded.
constexpr size_t kBlockBytes = 512 << 10;

uint32_t U32At(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

bool PcapRecordReader::Start(pcap_t* handle, std::FILE* file) {
    Stop();
    error_.clear();
    uint32_t magic = 0;
    if (pcap_is_swapped(handle) || pcap_major_version(handle) != 2 || pcap_minor_version(handle) != 4 ||
        platform::ReadAt(file, 0, &magic, sizeof magic) != sizeof magic ||
        (magic != kMicrosecondMagic && magic != kNanosecondMagic))  // pcapng and the rarer variants
        return false;
    file_ = file;
    block_.resize(kBlockBytes);
    blockStart_ = offset_ = kFileHeader;
    blockLength_ = 0;
    snapshot_ = static_cast<uint32_t>(pcap_snapshot(handle));
    nanoseconds_ = magic == kNanosecondMagic;
    return true;
}

void PcapRecordReader::Stop() {
    file_ = nullptr;
    block_ = {};
}

bool PcapRecordReader::Next(pcap_pkthdr& header, const uint8_t*& data) {
    if (!file_) return false;
    if (!Hold(kRecordHeader)) {
        HandOver();
        return false;
    }
    const uint32_t caplen = U32At(block_.data() + (offset_ - blockStart_) + 8);
    if (caplen > snapshot_ || !Hold(kRecordHeader + caplen)) {
        HandOver();
        return false;
    }
    const uint8_t* record = block_.data() + (offset_ - blockStart_);
    // Signed, as libpcap reads the stamp.
    header.ts.tv_sec = static_cast<int32_t>(U32At(record));
    const auto fraction = static_cast<int32_t>(U32At(record + 4));
    header.ts.tv_usec = nanoseconds_ ? fraction / 1000 : fraction;
    header.caplen = caplen;
    header.len = U32At(record + 12);
    data = record + kRecordHeader;
    offset_ += kRecordHeader + caplen;
    return true;
}

bool PcapRecordReader::Hold(size_t count) {
    const size_t at = static_cast<size_t>(offset_ - blockStart_);
    if (blockLength_ - at >= count) return true;
    // What is left of the block moves to its front, and the file fills the rest.
    std::memmove(block_.data(), block_.data() + at, blockLength_ - at);
    blockStart_ = offset_;
    blockLength_ -= at;
    const long long read = platform::ReadAt(file_, blockStart_ + blockLength_, block_.data() + blockLength_,
                                            block_.size() - blockLength_);
    if (read > 0) blockLength_ += static_cast<size_t>(read);
    return blockLength_ >= count;
}

void PcapRecordReader::HandOver() {
    if (fseeko(file_, static_cast<off_t>(offset_), SEEK_SET) != 0)
        error_ = std::string("cannot seek in capture file: ") + std::strerror(errno);
    Stop();
}

}  // namespace velnora
