// What the gateway tells about itself.
#include <boost/algorithm/string/trim.hpp>

#include "quorin/board/files.hpp"
#include "routes.hpp"

namespace webapi {
namespace {

constexpr const char* kSyncVersion = "tier1";

// When ReadFile yields nothing the result is "", so one absent value leaves its own member empty
// and the rest of the answer stands. Whitespace at both ends, such as a final newline, is cut.
std::string ReadBoardFile(const std::string& name) {
  return boost::trim_copy(quorin::board::ReadFile("/var/run/board/" + name).value_or(""));
}

}  // namespace

Response Version(const Dispacher&, const Request&) {
  return JsonResponse(Object({{"api_version", "2"}, {"api_patch", "1"}, {"sync_version", kSyncVersion}}));
}

Response SyncVersion(const Dispacher&, const Request&) {
  return JsonResponse(Object({{"sync_version", kSyncVersion}}));
}

Response Syslog(const Dispacher&, const Request&) {
  std::string log;
  if (RunCommand("logread", &log) != 0) return ErrorResponse("Failed to read syslog", 500);
  return JsonResponse(Object({{"syslog", log}}));
}

Response SystemInfo(const Dispacher&, const Request&) {
  std::string version;
  // The exit status is not looked at: if nothing is printed, sw-version is answered as "". Inside
  // the shell's double quotes a $ before a dot starts no variable, so jsonfilter gets the
  // expression as written.
  RunCommand(R"(ubus call system board | jsonfilter -e "$.release.version")", &version);
  return JsonResponse(Object({
      {"cn", ReadBoardFile("cn")},
      {"duid", ReadBoardFile("duid")},
      {"hw-info", ReadBoardFile("hw-info")},
      {"sw-version", boost::trim_copy(version)},
      {"modem-type", ReadBoardFile("modem-type")},
      {"imei", ReadBoardFile("modem-imei")},
      {"hostname", ReadBoardFile("hostname")},
      {"uuid", ReadBoardFile("uuid")},
      {"imsi", ReadBoardFile("gsm-imsi")},
      {"opn", ReadBoardFile("gsm-operator-num")},
  }));
}

// Member names do not always follow the file names: ureg is filled from gsm-current-rat-num and
// signal-lvl from gsm-signal-quality-num.
Response GsmInfo(const Dispacher&, const Request&) {
  return JsonResponse(Object({
      {"imei", ReadBoardFile("modem-imei")},
      {"hw-model", ReadBoardFile("modem-model")},
      {"modem-type", ReadBoardFile("modem-type")},
      {"imsi", ReadBoardFile("gsm-imsi")},
      {"ureg", ReadBoardFile("gsm-current-rat-num")},
      {"operator", ReadBoardFile("gsm-operator")},
      {"signal-lvl", ReadBoardFile("gsm-signal-quality-num")},
  }));
}

}  // namespace webapi
