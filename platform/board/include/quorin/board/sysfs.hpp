#pragma once

#include <initializer_list>
#include <optional>
#include <string>

// LEDs, GPIO lines and network interfaces under /sys/class. Every call opens its file anew, and throws
// std::runtime_error when the file cannot be read or written.
namespace quorin::board {

class SysLed {
 public:
  explicit SysLed(const std::string& name) : path_("/sys/class/leds/" + name + "/brightness") {}

  // From 0.0 (off) to 1.0.
  double Brightness() const;
  void Brightness(double fraction) const;

 private:
  std::string path_;
};

class SysGpio {
 public:
  enum edge_t : int { NONE, RISING, FALLING, BOTH };

  explicit SysGpio(int number) : number_(number) {}

  // Does nothing when the line is exported already.
  void Export() const;
  void UnExport() const;

  bool Value() const;
  void Value(bool level) const;

  // True is an output.
  bool Direction() const;
  void Direction(bool output) const;

  edge_t Edge() const;
  void Edge(edge_t edge) const;

  std::string BasePath() const { return "/sys/class/gpio/gpio" + std::to_string(number_); }
  std::string ValuePath() const { return BasePath() + "/value"; }

 private:
  int number_;
};

// The first of these network interfaces that the board has.
std::optional<std::string> FindInterface(std::initializer_list<const char*> names);

// That of the cellular modem, whose name differs between boards.
inline std::optional<std::string> FindCellularInterface() { return FindInterface({"wwan-gsm", "wwan0"}); }

}  // namespace quorin::board
