#pragma once

#include <list>
#include <string>
#include <vector>

#include "settings.hpp"

namespace cloud_uplink {

// The start of every archive's name.
inline constexpr const char* archive_prefix = "tag-log-";

// Makes the folders with their parents; throws std::runtime_error when one cannot be made, or is one that others
// could change under us.
void PrepareFolders(const std::vector<std::string>& folders);

// The names in the folder in byte order, which for archives is the order in which they were made. Logs a failure.
std::vector<std::string> FileList(const std::string& folder);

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
  // Each changes `path` to the file that is left to deal with.
  bool Advance(std::string& path) const;
  bool Compress(std::string& path, CompressionMode mode) const;

  bool Move(const std::string& path) const;
  bool UsesOneFolder() const;

  const Settings& settings_;
  std::list<std::string> stuck_;
};

}  // namespace cloud_uplink
