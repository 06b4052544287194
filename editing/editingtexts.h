#pragma once
// Texts of the questions and notices the document layer shows, by their string keys. The language
// files answer first (GetText); these English texts stand in until they do.

#include <string>
#include <string_view>

std::string EditingText(std::string_view key);
