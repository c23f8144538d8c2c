#pragma once

#include <stdexcept>

#include "multipart_parser.hpp"

namespace webapi {

// What the parser makes of a body with the boundary "b" that arrives in blocks of `step` bytes.
inline std::string Transcript(std::string_view body, std::size_t step) {
  struct : MultipartParser::Sink {
    void BeginPart(const std::string& name, bool is_file) override {
      text += (is_file ? "<file " : "<text ") + name + ">";
    }
    void PartData(std::string_view data) override { text += data; }
    std::string text;
  } sink;
  try {
    MultipartParser parser("multipart/form-data; charset=x; Boundary=\"b\"", sink);
    for (std::size_t start = 0; start < body.size(); start += step) parser.Feed(body.substr(start, step));
    parser.Finish();
    return sink.text;
  } catch (const std::runtime_error&) {
    return "refused";
  }
}

}  // namespace webapi
