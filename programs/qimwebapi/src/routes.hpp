#pragma once

#include "api.hpp"

namespace webapi {

// device_routes.cpp
Response Devices(const Dispacher&, const Request&);
Response DeviceInfo(const Dispacher&, const Request& request);
Response DeviceTags(const Dispacher&, const Request& request);
Response DeviceTagValue(const Dispacher&, const Request& request);
Response Tags(const Dispacher&, const Request&);

// system_routes.cpp
Response Version(const Dispacher&, const Request&);
Response SyncVersion(const Dispacher&, const Request&);
Response Syslog(const Dispacher&, const Request&);
Response SystemInfo(const Dispacher&, const Request&);
Response GsmInfo(const Dispacher&, const Request&);

// upload_routes.cpp
Response Sync(const Dispacher&, const Request& request);
Response Sysupgrade(const Dispacher&, const Request& request);

// Runs a line through the shell, so nothing of a request may be part of it. Returns its exit status.
int RunCommand(const std::string& command_line, std::string* output = nullptr);

}  // namespace webapi
