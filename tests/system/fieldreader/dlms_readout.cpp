#include <iostream>

#include "meters/dlms/communication.hpp"

// dlms-readout PORT wrapper|hdlc LN|SN FILE: reads a whole meter on this machine and prints its registers.
int main(int argc, char** argv) {
  using namespace quorin::dlms;
  // The at() calls below throw when an argument is missing.
  const std::vector<std::string> words(argv, argv + argc);
  Client client({.logical_names = words.at(3) == "LN",
                 .interface = words.at(2) == "wrapper" ? Interface::kWrapper : Interface::kHdlc});
  Reply view;
  CGXCommunication meter(client, 5000, nullptr, view, "METER");
  int result = meter.Connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(words.at(1))));
  if (result == kOk) result = meter.ReadAll(words.at(4).c_str());
  // Runs after a failure too, so whatever the list holds by then is still printed.
  for (const Object& object : client.objects) {
    if (object.ScalerAttribute() == 0) continue;
    std::cout << ToText(object.name) << " " << object.Text(2) << " " << object.ScalerFactor() << "\n";
  }
  std::cout << ErrorText(result) << "\n";
  return result == kOk ? 0 : 1;
}
