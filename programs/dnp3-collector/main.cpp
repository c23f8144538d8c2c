#include "master_config.hpp"

namespace {

constexpr quorinDNP3::Program kProgram{
    .name = "dnp3-collector",
    .listens = false,
    .links_key = "links",
    .other_links_key = "transport_layers",
    .stations_key = "masters",
    .link_failure_lead = "Failed to load transport layer: ",
    .run_failure_lead = "Runtime error: ",
    .make_station = quorinDNP3::MakeMaster,
};

}  // namespace

int main(int argc, char** argv) { return quorinDNP3::Main(kProgram, argc, argv); }
