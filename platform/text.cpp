/*
 * Looks a key up in the installed table, then in the built-in English list. The found flag
 * separates a table's empty text from a miss, so only a miss falls through.
 */
#include "platform/text.h"

namespace {
TTextTable g_table = nullptr;

struct TBuiltIn {
    std::string_view key, text;
};
constexpr TBuiltIn kBuiltIn[] = {
    {"restrNotFoundFile", "File not found."},
    {"restrFile", "This file "},
    {"restrOverWrite", " already exists. Do you want to update?"},
    {"restrCannotSave", "The file could not be saved:"},
    {"restrCannotLoad", "The file could not be read:"},
    {"restrLMXreadNow", "Reading"},
    {"restrMap", " maps"},
    {"restrVertex", " vertices"},
    {"restrEdge", " edges"},
    {"restrPolygon", " polygons"},
    {"restrFinish", " done"},
};
} // namespace

TTextTable SetTextTable(TTextTable table) {
    TTextTable previous = g_table;
    g_table = table;
    return previous;
}

std::string GetText(std::string_view key) {
    if (g_table) {
        bool found = false;
        std::string t = g_table(key, &found);
        if (found) return t;
    }
    // A plain linear search over the short built-in list.
    for (const auto& b : kBuiltIn)
        if (b.key == key) return std::string(b.text);
    return {};
}
