#pragma once

#include <map>
#include <optional>
#include <variant>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

// Method calls between the programs of one board. There is no broker: the one server listens on a unix socket.
namespace quorin::bus {

inline constexpr const char* kDefaultSocket = "/var/run/clockmuxd.sock";

// A flat set of named fields.
class Message {
 public:
  using Value = std::variant<std::int32_t, std::string, Bytes>;

  Message& Add(const std::string& name, Value value);

  // Nothing if the field is missing or of another type.
  template <typename Type>
  std::optional<Type> Get(const std::string& name) const {
    const auto field = fields_.find(name);
    const Type* value = field == fields_.end() ? nullptr : std::get_if<Type>(&field->second);
    return value ? std::optional(*value) : std::nullopt;
  }

  // Takes the rest of the input. Throws DecodeError.
  static Message Read(ByteReader& in);
  void Write(ByteWriter& out) const;

  bool operator==(const Message&) const = default;

 private:
  std::map<std::string, Value> fields_;
};

enum class Status : std::uint8_t {
  kOk = 0,
  kInvalidArgument = 2,
  kMethodNotFound = 3,
  kNotFound = 4,
  kNoData = 5,  // an argument is missing or of the wrong type
  kTimeout = 7,
  kConnectionFailed = 10,
};

// A call can succeed without a reply.
struct Outcome {
  Status status = Status::kOk;
  std::optional<Message> reply;
};

}  // namespace quorin::bus
