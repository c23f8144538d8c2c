#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "quorin/json.hpp"

// The JSON configuration files. Most have an older and a newer spelling of their keys.
namespace quorin::daemon {

using Json = quorin::Json;

// Both throw quorin::JsonParseError, whose text names the line.
using quorin::ParseJson;
using quorin::ReadJsonFile;

// The first of the keys that the node has. With none of them it is the last, so that reading it names the fault.
std::string FirstKey(const Json& node, std::initializer_list<const char*> keys);

// The member under the key, to loop over; an empty node when there is none.
const Json& ChildOrEmpty(const Json& node, const std::string& key);

// For the programs that serve one device: the last of "devices", or the root itself when none is listed.
const Json& LastDeviceOrRoot(const Json& root);

// The texts of an array, or the one text of a plain value.
std::vector<std::string> Texts(const Json& node);

}  // namespace quorin::daemon
