#pragma once

#include <functional>
#include <string>
#include <system_error>

// Folders that a program writes and deletes in, on a board where other local accounts may plant links.
namespace quorin::board {

// Throws std::runtime_error naming the folder when another account could put a link into it or put something else in
// its place: when it is a link or no folder, or when it, or a folder above it, may be written by others without the
// sticky bit. Links above the folder are taken as the board's own (/var is one on some boards).
void CheckPrivateFolder(const std::string& path);

// Removes the regular files in the folder and in every folder below it whose names `pick` chooses. No link is
// followed, not even one that takes a folder's place while it is read. A folder that cannot be read is skipped.
void RemoveFilesBelow(const std::string& folder, const std::function<bool(const std::string& name)>& pick);

// Removes what is at the path, a folder with all that it holds, without following any link. No error for nothing.
std::error_code RemoveAll(const std::string& path);

// Flushes a file's content, or a folder's entries such as a name that a rename has just given, to the disk. A link is
// not followed.
std::error_code SyncToDisk(const std::string& path);

}  // namespace quorin::board
