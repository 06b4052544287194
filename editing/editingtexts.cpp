/*
 * Resolves notice and question texts by key in three tiers: the language files through GetText,
 * then the built-in English table below, then the key itself.
 */
#include "editing/editingtexts.h"

#include "platform/text.h"

namespace {
struct TText {
    std::string_view key, text;
};
constexpr TText kTexts[] = {
    {"restrDocChanged", "This document has been changed. Do you want to save the changes?"},
    {"restrDocReload", "Reload the document from its file? Changes since the last save will be lost."},
    {"resterNotSaftyEnd",
     "Lumarind did not end normally last time. Do you want to open the automatic backups it made?"},
    {"restrEmergency",
     "The system is running out of memory (more than 90% in use). Every changed document has been backed "
     "up. Do you want to end Lumarind now?"},
    {"restrNotFoundFile", "File not found."},
};
} // namespace

std::string EditingText(std::string_view key) {
    std::string t = GetText(key);
    if (!t.empty()) return t;
    for (const auto& e : kTexts)
        if (e.key == key) return std::string(e.text);
    // Unknown everywhere: the caller gets the key back, so "restrFoo" is shown as "restrFoo"
    // rather than nothing.
    return std::string(key);
}
