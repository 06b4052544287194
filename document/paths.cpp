/*
 * Converts paths stored in documents, which may use backslashes and drive letters, into
 * forward-slash paths and resolves them against the file that refers to them. Relative and
 * drive-letter paths are looked up below the referring file's folder and, optionally, below each
 * of its ancestors. Paths with a leading separator and no drive are first tried as they stand.
 * Disk lookups go component by component and accept an entry whose name differs only in case when
 * the exact name is absent. FolderOf, PathInsideFolder, MakeRelativePath and JoinStoredPath work
 * lexically, while ComparablePath consults the file system.
 */
#include "document/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "document/tokenizer.h"

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file also counts.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string JoinName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entry of the folder whose name equals the name ignoring case; the exact name is preferred.
std::optional<std::string> FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = JoinName(folder, name);
    if (Exists(exact)) return exact;
    // An empty folder means the walk is still at the first component of a relative path, so the
    // current directory is scanned.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        // The first match in readdir order wins, so when several entries differ only in case,
        // which one is chosen is unspecified.
        if (EqualsIgnoringCase(entry->d_name, name)) {
            found = JoinName(folder, entry->d_name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string Generic(const fs::path& p) {
    return p.generic_string();
}

// The path without its drive and leading separators: what is left to look for below a folder.
std::string RelativePart(std::string_view stored) {
    std::string s = NormalizeStoredPath(stored);
    // For "C:\docs\a.png" this gives "/docs/a.png", and the loop below then strips it to
    // "docs/a.png".
    if (HasDrive(s)) s.erase(0, 2);
    std::size_t i = 0;
    while (i < s.size() && s[i] == '/') ++i;
    return s.substr(i);
}

} // namespace

std::string NormalizeStoredPath(std::string_view stored) {
    std::string s(stored);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool HasDrive(std::string_view stored) {
    return stored.size() >= 2 && stored[1] == ':' &&
           ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
}

bool IsAbsoluteStoredPath(std::string_view stored) {
    // "C:\x" counts as absolute, while "C:x" does not.
    if (HasDrive(stored)) stored.remove_prefix(2);
    return !stored.empty() && (stored[0] == '/' || stored[0] == '\\');
}

std::string FolderOf(std::string_view path) {
    return Generic(fs::path(NormalizeStoredPath(path)).parent_path());
}

// The comparison is lexical and case-sensitive; for example, "a/b/c.txt" inside "a/" gives
// "b/c.txt".
std::optional<std::string> PathInsideFolder(std::string_view path, std::string_view folder) {
    const fs::path p = fs::path(NormalizeStoredPath(path)).lexically_normal();
    const fs::path f = fs::path(NormalizeStoredPath(folder)).lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) continue; // the empty last element of a folder written with a final "/"
        if (pi == p.end() || *pi != *fi) return std::nullopt;
        ++pi;
    }
    if (pi == p.end()) return std::nullopt; // the folder itself
    fs::path rest;
    for (; pi != p.end(); ++pi) rest /= *pi;
    return Generic(rest);
}

std::string MakeRelativePath(std::string_view path, std::string_view folder) {
    const fs::path p = fs::path(NormalizeStoredPath(path)).lexically_normal();
    const fs::path f = fs::path(NormalizeStoredPath(folder)).lexically_normal();
    // If either path is relative, the normalized path comes back unrelativized.
    if (!p.is_absolute() || !f.is_absolute()) return Generic(p);
    std::vector<fs::path> pp, ff;
    for (const auto& c : p)
        if (!c.empty()) pp.push_back(c);
    for (const auto& c : f)
        if (!c.empty()) ff.push_back(c);
    std::size_t common = 0;
    while (common < pp.size() && common < ff.size() && pp[common] == ff[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < ff.size(); ++i) out += "../";
    for (std::size_t i = common; i < pp.size(); ++i) {
        out += pp[i].string();
        if (i + 1 < pp.size()) out += '/';
    }
    if (out.empty()) return ".";
    // A path that is an ancestor of the folder, such as "/a" against "/a/d", leaves "../", which
    // becomes "..".
    if (out.back() == '/') out.pop_back();
    return out;
}

std::string JoinStoredPath(std::string_view referringFile, std::string_view stored) {
    const std::string s = NormalizeStoredPath(stored);
    // Drive-letter paths lose their drive and are joined below the referring file's folder like
    // relative ones.
    if (IsAbsoluteStoredPath(s) && !HasDrive(s)) return Generic(fs::path(s).lexically_normal());
    const fs::path folder = fs::path(NormalizeStoredPath(referringFile)).parent_path();
    return Generic((folder / RelativePart(s)).lexically_normal());
}

std::optional<std::string> FindExistingFile(std::string_view path) {
    const std::string exact = Generic(fs::path(NormalizeStoredPath(path)).lexically_normal());
    if (exact.empty()) return std::nullopt;
    if (IsRegularFile(exact)) return exact;
    // Walk the components, taking each one's exact name when it exists and else one that matches
    // it ignoring case.
    const fs::path p(exact);
    // relative_path drops the root, so the walk starts from "/" or from the current directory.
    std::string current = p.is_absolute() ? "/" : "";
    for (const auto& component : p.relative_path()) {
        const std::string name = component.string();
        if (name.empty() || name == ".") continue;
        // After lexical normalization, only leading ".." components remain, and they are appended
        // without a lookup.
        if (name == "..") {
            current = JoinName(current, name);
            continue;
        }
        std::optional<std::string> next = FindEntryIgnoringCase(current, name);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    // The last component may have matched a directory.
    if (IsRegularFile(current)) return current;
    return std::nullopt;
}

std::optional<std::string> ResolveStoredPath(std::string_view stored, std::string_view referringFile,
                                             bool searchParents) {
    const std::string s = NormalizeStoredPath(stored);
    if (s.empty()) return std::nullopt;
    if (IsAbsoluteStoredPath(s) && !HasDrive(s)) {
        // If the absolute path is not found, it falls through and is searched relative to the
        // referring folder with its leading separators stripped.
        if (auto found = FindExistingFile(s)) return found;
    }
    const std::string rest = RelativePart(s);
    if (rest.empty()) return std::nullopt;
    fs::path folder = fs::path(NormalizeStoredPath(referringFile)).parent_path();
    for (;;) {
        if (auto found = FindExistingFile(Generic(folder / rest))) return found;
        // For a referring file "/x/y/doc.txt" and "img/a.png", this tries /x/y/img, /x/img and
        // /img, then stops because "/" has no relative part.
        if (!searchParents || !folder.has_relative_path()) break;
        const fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

std::string ComparablePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    // If absolute fails, the path is used as given; if weakly_canonical also fails, the result is
    // only lexically normalized, in native rather than generic form.
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c.string();
    return p.lexically_normal().string();
}
