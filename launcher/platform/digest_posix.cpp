// Checksums on Linux: the system's libcrypto, opened at the first checksum.
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/library.hpp"
#include "support/digest.hpp"

namespace trvs {

namespace {

// libcrypto is opened at the first checksum, not at the launcher's start: most roles never
// compute one.
struct Crypto {
  decltype(&EVP_MD_CTX_new) ctx_new;
  decltype(&EVP_MD_CTX_free) ctx_free;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_sha1) sha1;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
  decltype(&EVP_Digest) digest;
};

// Passed to open_library as its pick. In a build that opens the library, the first missing name
// throws IoError, so a Crypto table is either complete or not made at all.
Crypto crypto_functions(const platform::Library& library) {
  return {.ctx_new = TRVS_LIBRARY_FUNCTION(library, EVP_MD_CTX_new),
          .ctx_free = TRVS_LIBRARY_FUNCTION(library, EVP_MD_CTX_free),
          .sha256 = TRVS_LIBRARY_FUNCTION(library, EVP_sha256),
          .sha1 = TRVS_LIBRARY_FUNCTION(library, EVP_sha1),
          .init = TRVS_LIBRARY_FUNCTION(library, EVP_DigestInit_ex),
          .update = TRVS_LIBRARY_FUNCTION(library, EVP_DigestUpdate),
          .final = TRVS_LIBRARY_FUNCTION(library, EVP_DigestFinal_ex),
          .digest = TRVS_LIBRARY_FUNCTION(library, EVP_Digest)};
}

// The Library inside open_library is only a temporary, but its handle is not closed with it, so
// the pointers kept here stay valid.
const Crypto& libcrypto() {
  static const Crypto functions = platform::open_library(TRVS_CRYPTO_LIBRARY, "compute a checksum", crypto_functions);
  return functions;
}

[[noreturn]] void fail() { throw std::runtime_error("cannot compute a checksum"); }

}  // namespace

// The order of the members matters: crypto is initialised first because the initialiser of context
// calls through it.
struct Sha256::State {
  const Crypto& crypto = libcrypto();
  EVP_MD_CTX* context = crypto.ctx_new();
  ~State() { crypto.ctx_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // If either step fails, state_ is already built, so the throw still runs ~State; EVP_MD_CTX_free
  // accepts the null context of a failed allocation.
  if (!state_->context || state_->crypto.init(state_->context, state_->crypto.sha256(), nullptr) != 1) fail();
}

// Defaulted here, where State is a complete type and can be destroyed.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_->crypto.update(state_->context, bytes.data(), bytes.size()) != 1) fail();
}

// Ends the digest, so it comes last and once: the context takes no more bytes afterwards without a
// new init. The buffer fits the largest digest, and length reports the 32 bytes SHA-256 fills.
std::string Sha256::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (state_->crypto.final(state_->context, out, &length) != 1) fail();
  return hex_bytes(std::string_view(reinterpret_cast<const char*>(out), length));
}

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
  const Crypto& crypto = libcrypto();
  std::array<std::uint8_t, 20> out{};
  unsigned int length = 0;
  // One call does the whole digest, with no context to free. out has room for exactly the 20 bytes
  // of SHA-1.
  if (crypto.digest(bytes.data(), bytes.size(), out.data(), &length, crypto.sha1(), nullptr) != 1 || length != 20) fail();
  return out;
}

}  // namespace trvs
