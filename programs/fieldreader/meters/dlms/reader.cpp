/*
 * Turns one tag into one number from the meter and stores it in values under the tag's text.
 * init() builds the client and the communication object, the caller then opens the line, and
 * readObject() associates on demand before it reads. A failed read of a value is tried once more
 * in a new association. connected_ tells the next readObject() whether to associate first, and is
 * also cleared when a late answer could be mistaken for that of the next request.
 */
#include "meters/dlms/reader.hpp"

#include <limits>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::dlms {
namespace {

using namespace quorin::log::colour;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Names must match exactly, case included. One that is not listed makes init() fail each time.
const std::map<std::string, Authentication> DLMS_AUTH_LEVELS = {
    {"None", Authentication::kNone},         {"Low", Authentication::kLow},
    {"High", Authentication::kHigh},         {"HighMd5", Authentication::kHighMd5},
    {"HighSha1", Authentication::kHighSha1}, {"HighSha256", Authentication::kHighSha256},
    {"HighGmac", Authentication::kHighGmac}, {"HighEcdsa", Authentication::kHighEcdsa},
};

// After these codes the answer may still arrive, so the callers give up the association before
// anything else is requested.
bool MayStillBeAnswered(int code) { return code == kIncomplete || code == kReceiveFailed || code == kInvalidResponse; }

}  // namespace

dlms::~dlms() {
  try {
    // An exception that left the destructor would end the program.
    tracker_.disconnect_all();
  } catch (const std::exception& error) {
    QLOG_WARN(options_.log_prefix) << error.what();
  }
  QLOG_DEBUG("DLMS") << "Destroying DLMS driver object";
}

int dlms::init() {
  Interface interface = Interface::kWrapper;
  if (options_.mode == "IEC") {
    interface = Interface::kHdlcWithModeE;
    QLOG_INFO(options_.log_prefix) << kGreen << "Initializing connection in IEC21 mode...";
  } else if (options_.mode != "DLMS-WRAPPER") {
    // Every mode other than the two names tested above ends up here, a misspelt one included.
    interface = Interface::kHdlc;
    QLOG_INFO(options_.log_prefix) << "\033[1;35mInitializing connection in HDLC mode...";
  }
  // A client is still there when Reset() has not been called since the last successful init().
  // OpenLine() answers the -1 with that Reset().
  if (client_) return -1;

  const auto level = DLMS_AUTH_LEVELS.find(options_.authentication);
  if (level == DLMS_AUTH_LEVELS.end()) {
    QLOG_ERROR(options_.log_prefix) << kRed << "Failed to create DLMS client object";
    return -1;
  }
  client_ =
      std::make_unique<Client>(Settings{options_.referencing == "LN", options_.client_address, options_.server_address,
                                        interface, level->second, options_.password, options_.keys});
  client_->invocation_counter = invocation_counter_;
  communication_ = std::make_unique<CGXCommunication>(*client_, static_cast<std::uint16_t>(options_.timeout_ms),
                                                      nullptr, saved_reply_, options_.log_prefix);
  return 0;
}

void dlms::Reset() {
  // The communication object was built on *client_, so it goes first. The counter is read after
  // that and before the client goes, so that the next client continues from the latest number.
  communication_.reset();
  if (client_) invocation_counter_ = client_->invocation_counter;
  client_.reset();
  connected_ = false;
  association_lost_ = false;
}

int dlms::readObject(const fieldreader::Tag& tag) {
  const std::string& prefix = options_.log_prefix;
  if (!connected_ && !Associate()) {
    QLOG_ERROR(prefix) << "Failed to initialize connection";
    QLOG_ERROR(prefix) << "Communication not initialized";
    return -1;
  }

  const Address address = ParseAddress(tag.todo);
  const std::optional<LogicalName> name = ParseLogicalName(address.obis);
  // By short name, what an attribute holds depends on the class, which only the object list tells.
  const auto listed = classes_.find(tag.SN);
  // The class is taken to be a plain register unless an earlier object list named another one for
  // this short name.
  Object own{listed != classes_.end() ? listed->second : std::uint16_t{kRegister}, name.value_or(LogicalName{}),
             static_cast<std::uint16_t>(tag.SN)};
  // With no name at all, the request would go to whatever the meter keeps at zero.
  Object* object = (options_.referencing == "LN" ? name.has_value() : tag.SN != 0) ? &own : nullptr;
  if (tag.SN == 0 && options_.referencing == "SN") {
    // The list is fetched once per client, and only when a tag without a short name turns up.
    if (const int result = client_->objects.empty() ? communication_->GetAssociationView() : kOk; result != kOk) {
      QLOG_ERROR(prefix) << "Failed to get association view, no SN provided for " << address.obis;
      connected_ = false;
      return result;
    }
    object = name ? FindObject(client_->objects, *name) : nullptr;
    if (object != nullptr) {
      // Remembering the short name and its class spares later rounds the search. They then take
      // the path through own, even with a new client whose object list is empty.
      tag.SN = object->short_name;
      classes_[tag.SN] = object->class_id;
    }
  }

  QLOG_DEBUG(prefix) << "Initiating readout";
  // NaN goes in before the read, so a failure cannot leave the value of an earlier round in place.
  // The reference stays valid because map entries do not move.
  double& value = values[tag.todo] = kNoValue;
  if (object == nullptr) {
    QLOG_ERROR(prefix) << "OBIS " << address.obis << " unavailable";
  } else if (address.index >= 0) {
    value = ReadAttribute(*object, address);
  } else if (object->class_id == kRegister || object->class_id == kExtendedRegister) {
    value = ReadScaled(*object, address, tag.todo);
  } else {
    QLOG_ERROR(prefix) << "Readout of OBIS " << address.obis << " object type " << object->class_id
                       << " not implemented";
  }
  return 0;
}

