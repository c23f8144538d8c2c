#include "cloud_uplink.hpp"

namespace {

using namespace quorin::daemon;

const Description kProgram{
    .name = "cloud-uplink",
    .version = "1.1.1",
    .log_prefix = cloud_uplink::kPrefix,
    .caption = "Usage: cloud-uplink [OPTIONS]",
    .config_help = "configuration file location",
    .config_listed_first = true,
    .missing_config = MissingConfig::kLeaveToProgram,
    .log_switches = {{"upload,p", "Show HTTP/FTP messages", {"UPLOAD"}}, {"redis,r", "Show Redis output", {"REDIS"}}},
    .ready_file = ReadyFile::kKept,
    .ini_keys = {{"tag_buffer_size", 100}},
    .ini_before_help = true,
    .greeting = {Greeting::kVersion},
    .verbose_prefixes = {cloud_uplink::kPrefix},
    .log_lines = {.exit_after_signal = {quorin::log::kNotice, "Exit"}, .exit = {}},
    .exit_codes = {.start_failed = 1, .loop_failed = 1, .on_signal = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return Main(kProgram, argc, argv,
              [](auto& io, const auto& config) { return std::make_unique<cloud_uplink::CloudUplink>(io, config); });
}
