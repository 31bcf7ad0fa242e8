#pragma once
// Classic pcap records read in large blocks. libpcap reads a file with two
// stdio calls and a copy per record, which was most of the cost of reading a
// large capture; here a record is a header and a pointer into the block. Only
// the plain case is taken: a file in this machine's byte order, version 2.4,
// microsecond or nanosecond stamps, read without a filter. Everything else,
// and every record from the first one the file does not hold whole (or a read
// fails), stays libpcap's, so what libpcap reports (the end, a record cut
// short, a bad length, a read error) is reported the same way.

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velnora {

class PcapRecordReader {
public:
    // Takes over the records of the file libpcap has just opened on `file`
    // when the plain case holds; false (libpcap goes on reading) otherwise.
    bool Start(pcap_t* handle, std::FILE* file);
    // Leaves the rest to libpcap, wherever its stream stands.
    void Stop();

    // The next record, in header and data (valid until the next call). False
    // at the first record the file does not hold whole, and from then on:
    // libpcap's stream then stands at that record. Error() is set when the
    // stream could not be put there.
    bool Next(pcap_pkthdr& header, const uint8_t*& data);
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    // Makes `count` bytes from the next record's offset on available in the
    // block, reading more of the file when needed; false when it holds fewer.
    bool Hold(size_t count);
    void HandOver();

    std::FILE* file_ = nullptr;  // none: libpcap reads
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;    // file offset of block_[0]
    size_t blockLength_ = 0;     // bytes of the block read from the file
    uint64_t offset_ = 0;        // of the next record
    uint32_t snapshot_ = 0;      // libpcap's snapshot length for the file
    bool nanoseconds_ = false;
    std::string error_;
};

}  // namespace velnora
