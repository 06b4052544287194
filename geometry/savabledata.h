#pragma once
// TSavableData: a named, ordered store of "key=value" entries holding an element's or a document's
// typed settings. The owner creates every entry with its default value (Define); afterwards a value
// can only be replaced. Values travel as TVariant and are kept as text, so writing them to a file is
// a plain copy and reading them back needs no knowledge of their types.
//
// Text forms: integers in decimal, floating values with up to 15 significant digits ("%.15g"
// style, always with "." as the decimal point), booleans as "True" / "False". Conversion never
// depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

using TVariant = std::variant<bool, int64_t, double, std::string>;

// The shortest text with up to 15 significant digits, like "%.15g" in the C locale:
// 0.1 -> "0.1", 60 -> "60", 1e-20 -> "1e-20", 1.0 / 3.0 -> "0.333333333333333".
std::string FormatFloat15(double value);

// The stored text form of a value.
std::string VariantToText(const TVariant& value);

class TSavableData {
public:
    explicit TSavableData(std::string name = {}) : name_(std::move(name)) {}

    // The block name used in files ("Attr", "Document").
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Creates an entry with its default value, appended at the end. The value's alternative becomes
    // the entry's type, which Get answers in. Defining a key again replaces its value and type and
    // keeps its position.
    void Define(std::string_view key, const TVariant& value);

    // Replaces the value of an existing entry; the entry keeps the type it was defined with.
    // Throws EDataError when the key is not defined.
    void Set(std::string_view key, const TVariant& value);
    // Replaces the value of an existing entry with text exactly as given (file reader).
    // Throws EDataError when the key is not defined.
    void SetRaw(std::string_view key, std::string_view text);

    bool Has(std::string_view key) const { return IndexOf(key) >= 0; }
    // Position of the entry, -1 when absent. Keys match exactly (case-sensitive).
    int IndexOf(std::string_view key) const;

    // The value converted to the entry's type. Entries that came from Assign without an earlier
    // definition are text. Throws EDataError for an unknown key or text that does not parse.
    TVariant Get(std::string_view key) const;
    // Typed reads of the stored text, whatever type the entry was defined with. GetBool accepts
    // "True"/"False" in any case and "1"/"0"; GetInt a decimal integer; GetFloat a decimal number
    // with optional exponent ("." decimal point). Surrounding blanks are ignored. Throws EDataError
    // for an unknown key or text that is not of the asked type.
    bool GetBool(std::string_view key) const;
    int64_t GetInt(std::string_view key) const;
    double GetFloat(std::string_view key) const;
    const std::string& GetText(std::string_view key) const;

    // Raw access in store order, for writers.
    int Count() const { return int(entries_.size()); }
    const std::string& Key(int i) const { return entries_.at(size_t(i)).key; }
    const std::string& Value(int i) const { return entries_.at(size_t(i)).text; }
    // Every entry as "key=value", in order.
    std::vector<std::string> Lines() const;

    // Replaces all entries with the given "key=value" lines (split at the first "="; a line without
    // one is a key with an empty value). Keys that were defined before keep their type; new keys
    // are text. Later duplicates of a key replace the earlier value.
    void Assign(const std::vector<std::string>& lines);
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        std::string key;
        std::string text;
        size_t type = 3; // index of the TVariant alternative the entry was defined with
    };

    const Entry& Find(std::string_view key) const;
    Entry& Find(std::string_view key);

    std::string name_;
    std::vector<Entry> entries_;
};
