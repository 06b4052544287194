/*
 * Builds the program's folder names from the environment and creates folders one path level at a
 * time.
 */
#include "platform/xdgpaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/inifile.h"

namespace {
std::string Under(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    // Only a value starting with '/' counts; unset, empty or relative values use the home
    // fallback.
    std::string base = v && *v == '/' ? std::string(v) : HomeFolder() + fallback;
    return base + "/lumarind";
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::string StateFolder() { return Under("XDG_STATE_HOME", "/.local/state"); }
std::string DataHomeFolder() { return Under("XDG_DATA_HOME", "/.local/share"); }

bool EnsureFolder(const std::string& path) {
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    // Each prefix that ends before a '/' is created in turn, then the whole path. Starting at 1
    // avoids an empty prefix for an absolute path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also covers a file in the way, so the final check confirms a folder.
    return IsFolder(path);
}

std::string FirstExistingFolder(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates)
        if (!c.empty() && IsFolder(c)) return c;
    return {};
}
