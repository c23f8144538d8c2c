// iec10x-encode TYPE RECORD ...: prints each record as an IEC 104 frame and as an IEC 101 frame.
#include <iostream>

#include "quorin/iec10x/iec101_telegram.hpp"
#include "quorin/iec10x/iec104_telegram.hpp"

using namespace quorin;

namespace {

// Both kinds of telegram are filled by the same steps, so the two printed frames differ only by
// their protocol.
template <typename Telegram>
Telegram Carrying(const char* type, const char* record) {
  Telegram telegram;
  telegram.type = static_cast<quorin::iec10x::AsduType>(std::stoi(type));
  telegram.cause = quorin::iec10x::ACTIVATION_CON;
  // 513 is 2 * 256 + 1, so its two octets differ and their order can be seen in the frame.
  telegram.common_address = 513;
  quorin::iec10x::InformationObject& object = telegram.objects.emplace_back(telegram.MakeObject());
  object.time_synchronised = true;
  object.fromRedisRecord(RedisRecord::Parse(record));
  return telegram;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments go in pairs; a last TYPE without a RECORD is passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    auto serial = Carrying<iec101::Telegram>(argv[i], argv[i + 1]);
    // The serial telegram also needs a control field before it can be framed.
    serial.control = iec101::ResponseControlField::Make(iec101::FunctionResponse::USER_DATA);
    const auto apdu = Carrying<iec104::Telegram>(argv[i], argv[i + 1]);
    std::cout << "frames " << ToHex(apdu.MakeFrame()) << ' ' << ToHex(serial.MakeVariableFrame()) << '\n';
  }
}
