#pragma once
// User-visible texts by key. The language files install their table; until then the built-in
// English texts of the keys the headless layers use are answered, and an unknown key gives "".

#include <string>
#include <string_view>

using TTextTable = std::string (*)(std::string_view key, bool* found);

std::string GetText(std::string_view key);
// Installs a lookup tried before the built-in texts; returns the previous one.
TTextTable SetTextTable(TTextTable table);
