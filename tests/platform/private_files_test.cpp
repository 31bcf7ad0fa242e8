#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velnora::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velnora_private_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string Read(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    fs::path root_;
};

TEST_F(PrivateFiles, MakesAClosedFolderAndKeepsIt) {
    const std::string dir = root_ / "icons";
    ASSERT_TRUE(MakePrivateDir(dir));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(MakePrivateDir(dir));  // the second start finds it ready
}

TEST_F(PrivateFiles, RefusesFoldersOthersCouldHavePlanted) {
    const std::string open = root_ / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    EXPECT_FALSE(MakePrivateDir(open)) << "a folder others may write";

    const std::string link = root_ / "link";
    fs::create_directory_symlink(root_ / "elsewhere", link);
    fs::create_directory(root_ / "elsewhere");
    fs::permissions(root_ / "elsewhere", fs::perms::owner_all);
    EXPECT_FALSE(MakePrivateDir(link)) << "a link to a folder";

    if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    const std::string foreign = root_ / "foreign";
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms::owner_all);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakePrivateDir(foreign)) << "a folder of another user";
}

TEST_F(PrivateFiles, WritesThroughNoLinkAndClosesTheFile) {
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "keep me";
    const fs::path planted = root_ / "icon.svg";
    fs::create_symlink(victim, planted);
    std::string error;
    EXPECT_FALSE(WritePrivateFile(planted, "<svg/>", error));
    EXPECT_NE(error.find("icon.svg"), std::string::npos) << error;
    EXPECT_EQ(Read(victim), "keep me");

    const fs::path real = root_ / "real.svg";
    std::ofstream(real) << "an older, longer icon";
    fs::permissions(real, fs::perms::all);
    ASSERT_TRUE(WritePrivateFile(real, "<svg/>", error)) << error;
    EXPECT_EQ(Read(real), "<svg/>");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace velnora::platform
