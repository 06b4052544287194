#pragma once
// Paths stored in files. Files from other systems may separate folders with "\" instead of "/" and
// may start with a drive ("C:"); these helpers accept both separators, write "/", and match names
// by the file system's rules (case-sensitive), falling back to a match that ignores case only when
// the exact name does not exist.

#include <optional>
#include <string>
#include <string_view>

// "\" turned into "/".
std::string NormalizeStoredPath(std::string_view stored);
// A stored path that starts with a separator (after any drive) is absolute.
bool IsAbsoluteStoredPath(std::string_view stored);
// Whether the stored path starts with a drive letter and ":" ("C:\maps\a.bmp").
bool HasDrive(std::string_view stored);

// The folder that holds the file ("/a/b" for "/a/b/c.lmx"; "" for a bare name).
std::string FolderOf(std::string_view path);

// The path relative to the folder when the path lies inside it (compared component by component,
// with case); nothing otherwise.
std::optional<std::string> PathInsideFolder(std::string_view path, std::string_view folder);

// The path relative to the folder, climbing with "../" once per folder level as needed. Both must
// be absolute; otherwise the (normalized) path is returned unchanged.
std::string MakeRelativePath(std::string_view path, std::string_view folder);

// A stored path taken relative to the folder of the referring file (absolute ones stay as they are),
// without looking at the disk. "." and ".." are resolved.
std::string JoinStoredPath(std::string_view referringFile, std::string_view stored);

// The existing file that a path names: the exact path, or else the one whose components match
// ignoring case. Nothing when there is none.
std::optional<std::string> FindExistingFile(std::string_view path);

// Finds the file that a stored path refers to. An absolute path is tried as it is first. Then the
// path without its drive and leading separators is tried relative to the folder of the referring
// file and, with searchParents, relative to each of that folder's parents in turn. The first
// existing file wins; nothing when none exists.
std::optional<std::string> ResolveStoredPath(std::string_view stored, std::string_view referringFile,
                                             bool searchParents);

// The path as documents are compared: absolute, "." and ".." resolved, links followed when the
// file exists.
std::string ComparablePath(const std::string& path);
