#pragma once
// What the fuzz targets share: a check that stops the run on a broken invariant (libFuzzer then
// keeps the input as a crash), a cursor over the input, and the record round trip.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace rivulet::fuzz {

// The input read front to back; reads past its end give zeros.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // The next `N` bytes, zero-padded when the input ends first.
    template <std::size_t N>
    std::array<uint8_t, N> bytes() {
        std::array<uint8_t, N> out{};
        const std::size_t k = std::min(N, n_);
        std::copy_n(p_, k, out.begin());
        p_ += k;
        n_ -= k;
        return out;
    }
    std::span<const uint8_t> rest() const { return {p_, n_}; }
    std::string_view rest_text() const { return {reinterpret_cast<const char*>(p_), n_}; }
    std::size_t size() const { return n_; }

private:
    const uint8_t* p_;
    std::size_t n_;
};

// A record decoded from reply bytes. Encoding it and decoding that again must give the same
// bytes: decode and encode describe one layout, so nothing a sensor sends may change on the way
// back (unmodelled bytes and a text's bytes after its NUL are dropped by the first encoding).
template <typename R>
R decode_checked(const uint8_t* bytes) {
    const R r = R::from_bytes(bytes);
    const auto once = r.to_bytes();
    const auto twice = R::from_bytes(once.data()).to_bytes();
    FUZZ_CHECK(once == twice);
    return r;
}

template <typename R>
R decode_checked(Input& in) {
    const auto b = in.bytes<R::kSize>();
    return decode_checked<R>(b.data());
}

// Every cell and text the code makes from untrusted values is looked at whole, so that a text
// with an unterminated or overlong part shows up under the address sanitizer.
inline std::size_t touch(const std::string& s) {
    std::size_t h = s.size();
    for (const char c : s) h = h * 31 + static_cast<unsigned char>(c);
    return h;
}
template <typename Cells>
std::size_t touch_all(const Cells& cells) {
    std::size_t h = 0;
    for (const auto& c : cells) h += touch(c);
    return h;
}

}  // namespace rivulet::fuzz
