#pragma once
// A file mapped read-only into memory: large capture files are read from the
// map instead of being copied out record by record.

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
    // Lets go of the pages from the one holding `from` to the one holding
    // `to` (not included): read already, they need not stay in this
    // process's memory (touched again, they are read from the file). Calls
    // that go on from where the last one ended cover every page once.
    void Release(size_t from, size_t to);

    [[nodiscard]] const uint8_t* Data() const { return data_; }
    [[nodiscard]] size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Another program may cut a mapped file shorter while it is read; the next
// read past its new end then raises SIGBUS. For a command-line run: the
// process ends with `message` on standard error and status 1 instead of a
// bare "Bus error". The message must stay valid for the life of the process.
void EndOnBusError(const char* message);

}  // namespace velnora::platform
