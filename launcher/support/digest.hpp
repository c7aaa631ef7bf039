#pragma once
// Message digests (SHA-1, SHA-256) of bytes, in one call or fed piece by piece, computed by the
// system (platform/digest_*.cpp): on Linux its libcrypto, which the first checksum opens, on
// Windows BCrypt. Every checksum call throws IoError "cannot compute a checksum: <reason>" when
// libcrypto cannot be opened (the next call tries again), and std::runtime_error "cannot compute
// a checksum" when the system fails to compute it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trvs {

// SHA-256 fed in pieces; `hex` ends it and gives the lower-case hexadecimal digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The 20-byte SHA-1 of `bytes`.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

// Bytes as lower-case hexadecimal, two digits each.
std::string hex_bytes(std::string_view bytes);

}  // namespace trvs
