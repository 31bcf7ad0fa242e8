#include "platform/sysinfo.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace velnora::platform {
namespace {

std::string ReadFile(const char* path) {
    std::ifstream file(path);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One value of an os-release line: quotes removed, backslash escapes undone.
std::string Unquote(std::string_view value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::optional<MemoryStatus> ParseMemInfo(std::string_view text) {
    std::optional<uint64_t> total;
    std::optional<uint64_t> available;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        uint64_t kb = 0;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
        if (ec != std::errc() || ptr == rest.data()) continue;
        if (key == "MemTotal") total = kb * 1024;
        if (key == "MemAvailable") available = kb * 1024;
    }
    if (!total) return std::nullopt;
    return MemoryStatus{*total, available.value_or(0)};
}

std::optional<MemoryStatus> QueryMemory() {
    if (auto status = ParseMemInfo(ReadFile("/proc/meminfo"))) return status;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    return MemoryStatus{uint64_t(info.totalram) * unit,
                        (uint64_t(info.freeram) + uint64_t(info.bufferram)) * unit};
}

std::optional<DiskSpace> QueryDiskSpace(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return DiskSpace{uint64_t(info.f_blocks) * unit, uint64_t(info.f_bavail) * unit};
}

std::string ParseOsReleaseName(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        values[std::string(line.substr(0, equals))] = Unquote(line.substr(equals + 1));
    }
    if (auto it = values.find("PRETTY_NAME"); it != values.end() && !it->second.empty())
        return it->second;
    auto name = values.find("NAME");
    if (name == values.end() || name->second.empty()) return {};
    auto version = values.find("VERSION_ID");
    if (version == values.end() || version->second.empty()) return name->second;
    return name->second + " " + version->second;
}

std::string OsPrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string name = ParseOsReleaseName(ReadFile(path));
        if (!name.empty()) return name;
    }
    struct utsname system {};
    if (uname(&system) == 0) return std::string(system.sysname) + " " + system.release;
    return "Linux";
}

std::optional<CpuTimes> ParseProcStat(std::string_view text) {
    if (text.substr(0, 4) != "cpu ") return std::nullopt;
    const std::string_view line = text.substr(4, text.find('\n') - 4);
    std::istringstream fields{std::string(line)};
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(fields >> user >> nice >> system >> idle)) return std::nullopt;
    fields >> iowait >> irq >> softirq >> steal;  // older kernels stop earlier
    CpuTimes times;
    times.idle = idle + iowait;
    times.kernel = system + irq + softirq + times.idle;
    times.user = user + nice + steal;
    return times;
}

std::optional<CpuTimes> QueryCpuTimes() {
    std::ifstream file("/proc/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    return ParseProcStat(line);
}

std::string ExecutablePath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::optional<double> ProcessUptimeSeconds() {
    // Field 22 of /proc/self/stat is the start time in clock ticks since boot;
    // the command name (field 2) may hold blanks, so count from its ')'.
    const std::string stat = ReadFile("/proc/self/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index < 22) continue;
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        timespec now {};
        if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
        const double started = std::stod(field) / double(ticksPerSecond);
        return double(now.tv_sec) + now.tv_nsec / 1e9 - started;
    }
    return std::nullopt;
}

std::vector<std::string> ThreadNames() {
    std::vector<std::pair<long, std::string>> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream file(entry.path() / "comm");
        std::string name;
        std::getline(file, name);
        threads.emplace_back(std::atol(entry.path().filename().c_str()), name);
    }
    const long self = getpid();
    std::sort(threads.begin(), threads.end(), [self](const auto& a, const auto& b) {
        if ((a.first == self) != (b.first == self)) return a.first == self;
        return a.first < b.first;
    });
    std::vector<std::string> names;
    for (auto& thread : threads) names.push_back(std::move(thread.second));
    return names;
}

}  // namespace velnora::platform
