// "serve PORT" is the least Modbus TCP server that libmodbus allows. "read PORT" prints how many reads of 100 holding
// registers a second the server on that port answers.
#include <modbus.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

constexpr int kRegisters = 100;
constexpr int kReads = 10000;

int Serve(modbus_t* context) {
  modbus_mapping_t* const map = modbus_mapping_new(0, 0, kRegisters, 0);
  int listener = modbus_tcp_listen(context, 1);
  std::cout << "listening" << std::endl;
  while (modbus_tcp_accept(context, &listener) >= 0) {
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (int size; (size = modbus_receive(context, request)) > 0;) modbus_reply(context, request, size, map);
    modbus_close(context);
  }
  return 1;
}

int Read(modbus_t* context) {
  modbus_set_slave(context, 1);
  modbus_set_response_timeout(context, 10, 0);
  if (modbus_connect(context) != 0) return 1;
  std::uint16_t registers[kRegisters];
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReads; ++i) {
    if (modbus_read_registers(context, 0, kRegisters, registers) != kRegisters) return 1;
  }
  std::cout << kReads / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  modbus_t* const context = modbus_new_tcp("127.0.0.1", std::stoi(argv[2]));
  return std::string(argv[1]) == "serve" ? Serve(context) : Read(context);
}
