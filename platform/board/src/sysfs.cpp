#include "quorin/board/sysfs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "quorin/board/files.hpp"

namespace quorin::board {
namespace {

constexpr double kFullBrightness = 255;
constexpr std::string_view kEdgeWords[] = {"none", "rising", "falling", "both"};

std::string ReadWord(const std::string& path, const char* failure) {
  const std::optional<std::string> content = ReadFile(path);
  if (!content) throw std::runtime_error(failure);
  std::string word;
  std::istringstream(*content) >> word;
  return word;
}

void Write(const std::string& path, std::string_view content, const char* failure) {
  if (!WriteFile(path, content)) throw std::runtime_error(failure);
}

}  // namespace

double SysLed::Brightness() const {
  return LeadingNumber(ReadWord(path_, "Could not read LED value")) / kFullBrightness;
}

void SysLed::Brightness(double fraction) const {
  const auto level = fraction > 0 ? static_cast<unsigned>(std::min(fraction * kFullBrightness, 0x1p32 - 1)) : 0;
  Write(path_, std::to_string(level & 0xFF), "Could not set LED value");
}

void SysGpio::Export() const {
  // Whether the line is there, not whether we may read it.
  struct stat status {};
  if (::stat(ValuePath().c_str(), &status) == 0) return;
  Write("/sys/class/gpio/export", std::to_string(number_), "Could not export GPIO ");
}

void SysGpio::UnExport() const {
  Write("/sys/class/gpio/unexport", std::to_string(number_), "Could not unexport GPIO ");
}

bool SysGpio::Value() const { return ReadWord(ValuePath(), "Could not read GPIO value") == "1"; }

void SysGpio::Value(bool level) const { Write(ValuePath(), level ? "1" : "0", "Could not set GPIO value"); }

bool SysGpio::Direction() const {
  return ReadWord(BasePath() + "/direction", "Could not read GPIO direction") == "out";
}

void SysGpio::Direction(bool output) const {
  Write(BasePath() + "/direction", output ? "out" : "in", "Could not set GPIO direction");
}

SysGpio::edge_t SysGpio::Edge() const {
  const std::string word = ReadWord(BasePath() + "/edge", "Could not read GPIO edge");
  for (const edge_t edge : {RISING, FALLING, BOTH}) {
    if (word == kEdgeWords[edge]) return edge;
  }
  return NONE;
}

void SysGpio::Edge(edge_t edge) const {
  Write(BasePath() + "/edge", edge >= NONE && edge <= BOTH ? kEdgeWords[edge] : "", "Could not set GPIO edge");
}

std::optional<std::string> FindInterface(std::initializer_list<const char*> names) {
  for (const std::string name : names) {
    if (DoesFileExist("/sys/class/net/" + name)) return name;
  }
  return std::nullopt;
}

}  // namespace quorin::board
