#pragma once
// Reading an open file at a given offset, leaving its stream position alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velnora::platform {

// Up to size bytes from offset into `into`: the count read, short only at the
// end of the file, or -1 on a read error (errno says which).
[[nodiscard]] long long ReadAt(std::FILE* file, uint64_t offset, void* into, size_t size);

}  // namespace velnora::platform
