/*
 * Keeps an ini file in memory as an ordered list of sections, each an ordered list of key and
 * value entries, and reads and writes that list. Load reads the whole file and hands the text to
 * Parse, which rebuilds the list. Text renders the list back, and Save writes that text to a
 * temporary file, syncs it and renames it over the target. Section and key names are compared with
 * ASCII letters folded to lower case. Each read returns its caller's fallback when the key is
 * missing or its value does not parse.
 */
#include "platform/inifile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {
// Only A to Z are folded, by adding 32; every other byte, non-ASCII ones included, must match
// exactly, so "Colors" matches "COLORS".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// A trailing carriage return is stripped too, so CRLF files parse like LF ones.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}
} // namespace

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
    for (auto& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

void TIniFile::Parse(std::string_view text) {
    sections_.clear();
    TSection* current = nullptr;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // The test runs after trimming, so an indented ';' or '#' line is skipped as well.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // A repeated header, in any casing, reopens the existing section, so its keys merge into
        // it and no second section is made.
        if (line.front() == '[' && line.back() == ']') {
            std::string_view name = line.substr(1, line.size() - 2);
            current = FindSection(name);
            if (!current) {
                sections_.push_back({std::string(name), {}});
                current = &sections_.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        // Lines without '=' and key lines before any header are dropped.
        if (eq == std::string_view::npos || !current) continue;
        // Only the key is trimmed here, so "a = b" gives key "a" and value " b"; the value's
        // trailing blanks went with the line trim.
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        bool found = false;
        for (auto& e : current->entries)
            if (SameName(e.key, key)) {
                e.value = std::string(value);
                found = true;
            }
        // A key repeated within a section keeps its first place and takes the last value.
        if (!found) current->entries.push_back({std::string(key), std::string(value)});
    }
}

bool TIniFile::Load() {
    sections_.clear();
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    // A missing file counts as success with an empty ini; any other open failure returns false,
    // with sections_ already cleared.
    if (!f) return errno == ENOENT;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    // On a read error nothing is parsed, so the ini stays empty rather than holding part of the
    // file.
    if (ok) Parse(text);
    return ok;
}

std::string TIniFile::Text() const {
    std::string out;
    for (const auto& s : sections_) {
        out += '[';
        out += s.name;
        out += "]\n";
        for (const auto& e : s.entries) {
            out += e.key;
            out += '=';
            out += e.value;
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

bool TIniFile::Save() const {
    if (path_.empty()) return false;
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = Text();
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            // write may take fewer bytes than asked; the loop carries on from done, and an
            // interrupted call is retried.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += size_t(w);
    }
    // The data is synced before the rename, and on any failure the temporary file is removed, so
    // the target keeps its old content.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The first matching section and the first matching key within it answer.
std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    if (const TSection* s = FindSection(section))
        for (const auto& e : s->entries)
            if (SameName(e.key, key)) return e.value;
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto v = Find(section, key);
    return v ? *v : std::string(fallback);
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long fallback) const {
    auto v = Find(section, key);
    if (!v) return fallback;
    std::string_view t = Trim(*v);
    long long r = 0;
    // The whole trimmed value must parse as a decimal number, so " 42 " gives 42, while "12px",
    // "+5" or an out-of-range value give the fallback.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), r);
    return ec == std::errc() && end == t.data() + t.size() ? r : fallback;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    auto v = Find(section, key);
    if (!v) return fallback;
    std::string_view t = Trim(*v);
    // Only "1", "true", "0" and "false" are accepted, in any casing; anything else, such as "yes",
    // gives the fallback.
    if (SameName(t, "1") || SameName(t, "true")) return true;
    if (SameName(t, "0") || SameName(t, "false")) return false;
    return fallback;
}

// A missing section is added at the end; an existing key keeps its place and only its value
// changes.
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection* s = FindSection(section);
    if (!s) {
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (SameName(e.key, key)) {
            e.value = std::string(value);
            return;
        }
    s->entries.push_back({std::string(key), std::string(value)});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Stored as "1" or "0", which ReadBool reads back.
    WriteString(section, key, value ? "1" : "0");
}

// Parse and WriteString keep one entry per key name in a section, so removing the first match
// removes the key.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (TSection* s = FindSection(section))
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
            if (SameName(it->key, key)) {
                s->entries.erase(it);
                return;
            }
}

void TIniFile::EraseSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (SameName(it->name, section)) {
            sections_.erase(it);
            return;
        }
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> r;
    for (const auto& s : sections_) r.push_back(s.name);
    return r;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
    std::vector<std::string> r;
    if (const TSection* s = FindSection(section))
        for (const auto& e : s->entries) r.push_back(e.key);
    return r;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to "/tmp".
    return home && *home ? home : "/tmp";
}

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the base is HomeFolder()
    // plus "/.config".
    std::string base = xdg && *xdg == '/' ? xdg : HomeFolder() + "/.config";
    return base + "/lumarind";
}
