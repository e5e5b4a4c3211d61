// The record scanner against the C library it stands in for: a number scanned by util/scan.h,
// and a whole record line scanned by scan_raw_record, must give what glibc's sscanf gives for
// "%u", "%lf", "%f" and the record format (same count, same values, same extent), on the text up
// to its first NUL. The C locale is in force here, so the decimal point is '.' on both sides.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "processing/raw_file.h"
#include "util/scan.h"

using namespace rivulet;

namespace {

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

template <typename T, typename Scan>
void check_number(const std::string& text, const char* format, Scan scan) {
    T expected{};
    int consumed = -1;
    const int n = std::sscanf(text.c_str(), format, &expected, &consumed);
    T got{};
    const char* end = scan(text.data(), text.data() + text.size(), got);
    if (n == 1) {
        FUZZ_CHECK(end != nullptr);
        FUZZ_CHECK(end - text.data() == consumed);
        if constexpr (std::is_floating_point_v<T>) {
            FUZZ_CHECK(same(got, expected));
        } else {
            FUZZ_CHECK(got == expected);
        }
    } else {
        FUZZ_CHECK(end == nullptr);
    }
}

void check_record(const std::string& line) {
    RawFileRecord r;
    const int count = scan_raw_record(line, r);
    FUZZ_CHECK(count >= 0 && count <= 20);

    RawFileRecord e;
    uint32_t state = 0;
    int n = std::sscanf(line.c_str(), "%u,%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%u,%u,%u,%lf,%lf,%lf,%lf,%u",
                        &e.counter, &state, &e.channel[0], &e.channel[1], &e.channel[2], &e.channel[3],
                        &e.channel[4], &e.channel[5], &e.channel[6], &e.channel[7], &e.aux_real[0], &e.aux_real[1],
                        &e.aux_uint[0], &e.aux_uint[1], &e.sensor_time, &e.salinity, &e.temperature, &e.oxygen,
                        &e.depth, &e.platform_time);
    if (n == EOF) n = 0;  // a line with no field at all counts 0 here
    FUZZ_CHECK(count == n);
    e.state = static_cast<uint8_t>(state);
    FUZZ_CHECK(r.counter == e.counter && r.state == e.state);
    for (int i = 0; i < 8; ++i) FUZZ_CHECK(same(r.channel[i], e.channel[i]));
    for (int i = 0; i < 2; ++i) FUZZ_CHECK(same(r.aux_real[i], e.aux_real[i]) && r.aux_uint[i] == e.aux_uint[i]);
    FUZZ_CHECK(r.sensor_time == e.sensor_time && r.platform_time == e.platform_time);
    FUZZ_CHECK(same(r.salinity, e.salinity) && same(r.temperature, e.temperature));
    FUZZ_CHECK(same(r.oxygen, e.oxygen) && same(r.depth, e.depth));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The C functions stop at a NUL; so does the comparison.
    const auto* text = reinterpret_cast<const char*>(data);
    const std::string s(text, strnlen(text, size));
    check_number<uint32_t>(s, "%u%n", [](const char* p, const char* e, uint32_t& v) { return scan::u32(p, e, v); });
    check_number<double>(s, "%lf%n", [](const char* p, const char* e, double& v) { return scan::f64(p, e, v); });
    check_number<float>(s, "%f%n", [](const char* p, const char* e, float& v) { return scan::f32(p, e, v); });
    check_record(s);

    // The header values and the sensor name take the raw bytes, NULs included.
    const std::string_view raw(text, size);
    uint32_t u = 0;
    float f = 0;
    header_u32(raw, u);
    header_f32(raw, f);
    const std::string name = sensor_name_from_line(raw);
    FUZZ_CHECK(name.size() <= kSensorNameMax && name.find('\0') == std::string::npos);
    return 0;
}
