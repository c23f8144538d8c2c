#pragma once

#include "meters/elgama/block.hpp"

// The data blocks of Elgama meters. A decoder throws DecodeError for a block that does not fit its layout, and
// std::bad_optional_access when it needs a coefficient that is not known.
namespace quorin::elgama {

enum Model { kEpqm = 0, kEpqs = 1, kGama300 = 2, kTemperatureUnit = 4 };

using Decoder = Readings (*)(const Block&);

// Null for a code that the model does not serve.
Decoder FindDecoder(int model, std::uint32_t code);

// The times of these maxima are the answer to the next code.
Readings METER_EQPS_Decode_Max_Data(const Block& block);
Readings METER_EQPS_Decode_Max_Data_Time(const Block& block);

void METER_EPQM_Decode_Parameters(const Block& block, IEC_62056_Meter_Parameters& meter);
void METER_GAMA300_Decode_Parameters_1(const Block& block, IEC_62056_Meter_Parameters& meter);
void METER_GAMA300_Decode_Parameters_2(const Block& block, IEC_62056_Meter_Parameters& meter);

// The event logs, which no request code selects.
Readings METER_EPQM_Decode_Ufail_Data(const Block& block);
Readings METER_GAMA300_Decode_UFail_Data(const Block& block);
Readings METER_EPQS_Decode_Last_Blackout(const Block& block);
Readings METER_EPQS_Decode_Last_Phasechange(const Block& block);

}  // namespace quorin::elgama
