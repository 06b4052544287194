#pragma once
// The program's folders under the user's base folders. Each XDG variable counts only when it holds
// an absolute path; otherwise the usual fallback under the home folder is taken. The settings
// folder itself is ConfigFolder() in platform/inifile.h.

#include <string>
#include <vector>

// $XDG_STATE_HOME/lumarind, or ~/.local/state/lumarind: the trace log.
std::string StateFolder();
// $XDG_DATA_HOME/lumarind, or ~/.local/share/lumarind: the user's own resources.
std::string DataHomeFolder();

// Creates the folder and its missing parents (new ones readable by the user only); true when it
// exists afterwards.
bool EnsureFolder(const std::string& path);

// The first of the candidate folders that exists (empty candidates are skipped); "" when none does.
std::string FirstExistingFolder(const std::vector<std::string>& candidates);