dlms::Address dlms::ParseAddress(const std::string& text) const {
  const std::size_t colon = text.find(':');
  // Without a colon, or with one in front, the whole text is the name and the index stays -1,
  // which makes readObject() use the scaled read.
  if (colon == std::string::npos || colon == 0) return {text};
  Address address{text.substr(0, colon), 0};
  try {
    // "1.0.1.8.0.255:2" gives index 2. stoi reports both non-numeric and oversized text with a
    // kind of logic_error, and then the index remains 0, so the tag still counts as one with an
    // index.
    address.index = std::stoi(text.substr(colon + 1));
  } catch (const std::logic_error&) {
    QLOG_DEBUG(options_.log_prefix) << "Index of OBIS " << address.obis << " non-numeric";
  }
  return address;
}

bool dlms::Associate() {
  connected_ = communication_->InitializeConnection() == kOk;
  association_lost_ = !connected_;
  connected_ ? tracker_.connect(options_.endpoint) : tracker_.disconnect(options_.endpoint);
  return connected_;
}

double dlms::ReadAttribute(Object& object, const Address& address) {
  std::string text;
  if (const int result = communication_->Read(object, address.index, text); result != kOk) {
    LogFailedRead(address, result);
    if (!ReadAgain(object, address.index, address, text)) return kNoValue;
  }
  return ToNumber(text, address);
}

double dlms::ReadScaled(Object& object, const Address& address, const std::string& todo) {
  const std::string& prefix = options_.log_prefix;
  std::string text, scaler;
  if (const int result = communication_->Read(object, 2, text); result != kOk) {
    QLOG_ERROR(prefix) << "Readout of OBIS " << address.obis << " value failed: " << ErrorText(result);
    if (!ReadAgain(object, 2, address, text)) return kNoValue;
  }
  QLOG_DEBUG(prefix) << kCyan << "Raw obis " << todo << " value: " << kGreen << text;
  // The scaler gets no second attempt. Without it the raw number would be off by a power of ten,
  // so the result is NaN.
  if (const int result = communication_->Read(object, 3, scaler); result != kOk) {
    QLOG_ERROR(prefix) << "Readout of OBIS " << address.obis << " scaler failed: " << ErrorText(result);
    // The scaler may still come, and would be taken for the answer to the next request.
    if (MayStillBeAnswered(result)) connected_ = false;
    return kNoValue;
  }
  // A raw value of 12345 with a factor of 0.1 gives 1234.5. NaN from ToNumber() stays NaN through
  // the multiplication.
  return ToNumber(text, address) * object.ScalerFactor();
}

// In a new association, since a meter drops one that has been idle.
bool dlms::ReadAgain(Object& object, int index, const Address& address, std::string& text) {
  QLOG_INFO(options_.log_prefix) << kGreen << "Re-initializing connection";
  // On failure readObject() still returns 0 for this tag, but association_lost_ is now set. Either
  // the next tag associates anew and clears it, or FetchData() sees it and reports a failed
  // readout.
  if (!Associate()) {
    QLOG_ERROR(options_.log_prefix) << kBoldRed << "Re-initialization failed";
    return false;
  }
  QLOG_INFO(options_.log_prefix) << kGreen << "Re-initialized connection after timeout";
  const int result = communication_->Read(object, index, text);
  if (result != kOk) LogFailedRead(address, result);
  // A late answer would be published under the next tag.
  if (MayStillBeAnswered(result)) connected_ = false;
  return result == kOk;
}

void dlms::LogFailedRead(const Address& address, int code) const {
  QLOG_ERROR(options_.log_prefix) << "Readout of obis " << address.obis << " index " << address.index
                                  << " failed: " << ErrorText(code);
}

double dlms::ToNumber(const std::string& text, const Address& address) const {
  if (const std::optional<double> number = ParseNumber(text)) return *number;
  QLOG_ERROR(options_.log_prefix) << "Obis " << address.obis << " index " << address.index
                                  << " holds a non-numeric value";
  return kNoValue;
}

}  // namespace quorin::dlms
