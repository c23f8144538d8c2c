// Checks the two serial ports, the RS-232/RS-485 switch and the relay against the production fixture.
#include <fcntl.h>
#include <termios.h>

#include <array>
#include <cstring>
#include <iostream>
#include <thread>

#include "quorin/board/files.hpp"
#include "quorin/process/unique_fd.hpp"

namespace {

using namespace std::chrono_literals;
using quorin::UniqueFd;

// Which transfers got through.
struct Paths {
  // The first port hears its own bytes.
  bool loop = false;
  bool to_first = false;
  bool to_second = false;

  bool operator==(const Paths&) const = default;
};

struct Mode {
  bool relay;
  bool rs232;
  const char* label;
  Paths expected;
};

// The order is fixed: Judge picks modes by index, and the column heads of PrintTable are written
// out for this sequence. The expected paths stand as loop, to_first, to_second.
constexpr std::array<Mode, 4> kModes = {{
    {false, true, "Relay off, RS232 mode: ", {true, false, false}},
    {false, false, "Relay off, RS485 mode: ", {false, false, false}},
    {true, true, "Relay on, RS232 mode: ", {true, false, true}},
    {true, false, "Relay on, RS485 mode: ", {false, true, true}},
}};

using Results = std::array<Paths, kModes.size()>;

// Reads errno right after the call that set it. A failure is printed but does not stop the test.
bool Succeeded(int result, const char* complaint) {
  if (result != 0) std::cerr << "error " + std::to_string(errno) + complaint;
  return result == 0;
}

void Configure(int port) {
  termios line{};
  if (Succeeded(::tcgetattr(port, &line), " from tcgetattr")) {
    ::cfsetispeed(&line, B115200);
    ::cfsetospeed(&line, B115200);
    // Eight data bits, no parity, one stop bit and no hardware flow control. CLOCAL makes the port
    // ignore the modem lines.
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | CS8 | CREAD | CLOCAL;
    // The test bytes take any value, so nothing may be translated or swallowed: ICRNL would turn
    // 0D into 0A, and software flow control would act on 11 and 13.
    line.c_iflag &= ~(IGNBRK | ICRNL | IXON | IXOFF | IXANY);
    line.c_lflag = line.c_oflag = 0;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 5;
    Succeeded(::tcsetattr(port, TCSANOW, &line), " from tcsetattr");
  }
  // A read returns what has arrived, and waits at most 0.2 s for the first byte.
  if (Succeeded(::tcgetattr(port, &line), " from tggetattr")) {
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 2;
    Succeeded(::tcsetattr(port, TCSANOW, &line), " setting term attributes");
  }
}

UniqueFd OpenPort(const std::string& path) {
  UniqueFd port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_SYNC));
  if (!port) {
    // Kept at once, because building the message may itself change errno.
    const int error = errno;
    throw std::runtime_error("error " + std::to_string(error) + " opening " + path + ": " + std::strerror(error));
  }
  Configure(port.get());
  return port;
}

// Throws if a switch cannot be set, which ends the whole test with status 1.
void SetSwitches(bool relay, bool rs232) {
  for (const auto& [name, on] : {std::pair{"qimbox:relay", relay}, {"qimbox:rs232-en", rs232}}) {
    if (!quorin::board::WriteFile(std::string("/sys/class/leds/") + name + "/brightness", on ? "1" : "0")) {
      throw std::runtime_error(std::string("Failed to set led ") + name + "\n");
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Sends 256 bytes and tells whether exactly these came out at the other end. Both ends may be the
// same port, for the loop.
bool Transfer(const UniqueFd& from, const UniqueFd& to) {
  std::array<unsigned char, 256> sent{}, received{};
  // Without a seed the sequence is the same in every run, but it moves on from one transfer to the
  // next, so leftovers of an earlier one would not match.
  for (unsigned char& byte : sent) byte = static_cast<unsigned char>(std::rand());
  ::tcflush(from.get(), TCIOFLUSH);
  ::tcflush(to.get(), TCIOFLUSH);

  if (::write(from.get(), sent.data(), sent.size()) != std::ssize(sent)) return false;
  // 256 bytes of 10 bits at 115200 baud make the 22 ms. The margin matters because the read below
  // is done once, and fewer than 256 bytes count as no transfer.
  std::this_thread::sleep_for(33720us);  // the bytes take 22 ms on the line
  if (::read(to.get(), received.data(), received.size()) != std::ssize(received)) return false;
  if (received != sent) std::cout << "Corrupted data received!\n";
  return received == sent;
}

Results Measure() {
  const UniqueFd first = OpenPort("/dev/ttyPORT1");
  const UniqueFd second = OpenPort("/dev/ttyPORT2");
  Results results;
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    // The switches have to be set before the three transfers, whose results are stored under the
    // index of this mode.
    SetSwitches(kModes[i].relay, kModes[i].rs232);
    results[i].to_second = Transfer(first, second);
    results[i].to_first = Transfer(second, first);
    results[i].loop = Transfer(first, first);
  }
  return results;
}

void PrintTable(const Results& results) {
  std::cout << "\n       |RO 0|RO 0|RO 1|RO 1\n       |R232|R485|R232|R485\n-------+----+----+----+----\n";
  for (const auto& [label, path] :
       {std::pair{"P1 > P2", &Paths::to_second}, {"P1 < P2", &Paths::to_first}, {"P1 - P1", &Paths::loop}}) {
    std::cout << label;
    // The member pointer picks one path, so a row shows that path through the four modes as 0 or
    // 1.
    for (const Paths& result : results) std::cout << "|   " << result.*path;
    std::cout << "\n";
  }
}

bool Judge(const Results& results) {
  // The second mode lets nothing through in any case.
  if (results[0] == Paths() && results[2] == Paths() && results[3] == Paths()) {
    std::cout << "No feedback received, board is probably not connected\n";
    return false;
  }
  bool passed = true;
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    std::cout << kModes[i].label << (results[i] == kModes[i].expected ? "OK\n" : "FAIL\n");
    passed = passed && results[i] == kModes[i].expected;
  }
  // Modes 0 and 2 differ just in the relay, as do 1 and 3, so equal results mean that switching it
  // had no effect. Their expected paths differ, so passed is already false by then.
  if (results[0] == results[2] && results[1] == results[3]) std::cout << "Relay failure detected\n";
  if (!passed) PrintTable(results);
  return passed;
}

}  // namespace

int main() {
  try {
    const Results results = Measure();
    // Leaves both switches off after measuring. The ports are closed by now, as Measure owned
    // them.
    SetSwitches(false, false);
    return Judge(results) ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << error.what();
    return 1;
  }
}
