#pragma once

#include <string>

#include "quorin/bytes/bytes.hpp"

namespace quorin::dlms {

// Result codes. 1 to 250 are the meter's own data-access results.
inline constexpr int kRejected = -2;
inline constexpr int kIncomplete = -1;
inline constexpr int kOk = 0;
inline constexpr int kOtherReason = 250;
inline constexpr int kSendFailed = 252;
inline constexpr int kReceiveFailed = 253;
inline constexpr int kInvalidParameter = 258;
inline constexpr int kInvalidResponse = 260;
inline constexpr int kDisconnectedMode = 261;
inline constexpr int kWrongBlockNumber = 262;
inline constexpr int kAssociationRejected = 273;
inline constexpr int kContextNotSupported = 276;
inline constexpr int kMechanismNotRecognised = 277;
inline constexpr int kAuthenticationRequired = 278;
inline constexpr int kAuthenticationFailure = 279;
inline constexpr int kExceptionResponse = 281;
inline constexpr int kConfirmedServiceError = 282;
inline constexpr int kSystemError = 0x20000000;  // the other bits are an errno

std::string ErrorText(int code);

class Error : public std::runtime_error {
 public:
  explicit Error(int code) : std::runtime_error(ErrorText(code)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Runs a step that gives a result code, and turns what the stack throws into one.
template <typename Step>
int CodeOf(Step step) {
  try {
    return step();
  } catch (const Error& error) {
    return error.code();
  } catch (const DecodeError&) {
    return kInvalidResponse;
  }
}

}  // namespace quorin::dlms
