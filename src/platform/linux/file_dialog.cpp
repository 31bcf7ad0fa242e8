#include "platform/file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/shell.h"

namespace velnora::platform {
namespace {

// The chooser's command line for one capture file; empty when neither is installed.
std::vector<std::string> ChooserCommand(const std::string& title) {
    if (const std::string zenity = FindProgram("zenity"); !zenity.empty())
        return {zenity, "--file-selection", "--title=" + title,
                "--file-filter=Capturas (pcap, pcapng) | *.pcap *.pcapng *.cap *.pcap.gz",
                "--file-filter=Todos os arquivos | *"};
    if (const std::string kdialog = FindProgram("kdialog"); !kdialog.empty())
        return {kdialog, "--title", title, "--getopenfilename", ".",
                "*.pcap *.pcapng *.cap|Capturas (pcap, pcapng)"};
    return {};
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return {};
    std::string dirs = path;
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

FileDialog::~FileDialog() {
    if (pid_ > 0) kill(pid_, SIGTERM);  // the chooser we started, by its own pid
    Close();
}

bool FileDialog::Available() { return !ChooserCommand("").empty(); }

bool FileDialog::OpenCaptureFile(const std::string& title) {
    if (pid_ > 0) return false;
    const std::vector<std::string> command = ChooserCommand(title);
    if (command.empty()) return false;
    int output = -1;
    const std::optional<pid_t> pid = SpawnProgram(command, &output);
    if (!pid) return false;
    fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
    pid_ = *pid;
    output_ = output;
    read_.clear();
    return true;
}

std::optional<FileDialog::Result> FileDialog::Poll() {
    if (pid_ <= 0) return std::nullopt;
    const auto drain = [this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n > 0) read_.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) return;  // the end, or nothing more for now
        }
    };
    drain();
    const std::optional<int> status = WaitProgram(pid_, 0);
    if (!status) return std::nullopt;
    drain();  // what it wrote just before it ended
    Close();
    Result result;
    // One path and its line end; a name may hold blanks but no line break.
    result.path = read_.substr(0, read_.find('\n'));
    result.chosen = *status == 0 && !result.path.empty();
    return result;
}

void FileDialog::Close() {
    if (output_ >= 0) close(output_);
    output_ = -1;
    pid_ = -1;
}

}  // namespace velnora::platform
