#pragma once
// A file mapped read-only into memory: large capture files are read from the
// map instead of being copied out record by record.

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace velnora::platform {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { Unmap(); }

    // Maps what the open file holds now, for reading from start to end.
    // False when it cannot be mapped (empty, not a regular file, no memory).
    bool Map(std::FILE* file);
    void Unmap();

    // The reader is done with every byte before `offset` (offsets only grow).
    // A helper thread maps the pages some way ahead of the reader, so it
    // meets no page faults, and lets go of the pages behind it, so a large
    // file does not stay in this process's memory; neither costs the reader.
    // Cheap enough to call for every record: it tells the helper only every
    // few megabytes.
    void Follow(size_t offset) {
        if (offset >= nextReport_) Report(offset);
    }

    [[nodiscard]] const uint8_t* Data() const { return data_; }
    [[nodiscard]] size_t Size() const { return size_; }

private:
    void Report(size_t offset);
    void KeepAhead();  // the helper's loop

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t nextReport_ = 0;  // the reader's own
    std::thread helper_;
    std::mutex lock_;
    std::condition_variable moved_;
    size_t readerAt_ = 0;    // guarded by lock_
    bool stopping_ = false;  // guarded by lock_
};

// Another program may cut a mapped file shorter while it is read; the next
// read past its new end then raises SIGBUS. For a command-line run: the
// process ends with `message` on standard error and status 1 instead of a
// bare "Bus error". The message must stay valid for the life of the process.
void EndOnBusError(const char* message);

}  // namespace velnora::platform
