#pragma once
// The desktop's file chooser, run as a program of its own (zenity or
// kdialog, whichever is installed), so the window keeps drawing while the
// user picks a file. Started directly, never through a shell.

#include <sys/types.h>

#include <optional>
#include <string>

namespace velnora::platform {

class FileDialog {
public:
    FileDialog() = default;
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;
    ~FileDialog();  // a dialog still open is closed

    // Whether a file chooser program is installed (looked up in PATH).
    [[nodiscard]] static bool Available();

    // Opens the chooser for one existing capture file; false when none could
    // be started or one is already open.
    bool OpenCaptureFile(const std::string& title);
    [[nodiscard]] bool IsOpen() const { return pid_ > 0; }

    struct Result {
        bool chosen = false;  // false: the user cancelled, or the chooser failed
        std::string path;
    };
    // Once the chooser has ended, what was picked; nothing while it is open
    // (or when none was opened). Never waits.
    [[nodiscard]] std::optional<Result> Poll();

private:
    void Close();

    pid_t pid_ = -1;
    int output_ = -1;  // the chooser's standard output
    std::string read_;
};

// The first executable file of that name in PATH, or "".
[[nodiscard]] std::string FindProgram(const std::string& name);

}  // namespace velnora::platform
