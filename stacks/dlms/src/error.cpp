/*
 * Turns a result code into a sentence for the user. Connection errors are recognised by a flag
 * bit, the others are looked up in one table that holds both plain numbers and named codes, and a
 * code found in neither place is reported by its number.
 */
#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

// The search goes from the top and stops at the first match, so a code entered twice would show
// only its first text.
constexpr std::pair<int, const char*> kTexts[] = {
    {kRejected, "The meter rejected the frame."},
    {kIncomplete, "No complete reply."},
    {kOk, "OK"},
    {1, "Hardware fault."},
    {2, "Temporary failure."},
    {3, "Read or write denied."},
    {4, "Undefined object."},
    {9, "Inconsistent object class."},
    {11, "Unavailable object."},
    {12, "Unmatched type."},
    {13, "Scope of access violated."},
    {14, "Data block unavailable."},
    {15, "Long get aborted."},
    {16, "No long get in progress."},
    {17, "Long set aborted."},
    {18, "No long set in progress."},
    {19, "Data block number invalid."},
    {kOtherReason, "Other reason."},
    {kSendFailed, "Data send failed."},
    {kReceiveFailed, "Data receive failed."},
    {kInvalidParameter, "Invalid parameter."},
    {kInvalidResponse, "Invalid response."},
    {kDisconnectedMode, "The meter is in disconnected mode."},
    {kWrongBlockNumber, "Wrong block number."},
    {kAssociationRejected, "Association rejected."},
    {kContextNotSupported, "Application context name not supported."},
    {kMechanismNotRecognised, "Authentication mechanism not recognised."},
    {kAuthenticationRequired, "Authentication required."},
    {kAuthenticationFailure, "Authentication failure."},
    {kExceptionResponse, "Exception response."},
    {kConfirmedServiceError, "Confirmed service error."},
};

}  // namespace

std::string ErrorText(int code) {
  // Negative codes have their high bits set in two's complement and could pass the bit test by
  // accident, hence the check of the sign.
  if (code > 0 && (code & kSystemError) != 0) return "Connection error.";
  for (const auto& [known, text] : kTexts) {
    if (known == code) return text;
  }
  return "Unknown error " + std::to_string(code) + ".";
}

}  // namespace quorin::dlms
