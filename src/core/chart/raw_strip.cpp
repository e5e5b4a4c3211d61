/*
 * Builds the raw strip chart's scene from records given newest first, keeping no state between
 * calls. The first overload draws the frame, the 0 to 5 V labels, one trace per visible channel,
 * the counter and state texts, a state text under the held mouse, and the optional platform and
 * thermistor lines. The second takes one snapshot from the live ring, reverses it to newest first
 * and hands it to the first. The last two functions map a chemistry type to the channel check
 * boxes' captions and their initial visibility.
 */
#include "chart/raw_strip.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "params/chemistry_config.h"
#include "util/format.h"

namespace rivulet {

namespace {
constexpr Rgb kBackground{150, 150, 150};
}  // namespace

Scene raw_strip_scene(int width, int height, std::span<const RawRecord> newest_first,
                      const RawStripOptions& o) {
    Scene s;
    s.width = width;
    s.height = height;
    s.background_rect = {0, 0, width, height};
    s.background = kBackground;
    const int L = 0, T = 0, R = width, B = height;
    // Each axis needs at least 35 pixels of plot inside the 50-pixel margins on both sides; a
    // smaller widget gets only its background.
    if (R - L - 100 < 35 || B - T - 100 < 35) return s;
    // The plot covers columns L + 50 through L + 50 + W - 1, so W = width - 99 is the number of
    // records that fit: a 300-pixel-wide widget shows 201.
    const int W = R - L - 99, H = B - T - 99;
    const int y0 = T + 50 + H - 1;  // 0 V
    // One record per column; records older than the W newest are not drawn.
    const std::size_t n = std::min(static_cast<std::size_t>(W), newest_first.size());
    const int N = static_cast<int>(n);
    // Column c shows the (N - 1 - c)-th newest record: the newest is at the right end.
    auto record_at = [&](int c) -> const RawRecord& {
        return newest_first[static_cast<std::size_t>(N - 1 - c)];
    };
    // 5 V lands H pixels above the baseline.
    auto y_of = [&](uint16_t code) { return static_cast<int>(y0 - code * 5.0 / 65536.0 * H * 0.2); };

    s.items.reserve(40 + 8 * n);
    add_client_frame(s, {L, T, R, B});
    s.items.emplace_back(SceneLine{{L + 45, B - 50}, {L + 45, T + 50}, kWhite, 1});
    s.items.emplace_back(SceneLine{{L + 50, B - 45}, {R - 50, B - 45}, kWhite, 1});
    // Eleven labels from 0.0 to 5.0 V in 0.5 V steps, each a tenth of H apart: with H = 200 the
    // 2.5 V label sits at y0 - 100.
    for (int p = 0; p <= 100; p += 10) {
        const int y = static_cast<int>(y0 - H * p / 100.0);
        s.items.emplace_back(SceneText{
            format("%.1f", p / 100.0 * 5), {L, y - 10, L + 40, y + 10}, HAlign::Right, false, kWhite});
    }
    s.items.emplace_back(SceneText{"volt", {L, T, L + 50, T + 50}, HAlign::Centre, false, kWhite});
    s.items.emplace_back(SceneText{"counter", {R - 50, B - 58, R, B - 35}, HAlign::Centre, false, kWhite});

    for (std::size_t i = 0; i < 8; ++i) {
        // A segment needs two records, so a channel draws nothing until at least two columns are
        // filled.
        if (!o.channel_visible[i] || N < 2) continue;
        // y_of reduces to code * H / 65536: with H = 200, code 32768 (2.5 V) lands 100 pixels
        // above y0.
        int prev = y_of(record_at(0).channels[i]);
        for (int c = 1; c < N; ++c) {
            const int x = L + 50 + c, y = y_of(record_at(c).channels[i]);
            // Each segment joins column x - 1 to column x, so N records give N - 1 segments per
            // channel.
            s.items.emplace_back(SceneLine{{x - 1, prev}, {x, y}, kChannelColours[i], 2});
            prev = y;
        }
    }

    auto counter_label = [&](int c) {
        const int x = L + 50 + c;
        s.items.emplace_back(SceneText{format("%u", record_at(c).counter),
                                       {x - 30, B - 50, x + 30, B - 10},
                                       HAlign::Centre,
                                       false,
                                       kWhite});
        s.items.emplace_back(SceneLine{{x, B - 45}, {x, B - 40}, kWhite, 1});
    };
    // Counter texts are 60 pixels wide and centred on their column. The oldest column gets one
    // only when it is at least 60 columns from the newest, so the two texts do not overlap.
    if (N > 60) counter_label(0);
    if (N > 0) {
        const int x = L + 50 + N - 1;
        counter_label(N - 1);
        s.items.emplace_back(SceneText{format("state %u", static_cast<unsigned>(record_at(N - 1).state)),
                                       {x - 30, B - 35, x + 30, B},
                                       HAlign::Centre,
                                       false,
                                       kWhite});
    }
    // The state text appears only while the mouse is inside the plot band vertically and over a
    // column that holds a record; mx = L + 50 picks the oldest shown record.
    if (o.held_mouse && o.held_mouse->y > T + 50 && o.held_mouse->y < B - 50) {
        const int mx = o.held_mouse->x, my = o.held_mouse->y;
        const int c = mx - (L + 50);
        if (c >= 0 && c < N)
            s.items.emplace_back(SceneText{format("state %u", static_cast<unsigned>(record_at(c).state)),
                                           {mx - 30, my - 20, mx + 30, my},
                                           HAlign::Centre,
                                           false,
                                           kWhite});
    }

    if (o.platform_data) {
        const PlatformSnapshot& p = o.platform;
        s.items.emplace_back(SceneText{
            format("depth=%.2f m, dir=%d, temp=%.3f C, salin=%.3f PSU, DO=%.3f ml/l, P1=%d, P2=%d, P3=%d",
                   static_cast<double>(p.depth), static_cast<int>(p.direction),
                   static_cast<double>(p.temperature), static_cast<double>(p.salinity),
                   static_cast<double>(p.oxygen), static_cast<int>(p.p1), static_cast<int>(p.p2),
                   static_cast<int>(p.p3)),
            {L + 50, T, R, T + 50},
            HAlign::Centre,
            false,
            kWhite});
    }
    if (o.thermistor_temps && N > 0) {
        // All three temperatures come from the newest record, newest_first[0], wherever the mouse
        // is.
        std::array<double, 3> t{};
        for (std::size_t j = 0; j < 3; ++j) {
            const ThermistorCalibration& cal = o.thermistors[j];
            t[j] =
                cal.input_channel < 8
                    ? cal.temperature(RawRecord::code_to_volts(newest_first[0].channels[cal.input_channel]))
                    : std::numeric_limits<double>::quiet_NaN();
        }
        s.items.emplace_back(
            SceneText{format("thermistor1=%.3f, thermistor2=%.3f, thermistor3=%.3f", t[0], t[1], t[2]),
                      {L + 50, T + 30, R, T + 50},
                      HAlign::Centre,
                      false,
                      kWhite});
    }
    return s;
}

Scene raw_strip_scene(int width, int height, const LiveRing& ring, bool poller_running,
                      const RawStripOptions& o) {
    std::vector<RawRecord> records;
    // width - 99 is the first overload's column count W. Checking that it is positive keeps a
    // small widget from turning a negative count into a huge size_t.
    if (poller_running && width - 99 > 0) {
        records = ring.last(static_cast<std::size_t>(width - 99));  // oldest first
        // Reversed because the first overload expects newest first.
        std::reverse(records.begin(), records.end());
    }
    return raw_strip_scene(width, height, records, o);
}

std::array<const char*, 8> raw_channel_captions(uint8_t chemistry_type) {
    switch (chemistry_type) {
        case kChemNitrate:
        case kChemPhosphate:
        case kChemSilicate:
        case kChemNitrite:
        case kChemIron:
            return {"Long", "Medium", "Short", "N/A", "Monitor (L)", "Monitor (M)", "Monitor (S)", "Temperature"};
        case kChemPh:
            return {"434nm", "578nm", "Channel 2", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7"};
        default:
            return {"Channel 0", "Channel 1", "Channel 2", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7"};
    }
}

std::array<bool, 8> raw_channel_defaults(std::optional<uint8_t> chemistry_type) {
    std::array<bool, 8> shown{};
    // Without a chemistry, every channel starts hidden.
    if (!chemistry_type) return shown;
    switch (*chemistry_type) {
        case kChemGeneric: shown.fill(true); break;
        case kChemPhosphate: shown = {true, true, true, true, false, false, false, false}; break;
        case kChemPh: shown = {true, true, false, true, true, true, false, false}; break;
        default: shown[0] = true; break;
    }
    return shown;
}

}  // namespace rivulet
