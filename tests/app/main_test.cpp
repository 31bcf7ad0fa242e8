// The program's entry without a window: what it answers before any display is needed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Result {
    int status = -1;
    std::string output;  // stdout and stderr
};

Result RunProgram(const std::string& environment, const std::string& arguments) {
    char pattern[] = "/tmp/velnora-main-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS "
                                "VELNORA_INSTANCE_LOCK='" + dir + "/lock' VELNORA_SETTINGS='" + dir +
                                "/settings.json' " + environment + " '" VELNORA_PROGRAM "' " + arguments + " 2>&1";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::filesystem::remove_all(dir);
    return result;
}

TEST(Main, VersionAndHelpNeedNoDisplay) {
    const Result version = RunProgram("", "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("velnora-connect ", 0), 0u) << version.output;
    const Result help = RunProgram("", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("set-password"), std::string::npos);
    const Result unknown = RunProgram("", "nao-existe");
    EXPECT_EQ(unknown.status, 2);
}

// Every subcommand answers -h and --help with its usage and status 0, as
// mtr and tshark do, and does none of its work.
TEST(Main, EverySubcommandHasHelp) {
    for (const char* command : {"set-password", "analyze", "mtr"}) {
        for (const char* flag : {"--help", "-h"}) {
            const Result help = RunProgram("", std::string(command) + " " + flag);
            EXPECT_EQ(help.status, 0) << command << " " << flag << ": " << help.output;
            EXPECT_EQ(help.output.rfind(std::string("uso: velnora-connect ") + command, 0), 0u) << help.output;
        }
    }
}

// Start-up fails when the window cannot be created; the box says so
// and the process returns 1.
TEST(Main, WithoutADisplayTheGuiCannotStart) {
    const Result run = RunProgram("", "");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Error: Failed to initialize GUI"), std::string::npos) << run.output;
}

}  // namespace
