#include "platform/mapped_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace velnora::platform {
namespace {

std::string TempFile(const std::string& name, const std::string& contents) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velnora_map_" + std::to_string(getpid()) + "_" + name)).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
    return path;
}

TEST(MappedFile, MapsWhatTheFileHoldsAndNotAnEmptyFile) {
    const std::string path = TempFile("bytes", "pcap bytes");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    MappedFile map;
    ASSERT_TRUE(map.Map(file));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.Data()), map.Size()), "pcap bytes");
    std::fclose(file);

    const std::string empty = TempFile("empty", "");
    file = std::fopen(empty.c_str(), "rb");
    EXPECT_FALSE(map.Map(file));
    EXPECT_EQ(map.Data(), nullptr);
    std::fclose(file);
    std::remove(path.c_str());
    std::remove(empty.c_str());
}

// A reader going through a file of many steps, its helper mapping ahead and
// letting go behind: every byte reads back as written, also those let go
// (they come back from the file) and those read again after a jump.
TEST(MappedFile, FollowedReaderReadsEveryByte) {
    std::string contents(40 << 20, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 131 >> 7);
    const std::string path = TempFile("follow", contents);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    MappedFile map;
    ASSERT_TRUE(map.Map(file));
    ASSERT_EQ(map.Size(), contents.size());
    size_t mismatches = 0;
    for (size_t offset = 0; offset < map.Size(); offset += 512) {
        mismatches += std::memcmp(map.Data() + offset, contents.data() + offset, 512) != 0;
        map.Follow(offset + 512);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(std::memcmp(map.Data(), contents.data(), 1 << 20), 0);  // long let go
    map.Unmap();
    EXPECT_EQ(map.Data(), nullptr);
    std::fclose(file);
    std::remove(path.c_str());
}

// A file cut shorter by another program while mapped: reading past its new
// end ends the process with the message, not with a bare "Bus error".
TEST(MappedFile, FileCutShorterWhileReadEndsWithTheMessage) {
    const std::string path = TempFile("cut", std::string(1 << 16, 'x'));
    EXPECT_EXIT(
        {
            EndOnBusError("capture file shrank\n");
            std::FILE* file = std::fopen(path.c_str(), "rb");
            MappedFile map;
            if (!map.Map(file)) std::_Exit(3);
            if (truncate(path.c_str(), 0) != 0) std::_Exit(4);
            volatile uint8_t byte = map.Data()[map.Size() - 1];
            (void)byte;
            std::_Exit(5);
        },
        testing::ExitedWithCode(1), "capture file shrank");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velnora::platform
