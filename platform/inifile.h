#pragma once
// A small ini file: sections of key=value lines. Section and key names match without regard to
// case, the order of sections and keys is kept, and values are kept exactly as written. Saving
// writes a temporary file beside the target and renames it over, so a failed save never leaves a
// half-written settings file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    // Reads the file; a missing file gives an empty ini. False (and an empty ini) when unreadable.
    bool Load();
    // Writes the whole ini; false when the file cannot be written (the old file stays).
    bool Save() const;

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    long long ReadInteger(std::string_view section, std::string_view key, long long fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // The text as Save writes it (LF line ends).
    std::string Text() const;
    void Parse(std::string_view text);

private:
    struct TEntry {
        std::string key, value;
    };
    struct TSection {
        std::string name;
        std::vector<TEntry> entries;
    };
    TSection* FindSection(std::string_view name);
    const TSection* FindSection(std::string_view name) const;

    std::string path_;
    std::vector<TSection> sections_;
};

// Where the program keeps its settings: $XDG_CONFIG_HOME/lumarind (or ~/.config/lumarind).
std::string ConfigFolder();
// Where documents are saved by default: $XDG_DOCUMENTS_DIR-like fallback to the home folder.
std::string HomeFolder();
