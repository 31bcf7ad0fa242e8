#include "capture/mapped_records.h"

#include <cerrno>
#include <cstring>

namespace velnora {
namespace {

constexpr size_t kFileHeader = 24;
constexpr size_t kRecordHeader = 16;
constexpr uint32_t kMicrosecondMagic = 0xA1B2C3D4;
constexpr uint32_t kNanosecondMagic = 0xA1B23C4D;

uint32_t U32At(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

bool MappedPcapRecords::Start(pcap_t* handle, std::FILE* file) {
    error_.clear();
    if (pcap_is_swapped(handle) || pcap_major_version(handle) != 2 || pcap_minor_version(handle) != 4 ||
        !map_.Map(file) || map_.Size() < kFileHeader) {
        map_.Unmap();
        return false;
    }
    const uint32_t magic = U32At(map_.Data());
    if (magic != kMicrosecondMagic && magic != kNanosecondMagic) {  // pcapng and the rarer variants
        map_.Unmap();
        return false;
    }
    file_ = file;
    offset_ = kFileHeader;
    snapshot_ = static_cast<uint32_t>(pcap_snapshot(handle));
    nanoseconds_ = magic == kNanosecondMagic;
    return true;
}

bool MappedPcapRecords::Next(pcap_pkthdr& header, const uint8_t*& data) {
    if (!map_.Data()) return false;
    const size_t left = map_.Size() - offset_;
    const uint8_t* record = map_.Data() + offset_;
    if (left < kRecordHeader) {
        HandOver();
        return false;
    }
    const uint32_t caplen = U32At(record + 8);
    if (caplen > snapshot_ || caplen > left - kRecordHeader) {
        HandOver();
        return false;
    }
    // Signed, as libpcap reads the stamp.
    header.ts.tv_sec = static_cast<int32_t>(U32At(record));
    const auto fraction = static_cast<int32_t>(U32At(record + 4));
    header.ts.tv_usec = nanoseconds_ ? fraction / 1000 : fraction;
    header.caplen = caplen;
    header.len = U32At(record + 12);
    data = record + kRecordHeader;
    map_.Follow(offset_);  // the previous record has been decoded (its bytes copied) by now
    offset_ += kRecordHeader + caplen;
    return true;
}

void MappedPcapRecords::HandOver() {
    if (fseeko(file_, static_cast<off_t>(offset_), SEEK_SET) != 0)
        error_ = std::string("cannot seek in capture file: ") + std::strerror(errno);
    map_.Unmap();
}

}  // namespace velnora
