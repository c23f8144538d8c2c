/*
 * Computes and checks the proofs by which client and meter show each other that they know the
 * shared secret. ClientProof and CheckMeterProof both end in Proof and differ in who is prover and
 * who is verifier. Proof picks the algorithm from the settings, and a failed check leaves through
 * Require as an authentication failure. Nothing is kept between calls, so the caller has to hold
 * on to its own challenge until the meter's proof has been checked.
 */
#include "quorin/dlms/authentication.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "quorin/dlms/data.hpp"
#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kTitleSize = 8;
constexpr int kTagSize = 12;
constexpr std::uint8_t kAuthenticatedOnly = 0x10;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct Party {
  ByteView title;
  ByteView challenge;
};

void Require(bool condition) {
  if (!condition) throw Error(kAuthenticationFailure);
}

Bytes Join(std::initializer_list<ByteView> pieces) {
  ByteWriter out;
  for (const ByteView piece : pieces) out.Append(piece);
  return out.Release();
}

Bytes Digest(const EVP_MD* algorithm, ByteView data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  Require(EVP_Digest(data.data(), data.size(), digest.data(), &size, algorithm, nullptr) == 1);
  digest.resize(size);
  return digest;
}

Cipher NewCipher(const EVP_CIPHER* algorithm, ByteView key, const std::uint8_t* vector) {
  Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The length is checked here because OpenSSL gets only a pointer and reads 16 bytes from it.
  Require(cipher && key.size() == kBlockSize &&
          EVP_EncryptInit_ex(cipher.get(), algorithm, nullptr, key.data(), vector) == 1);
  return cipher;
}

Bytes AesEcb(Bytes key, Bytes data) {
  key.resize(kBlockSize);
  // Rounds up to whole blocks, so 16 bytes stay 16 and 20 become 32. Without a final call OpenSSL
  // adds no padding block of its own.
  data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
  int size = static_cast<int>(data.size());
  const Cipher cipher = NewCipher(EVP_aes_128_ecb(), key, nullptr);
  Require(EVP_EncryptUpdate(cipher.get(), data.data(), &size, data.data(), size) == 1);
  return data;
}

Bytes Gmac(const Keys& keys, ByteView title, std::uint32_t counter, ByteView challenge) {
  Require(title.size() == kTitleSize);
  // Eight title bytes and four counter bytes make the 12-byte vector that GCM expects by default,
  // hence the check on the title.
  const Bytes vector = ByteWriter().Append(title).U32Be(counter).Release();
  const Bytes data = ByteWriter().U8(kAuthenticatedOnly).Append(keys.authentication_key).Append(challenge).Release();
  const Cipher cipher = NewCipher(EVP_aes_128_gcm(), keys.block_cipher_key, vector.data());
  Bytes tag(kTagSize);
  int size = 0;
  // With no output buffer the data is only authenticated, not encrypted. The tag can be fetched
  // only after the final call.
  Require(EVP_EncryptUpdate(cipher.get(), nullptr, &size, data.data(), static_cast<int>(data.size())) == 1 &&
          EVP_EncryptFinal_ex(cipher.get(), tag.data(), &size) == 1 &&
          EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1);
  return ByteWriter().U8(kAuthenticatedOnly).U32Be(counter).Append(tag).Release();
}

Bytes Proof(const Settings& settings, Party prover, Party verifier, std::uint32_t counter) {
  // A peer that hands our own challenge back could hand our own proof back too.
  Require(!verifier.challenge.empty() && ToBytes(verifier.challenge) != ToBytes(prover.challenge));
  const ByteView password = AsBytes(settings.password);
  switch (settings.authentication) {
    case Authentication::kHigh:
      return AesEcb(ToBytes(password), ToBytes(verifier.challenge));
    case Authentication::kHighMd5:
      return Digest(EVP_md5(), Join({verifier.challenge, password}));
    case Authentication::kHighSha1:
      return Digest(EVP_sha1(), Join({verifier.challenge, password}));
    case Authentication::kHighGmac:
      return Gmac(settings.keys, prover.title, counter, verifier.challenge);
    // Titles and challenges go in by role, so a proof made with prover and verifier swapped would
    // not match.
    case Authentication::kHighSha256:
      return Digest(EVP_sha256(), Join({password, prover.title, verifier.title, verifier.challenge, prover.challenge}));
    default:
      throw Error(kInvalidParameter);
  }
}

}  // namespace

Bytes NewChallenge() {
  Bytes challenge(kBlockSize);
  Require(RAND_bytes(challenge.data(), kBlockSize) == 1);
  return challenge;
}

Bytes ClientProof(const Settings& settings, const Association& meter, ByteView own_challenge, std::uint32_t counter) {
  return Proof(settings, {settings.keys.system_title, own_challenge}, {meter.system_title, meter.challenge}, counter);
}

void CheckMeterProof(const Settings& settings, const Association& meter, ByteView own_challenge, ByteView proof) {
  // The shortest proofs, one AES block or an MD5 digest, have 16 bytes. This also makes sure that
  // bytes 1 to 4 are there for the counter, which Proof uses for GMAC alone.
  Require(proof.size() >= kBlockSize);
  const std::uint32_t counter = ByteReader(proof.subspan(1)).U32Be();
  const Bytes expected =
      Proof(settings, {meter.system_title, meter.challenge}, {settings.keys.system_title, own_challenge}, counter);
  // The sizes are compared first, since CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  Require(proof.size() == expected.size() && CRYPTO_memcmp(proof.data(), expected.data(), proof.size()) == 0);
}

}  // namespace quorin::dlms
