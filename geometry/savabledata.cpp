/*
 * Stores named settings as key/text pairs in insertion order, each tagged with the variant index
 * of the type it was defined with. Values are held as text and parsed on every read, so Lines and
 * Assign can round-trip them as key=text lines. Define creates or retypes an entry, while Set,
 * SetRaw and the getters require the key to exist and throw EDataError otherwise. Assign rebuilds
 * the list from lines and reuses the old entries' types.
 */
#include "geometry/savabledata.h"

#include <charconv>
#include <system_error>

#include "geometry/errors.h"

namespace {

// Only spaces and tabs count as blanks.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only; every other byte must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

[[noreturn]] void ThrowUndefined(std::string_view key) {
    throw EDataError("未定義の変数" + std::string(key) + "にアクセスしました!");
}

[[noreturn]] void ThrowBadValue(std::string_view key, std::string_view text, const char* what) {
    throw EDataError("The value \"" + std::string(text) + "\" of \"" + std::string(key) + "\" is not " +
                     what);
}

bool ParseBool(std::string_view key, std::string_view text) {
    std::string_view t = TrimBlanks(text);
    // Accepts True or False in any letter case, or 1 and 0, with optional blanks around them.
    if (EqualsIgnoringCase(t, "True") || t == "1") return true;
    if (EqualsIgnoringCase(t, "False") || t == "0") return false;
    ThrowBadValue(key, text, "a boolean");
}

int64_t ParseInt(std::string_view key, std::string_view text) {
    std::string_view t = TrimBlanks(text);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed text must parse: "12" passes, while "12x" and an empty value throw.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) ThrowBadValue(key, text, "an integer");
    return v;
}

double ParseFloat(std::string_view key, std::string_view text) {
    std::string_view t = TrimBlanks(text);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) ThrowBadValue(key, text, "a number");
    return v;
}

} // namespace

std::string FormatFloat15(double value) {
    // The longest result, like "-1.23456789012346e-308", has 22 characters.
    char buf[32];
    // Gives fifteen significant digits in %g style; for example, 0.1 gives 0.1 and 1e20 gives
    // 1e+20.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::string VariantToText(const TVariant& value) {
    // The indices follow the variant order bool, int64_t, double, string, and Get reads them back
    // in the same order.
    switch (value.index()) {
    case 0:
        return std::get<bool>(value) ? "True" : "False";
    case 1: {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(value));
        (void)ec; // 24 bytes always hold an int64_t
        return std::string(buf, end);
    }
    case 2:
        return FormatFloat15(std::get<double>(value));
    default:
        return std::get<std::string>(value);
    }
}

int TSavableData::IndexOf(std::string_view key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key) return int(i);
    return -1;
}

const TSavableData::Entry& TSavableData::Find(std::string_view key) const {
    int i = IndexOf(key);
    if (i < 0) ThrowUndefined(key);
    return entries_[size_t(i)];
}

TSavableData::Entry& TSavableData::Find(std::string_view key) {
    int i = IndexOf(key);
    if (i < 0) ThrowUndefined(key);
    return entries_[size_t(i)];
}

void TSavableData::Define(std::string_view key, const TVariant& value) {
    int i = IndexOf(key);
    if (i < 0) {
        entries_.push_back(Entry{std::string(key), VariantToText(value), value.index()});
    } else {
        entries_[size_t(i)].text = VariantToText(value);
        entries_[size_t(i)].type = value.index();
    }
}

void TSavableData::Set(std::string_view key, const TVariant& value) {
    // The stored type stays as defined, so Get later parses this text with it; for example, after
    // Define(k, int64_t(1)), Set(k, 2.5) makes Get throw.
    Find(key).text = VariantToText(value);
}

void TSavableData::SetRaw(std::string_view key, std::string_view text) {
    // The text is stored unchecked, so a bad value surfaces only at the next typed read.
    Find(key).text = std::string(text);
}

TVariant TSavableData::Get(std::string_view key) const {
    const Entry& e = Find(key);
    switch (e.type) {
    case 0:
        return ParseBool(key, e.text);
    case 1:
        return ParseInt(key, e.text);
    case 2:
        return ParseFloat(key, e.text);
    default:
        return e.text;
    }
}

bool TSavableData::GetBool(std::string_view key) const {
    // Parses as the requested type, whatever the stored type is.
    return ParseBool(key, Find(key).text);
}

int64_t TSavableData::GetInt(std::string_view key) const {
    return ParseInt(key, Find(key).text);
}

double TSavableData::GetFloat(std::string_view key) const {
    return ParseFloat(key, Find(key).text);
}

const std::string& TSavableData::GetText(std::string_view key) const {
    return Find(key).text;
}

std::vector<std::string> TSavableData::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const Entry& e : entries_) lines.push_back(e.key + "=" + e.text);
    return lines;
}

void TSavableData::Assign(const std::vector<std::string>& lines) {
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        // A line without '=' becomes a key with empty text.
        std::string_view key = std::string_view(line).substr(0, eq);
        std::string_view text =
            eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
        // Only the entries rebuilt so far are searched, so a key repeated in the lines keeps its
        // first position and its last text.
        int i = IndexOf(key);
        if (i >= 0) {
            entries_[size_t(i)].text = std::string(text);
            continue;
        }
        // Keys not found among the previous entries default to text (index 3); when several old
        // entries share a key, the last one's type wins.
        size_t type = 3;
        for (const Entry& e : old)
            if (e.key == key) type = e.type;
        entries_.push_back(Entry{std::string(key), std::string(text), type});
    }
}
