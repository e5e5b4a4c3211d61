#pragma once
// SHA-256 (FIPS 180-4), for the digest of a firmware image shown before it is written, so that the
// user can compare it with the one published beside the image.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace rivulet {

class Sha256 {
  public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    void update(std::span<const uint8_t> data);
    // The digest of everything given so far; the object is then spent (make a new one).
    Digest finish();

  private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes
};

Sha256::Digest sha256(std::span<const uint8_t> data);
// Lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::span<const uint8_t> data);

}  // namespace rivulet
