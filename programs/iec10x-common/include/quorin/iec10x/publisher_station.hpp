#pragma once

#include <utility>

#include "quorin/iec10x/asdu.hpp"
#include "quorin/iec10x/config.hpp"
#include "quorin/sorted_table.hpp"

// What iec101-publisher and iec104-publisher share.
namespace quorin::publisher {

using iec10x::Asdu;
using iec10x::AsduType;
using iec10x::InformationObject;
using Signal = ::iec10x::Signal;
using iec10x::StatusType;

// A common address and an object address.
using Address = std::pair<std::uint32_t, int>;

inline Address AddressOf(const InformationObject& object) {
  return {object.common_address, static_cast<int>(object.ioa)};
}

// Where the two programs differ in what they have in common.
struct Dialect {
  const char* log_prefix;
  bool status_by_tag_job_todo;  // that key marks a status signal, as "todo" does
  bool bitstring_commands;      // a command record of the kind `bs` is one of type 51
  bool untyped_commands;        // a signal of type 0 is sent in the type of its command record
  AsduType (*interrogation_type)(AsduType configured);
};

using SignalTable = SortedTable<Address, Signal>;

// One control centre: its event list, its field sizes and its signals.
struct Station : iec10x::StationConfigBase {
  // Throws if a required key is missing, or if an enabled station has a size that no frame can have.
  Station(const quorin::Json& node, const Dialect& program_dialect);

  const Signal* Find(const Address& address) const;
  bool IsBroadcast(std::uint32_t common_address) const { return common_address == (asdu_size == 1 ? 0xFFu : 0xFFFFu); }
  bool HasCommonAddress(std::uint32_t common_address) const;

  // An ASDU of the station's field sizes, with everything else zero.
  Asdu EmptyAsdu() const;

  // Throws for a value outside the range, unless the station is disabled.
  void RequireRange(const char* key, int value, int lowest, int highest) const;

  Dialect dialect;
  std::string cache_key;
  int cache_size;
  int asdu_size;
  int cot_size;
  int ioa_size;
  bool time_sync;
  int message_size;
  SignalTable signals;
  iec10x::StatusSignals status_signals;

 protected:
  // Keeps the enabled ones; of two with one address or kind, the first.
  void ReadSignals(const quorin::Json& node);
};

inline AsduType TypeOf(const Signal& signal) { return static_cast<AsduType>(signal.asdu_type); }

// The types of the control direction, 45 to 107.
inline bool IsControlType(AsduType type) { return type >= AsduType::C_SC_NA_1 && type <= AsduType::C_TS_TA_1; }

}  // namespace quorin::publisher
