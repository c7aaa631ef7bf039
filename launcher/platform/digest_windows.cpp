// Checksums on Windows: the system's cryptography (BCrypt), which every Windows has loaded.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "support/digest.hpp"

namespace trvs {

namespace {

[[noreturn]] void fail() { throw std::runtime_error("cannot compute a checksum"); }

// An NTSTATUS is a signed number: negative values are warnings and errors, zero and above are
// success.
bool ok(NTSTATUS status) { return status >= 0; }

// A hash object of the algorithm `id`, fed in pieces and ended once.
class Hash {
 public:
  // The null object buffer lets BCrypt allocate the hash's memory itself, and the null secret
  // makes it a plain hash, not a keyed one.
  explicit Hash(const wchar_t* id) {
    if (!ok(BCryptOpenAlgorithmProvider(&algorithm_, id, nullptr, 0)) ||
        !ok(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
      fail();
  }
  // The hash goes before the algorithm provider it was created from.
  ~Hash() {
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // A copy would destroy the same two handles a second time.
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  void update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB at a time.
    while (!bytes.empty()) {
      // Pieces of at most 1 GiB keep the cast to ULONG exact: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
      const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!ok(BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0))) fail();
      bytes.remove_prefix(n);
    }
  }
  // The size must be the algorithm's digest length, 32 for SHA-256 and 20 for SHA-1, or BCrypt
  // refuses. The hash takes no more data afterwards.
  void finish(unsigned char* out, ULONG size) {
    if (!ok(BCryptFinishHash(hash_, out, size, 0))) fail();
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

struct Sha256::State {
  Hash hash{BCRYPT_SHA256_ALGORITHM};
};

// A failure to set up the hash is thrown by Hash's constructor and passes through make_unique.
Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { state_->hash.update(bytes); }

std::string Sha256::hex() {
  unsigned char out[32];
  state_->hash.finish(out, sizeof out);
  return hex_bytes(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
  Hash hash(BCRYPT_SHA1_ALGORITHM);
  hash.update(bytes);
  std::array<std::uint8_t, 20> out{};
  hash.finish(out.data(), out.size());
  return out;
}

}  // namespace trvs
