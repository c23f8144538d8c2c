/*
 * Checks the proof a client sends to a meter, and the check of the meter's own proof, against
 * published results for GMAC and AES.
 */
#include <gtest/gtest.h>

#include "quorin/dlms/authentication.hpp"
#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

// The worked example of the DLMS UA.
TEST(DlmsAuthentication, Gmac) {
  const Settings settings{.authentication = Authentication::kHighGmac,
                          .keys = {FromHex("4D4D4D0000000001"), FromHex("00CF3BA3E3CC6CC2887CA4115725F521"),
                                   FromHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF")}};
  const Association meter{.system_title = FromHex("4D4D4D0000BC614E"), .challenge = ToBytes(AsBytes("P6wRJ21F"))};
  const ByteView own = AsBytes("K56iVagY");
  // The proof is the control byte 10, the counter passed as 1 in four bytes, and a tag of twelve
  // bytes.
  EXPECT_EQ(ToHex(ClientProof(settings, meter, own, 1)), "10000000011A52FE7DD3E72748973C1E28");
  EXPECT_NO_THROW(CheckMeterProof(settings, meter, own, FromHex("1001234567FE1466AFB3DBCD4F9389E2B7")));
  // Just the counter differs from the accepted proof, so the tag must cover it.
  EXPECT_THROW(CheckMeterProof(settings, meter, own, FromHex("1001234568FE1466AFB3DBCD4F9389E2B7")), Error);
}

// The example of FIPS 197.
TEST(DlmsAuthentication, AesAndAReflectedChallenge) {
  const Settings settings{.authentication = Authentication::kHigh,
                          .password = std::string(AsText(FromHex("00CF3BA3E3CC6CC2887CA4115725F521")))};
  const Association meter{.challenge = FromHex("00112233445566778899AABBCCDDEEFF")};
  // The result depends on the meter's challenge and the password as key, so a random challenge of
  // our own does not disturb it.
  EXPECT_EQ(ToHex(ClientProof(settings, meter, NewChallenge(), 0)), "69C4E0D86A7B0430D8CDB78070B4C55A");
  EXPECT_THROW(ClientProof(settings, meter, meter.challenge, 0), Error);
}

}  // namespace
}  // namespace quorin::dlms
