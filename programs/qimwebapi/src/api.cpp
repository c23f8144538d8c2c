#include "api.hpp"

#include <iostream>

#include "quorin/process/process.hpp"
#include "quorin/uci.hpp"
#include "routes.hpp"

namespace webapi {
namespace {

Response Actions(const Dispacher& dispacher, const Request&) {
  Tree answer;
  Tree& paths = answer.put_child("actions", {});
  for (const auto& route : dispacher.api().routes()) Append(paths, Tree(route.first));
  return JsonResponse(answer);
}

constexpr struct {
  const char* option;
  const char* path;
  Route route;
} kRoutes[] = {
    {"enableVersion", "/version", Version},
    {"enableActions", "/actions", Actions},
    {"enableSyncVersion", "/syncVersion", SyncVersion},
    {"enableSync", "/sync", Sync},
    {"enableSyslog", "/syslog", Syslog},
    {"enableSystemInfo", "/systemInfo", SystemInfo},
    {"enableGsmInfo", "/gsmInfo", GsmInfo},
    {"enableDevices", "/devices", Devices},
    {"enableDeviceInfo", "/device/info", DeviceInfo},
    {"enableDeviceTags", "/device/tags", DeviceTags},
    {"enableDeviceTagValue", "/device/tag/value", DeviceTagValue},
    {"enableTags", "/tags", Tags},
    {"enableSysupgrade", "/sysupgrade", Sysupgrade},
};

std::map<std::string, bool> LoadRouteSwitches() {
  quorin::Uci uci;
  uci.load("/etc/config/api");
  std::map<std::string, bool> switches;
  for (const quorin::Uci::Section& section : uci.getSections("api")) {
    for (const auto& [option, value] : section.options) switches[option] = value == "1";
  }
  return switches;
}

void Send(const Response& response, const char* more_headers) {
  std::cout << "Status: " + response.StatusText() + "\r\nContent-type: " + Response::ContentType() + "\r\n" +
                   more_headers + "\r\n" + response.Body()
            << std::flush;
}

}  // namespace

API::API() {
  std::map<std::string, bool> switches = LoadRouteSwitches();
  for (const auto& row : kRoutes) {
    if (switches[row.option]) routes_[row.path] = row.route;
  }
}

void Dispacher::Dispatch(const Request& request) const {
  const auto route = api_.routes().find(ValueOr(request.environment, "PATH_INFO"));
  if (route == api_.routes().end()) return SendError("Invalid action", 404);
  Send(route->second(*this, request), "Access-Control-Allow-Origin: *\r\n");
}

void Dispacher::SendError(const std::string& message, int status) { Send(ErrorResponse(message, status), ""); }

int RunCommand(const std::string& command_line, std::string* output) {
  std::cerr << command_line << std::endl;
  const quorin::process::Result result = quorin::process::Run({"/bin/sh", "-c", command_line});
  if (output != nullptr) *output += result.output;
  return result.status;
}

}  // namespace webapi
