/*
 * Translates parity and flow control between text and numeric codes, a code being the word's index
 * in its table. The setters go through CodeOf, which throws on an unknown word, and the getters
 * through NameOf, which does not throw for an unknown code.
 */
#include "quorin/io/serial_config.hpp"

#include <array>
#include <boost/algorithm/string/case_conv.hpp>
#include <stdexcept>

namespace quorin::io {
namespace {

struct Word {
  std::string name;
  std::string abbreviation;
};
using Words = std::array<Word, 3>;

// The order matters: moving a word changes its code, which is 2 for "even".
const Words kParities = {{{"none", "N"}, {"odd", "O"}, {"even", "E"}}};
const Words kFlowControls = {{{"none", "NO"}, {"software", "SW"}, {"hardware", "HW"}}};

std::uint8_t CodeOf(const Words& words, std::string text, const std::string& what) {
  boost::to_upper(text);
  for (std::size_t code = 0; code < words.size(); ++code) {
    // Abbreviations are compared as they stand, so the tables must hold them in upper case: "hw"
    // becomes "HW" and gives 2.
    if (text == boost::to_upper_copy(words[code].name) || text == words[code].abbreviation) {
      return static_cast<std::uint8_t>(code);
    }
  }
  throw std::runtime_error("Could not parse " + what + " string: " + text);
}

std::string NameOf(const Words& words, std::uint8_t code) { return code < words.size() ? words[code].name : "unknown"; }

}  // namespace

void SerialConfig::SetParity(std::string text) { parity = CodeOf(kParities, std::move(text), "parity"); }

void SerialConfig::SetFlowControl(std::string text) {
  flow_control = CodeOf(kFlowControls, std::move(text), "flow control");
}

std::string SerialConfig::ParityStr() const { return NameOf(kParities, parity); }
std::string SerialConfig::FlowControlStr() const { return NameOf(kFlowControls, flow_control); }

}  // namespace quorin::io
