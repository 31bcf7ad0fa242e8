#pragma once
// Classic pcap records read straight from a memory map. libpcap reads a file
// with two stdio calls and a copy per record, which was most of the cost of
// reading a large capture; here a record is a header and a pointer. Only the
// plain case is taken: a file in this machine's byte order, version 2.4,
// microsecond or nanosecond stamps, read without a filter. Everything else,
// and every record from the first one the map does not hold whole, stays
// libpcap's, so what libpcap reports (the end, a record cut short, a bad
// length) is reported the same way.

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/mapped_file.h"

namespace velnora {

class MappedPcapRecords {
public:
    // Takes over the records of the file libpcap has just opened on `file`
    // when the plain case holds; false (libpcap goes on reading) otherwise.
    bool Start(pcap_t* handle, std::FILE* file);
    void Stop() { map_.Unmap(); }

    // The next record, in header and data. False at the first record the map
    // does not hold whole, and from then on: libpcap's stream then stands at
    // that record. Error() is set when the stream could not be put there.
    bool Next(pcap_pkthdr& header, const uint8_t*& data);
    [[nodiscard]] const std::string& Error() const { return error_; }
    // Whether records still come from the map, and the file offset of the next one.
    [[nodiscard]] bool Reading() const { return map_.Data() != nullptr; }
    [[nodiscard]] size_t Offset() const { return offset_; }

private:
    void HandOver();

    platform::MappedFile map_;
    std::FILE* file_ = nullptr;
    size_t offset_ = 0;        // of the next record
    uint32_t snapshot_ = 0;    // libpcap's snapshot length for the file
    bool nanoseconds_ = false;
    std::string error_;
};

}  // namespace velnora
