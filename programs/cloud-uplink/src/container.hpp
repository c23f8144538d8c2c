#pragma once

#include <list>
#include <string>
#include <vector>

#include "settings.hpp"

namespace cloud_uplink {

// The start of every archive's name.
inline constexpr const char* archive_prefix = "tag-log-";

// Folders below the tag folder: archives on their way in, which get their names only once they are on the disk, and
// archives that cannot be sent, such as those that a power cut has left empty.
inline constexpr const char* kIncoming = ".incoming";
inline constexpr const char* kAside = "aside";

// Makes the folders with their parents; throws std::runtime_error when one cannot be made, or is one that others
// could change under us.
void PrepareFolders(const std::vector<std::string>& folders);

// The names in the folder in byte order, which for archives is the order in which they were made. Logs a failure.
std::vector<std::string> FileList(const std::string& folder);

// Moves a file into the folder of archives kept aside, below the tag folder, and gives its new path. Throws
// std::system_error or std::runtime_error when it cannot.
std::string KeepAside(const std::string& tag_folder, const std::string& path);

// Takes finished archives from the runtime folder, through compression, into the tag folder. One that gets stuck on
// the way is tried again at the next run.
class Container {
 public:
  explicit Container(const Settings& settings);

  // Takes on what an earlier run of the program left stuck. Only for a runtime folder that no other device uses.
  void AdoptLeftovers();

  void HandOver(std::string path);
  void RetryStuck();

 private:
  // What a stop or a power cut left on its way in: sent on, kept aside, or dropped for its original.
  void RecoverIncoming();

  // Each changes `path` to the file that is left to deal with.
  bool Advance(std::string& path) const;
  bool Compress(std::string& path, CompressionMode mode) const;
  bool Move(std::string& path) const;

  // Gives a moved archive its name in the tag folder, once it is on the disk, and makes the name last.
  bool Publish(const std::string& path) const;
  bool IsIncoming(const std::string& path) const;
  bool UsesOneFolder() const;

  const Settings& settings_;
  const std::string incoming_;
  std::list<std::string> stuck_;
};

}  // namespace cloud_uplink
