#pragma once

#include <list>
#include <map>
#include <string>

#include "multipart_parser.hpp"
#include "quorin/process/unique_fd.hpp"

namespace webapi {

using Texts = std::map<std::string, std::string>;

std::string ValueOr(const Texts& texts, const std::string& key, const std::string& fallback = "");

// A file in /tmp that only this request knows. It is removed with the object, unless it has been moved away.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();

  const std::string& path() const { return path_; }
  void Write(std::string_view data);

 private:
  std::string path_ = "/tmp/MPFD_Temp_XXXXXX";
  quorin::UniqueFd fd_;
};

class Request : private MultipartParser::Sink {
 public:
  explicit Request(const char* const* envp);

  // Fills `form` and `files` from a multipart or a URL-encoded body. Throws for one that is cut, too long or malformed.
  void ReadBody(int input);

  Texts environment;
  Texts form;
  Texts files;  // field name to the path of the upload; the client's file name is never used

 private:
  void BeginPart(const std::string& name, bool is_file) override;
  void PartData(std::string_view data) override;

  std::list<TemporaryFile> uploads_;
  std::string* text_ = nullptr;  // the field being read, unless that is the last upload
};

Texts ParseUrlEncoded(std::string body);

}  // namespace webapi
