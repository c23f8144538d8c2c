#include "slave_config.hpp"

namespace {

constexpr quorinDNP3::Program kProgram{
    .name = "dnp3-publisher",
    .listens = true,
    .links_key = "transport_layers",
    .other_links_key = "links",
    .stations_key = "slaves",
    .link_failure_lead = "",
    .run_failure_lead = "",
    .make_station = quorinDNP3::MakeOutstation,
};

}  // namespace

int main(int argc, char** argv) { return quorinDNP3::Main(kProgram, argc, argv); }
