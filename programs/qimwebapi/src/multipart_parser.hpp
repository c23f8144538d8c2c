#pragma once

#include <string>
#include <string_view>

namespace webapi {

// Takes a multipart/form-data body apart as it arrives, holding no more of it than one block and one boundary. Faults
// throw std::runtime_error.
class MultipartParser {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void BeginPart(const std::string& name, bool is_file) = 0;
    virtual void PartData(std::string_view data) = 0;
  };

  MultipartParser(const std::string& content_type, Sink& sink);

  void Feed(std::string_view data);

  // At the end of the input: throws unless the last part was ended by a boundary, or there was no byte at all.
  void Finish() const;

 private:
  enum class Stage { kPreamble, kHeaders, kData, kEpilogue };

  // Both return false when they need more input.
  bool ReadToDelimiter();
  bool ReadHeaders();

  void Consume(std::size_t count);

  Sink& sink_;
  std::string delimiter_;
  std::string buffer_ = "\r\n";  // so that a boundary at the very start looks like any other
  std::size_t position_ = 0;
  Stage stage_ = Stage::kPreamble;
  bool fed_ = false;
};

}  // namespace webapi
