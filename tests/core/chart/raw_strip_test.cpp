/*
 * Tests raw_strip_scene, which turns a newest-first list of raw records, or a LiveRing read only
 * while the poller runs, plus RawStripOptions, into a Scene of channel traces, volt and counter
 * axes, state labels and optional thermistor and platform texts. Each test builds records with the
 * helpers below and reads the scene back through the scene_query helpers, filtering items by
 * width, colour, alignment or box position. Pixel checks rest on the 300 x 300 layout described
 * under kSize. The last test covers the per-chemistry channel captions and the channels shown at
 * first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chart/raw_strip.h"
#include "params/chemistry_config.h"
#include "scene_query.h"

using namespace rivulet;

namespace {

// A 300 x 300 widget: W = H = 201, columns at x = 50 + c, baseline y0 = 50 + 201 - 1 = 250.
// y = trunc(250 - code * 5 / 65536 * 201 * 0.2): code 0 -> 250; 32768 (2.5 V) -> trunc(149.5) = 149;
// 65535 -> trunc(250 - 200.997) = 49, level with the 5.0 label at trunc(250 - 201).
constexpr int kSize = 300;

// `n` records newest first, counters 1000, 999, ...; state = counter % 256.
std::vector<RawRecord> records(std::size_t n) {
    std::vector<RawRecord> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Index 0 is the newest with counter 1000, so state 1000 % 256 = 232 is the "state 232"
        // the tests expect for the newest column.
        out[k].counter = static_cast<uint32_t>(1000 - k);
        out[k].state = static_cast<uint8_t>(out[k].counter % 256);
    }
    return out;
}

// Default options show no channel (AxisLabelsAndSmallWidgets expects no traces from
// RawStripOptions{}), so this shows channel i alone.
RawStripOptions only_channel(std::size_t i) {
    RawStripOptions o;
    o.channel_visible[i] = true;
    return o;
}

// The channel traces: the 2-pixel lines that are not the frame.
std::vector<SceneLine> traces(const Scene& s) {
    std::vector<SceneLine> out;
    for (const SceneLine& l : items_of<SceneLine>(s))
        if (l.width == 2 && l.colour != kFrameGrey) out.push_back(l);
    return out;
}

// The counter labels (their boxes start at B - 50) as (text, x of the column).
std::vector<std::pair<std::string, int>> counter_labels(const Scene& s) {
    std::vector<std::pair<std::string, int>> out;
    for (const SceneText& t : items_of<SceneText>(s))
        if (t.box.top == kSize - 50) out.emplace_back(t.text, t.box.left + 30);
    return out;
}

}  // namespace

TEST(RawStrip, FewerRecordsThanColumnsStartAtTheLeftWithTheNewestAtTheRight) {
    std::vector<RawRecord> r = records(5);  // newest first: 1000 .. 996
    const uint16_t codes[] = {0, 65535, 32768, 0, 0};
    // Codes are in record order, newest first, so the newest record (x 54) gets 0 and the third
    // newest (x 52) gets 32768.
    for (std::size_t k = 0; k < 5; ++k) r[k].channels[0] = codes[k];
    const Scene s = raw_strip_scene(kSize, kSize, r, only_channel(0));
    EXPECT_EQ(s.background, (Rgb{150, 150, 150}));
    // Columns 0 .. 4 hold 996, 997, 998 (32768), 999 (65535), 1000 (0).
    const Rgb red{255, 0, 0};
    // Five columns give four segments, left to right, oldest to newest; 32768 maps to y 149 and
    // 65535 to y 49 by the baseline formula above.
    EXPECT_EQ(traces(s), (std::vector<SceneLine>{{{50, 250}, {51, 250}, red, 2},
                                                 {{51, 250}, {52, 149}, red, 2},
                                                 {{52, 149}, {53, 49}, red, 2},
                                                 {{53, 49}, {54, 250}, red, 2}}));
    EXPECT_EQ(counter_labels(s), (std::vector<std::pair<std::string, int>>{{"1000", 54}}));
    const std::vector<SceneLine> lines = items_of<SceneLine>(s);
    // The tick under the newest column runs from 5 to 10 pixels below the baseline y 250.
    EXPECT_NE(std::find(lines.begin(), lines.end(), SceneLine{{54, 255}, {54, 260}, kWhite, 1}), lines.end());
    const SceneText* state = find_text(s, "state 232");  // 1000 % 256
    ASSERT_NE(state, nullptr);
    // The state box is 60 wide, centred on column 54, and runs from kSize - 35 = 265 down to the
    // widget bottom.
    EXPECT_EQ(state->box, (SceneRect{24, 265, 84, 300}));
}

TEST(RawStrip, CounterOfTheFirstColumnOnlyAboveSixtyColumns) {
    struct Case {
        std::size_t records;
        std::vector<std::pair<std::string, int>> labels;
        std::size_t segments;  // of the one visible channel
    };
    // Traces have one segment fewer than the columns shown. With 61 records, column 0 holds
    // counter 1000 - 60 = 940. With 300 records, only 201 fit: the newest sits at x 250 and column
    // 0 holds 1000 - 200 = 800.
    const Case cases[] = {
        {0, {}, 0},
        {1, {{"1000", 50}}, 0},
        {60, {{"1000", 109}}, 59},
        {61, {{"940", 50}, {"1000", 110}}, 60},    // column 0 shows the 60th newest
        {300, {{"800", 50}, {"1000", 250}}, 200},  // 201 columns: only the newest 201 records
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        // Only channel 5 is shown, so the segment count is that one channel's.
        const Scene s = raw_strip_scene(kSize, kSize, records(c.records), only_channel(5));
        EXPECT_EQ(counter_labels(s), c.labels);
        EXPECT_EQ(traces(s).size(), c.segments);
    }
}

TEST(RawStrip, AxisLabelsAndSmallWidgets) {
    const Scene s = raw_strip_scene(kSize, kSize, records(3), RawStripOptions{});
    EXPECT_EQ(texts_of(s, HAlign::Right), (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5", "2.0", "2.5",
                                                                    "3.0", "3.5", "4.0", "4.5", "5.0"}));
    EXPECT_EQ(find_text(s, "0.0")->box, (SceneRect{0, 240, 40, 260}));
    // The 2.5 label is centred on trunc(250 - 100.5) = 149, with 10 pixels above and below.
    EXPECT_EQ(find_text(s, "2.5")->box, (SceneRect{0, 139, 40, 159}));  // trunc(250 - 100.5)
    EXPECT_EQ(find_text(s, "5.0")->box, (SceneRect{0, 39, 40, 59}));
    EXPECT_EQ(find_text(s, "volt")->box, (SceneRect{0, 0, 50, 50}));
    EXPECT_EQ(find_text(s, "counter")->box, (SceneRect{250, 242, 300, 265}));
    EXPECT_TRUE(traces(s).empty());  // no channel shown

    // W = width - 99 (300 gives 201), so 134 leaves 35 columns and draws nothing, while 135 leaves
    // 36 and draws.
    for (auto [w, h] : {std::pair{134, kSize}, std::pair{kSize, 134}})
        EXPECT_TRUE(raw_strip_scene(w, h, records(3), only_channel(0)).items.empty()) << w << 'x' << h;
    EXPECT_FALSE(raw_strip_scene(135, 135, records(3), only_channel(0)).items.empty());
}

TEST(RawStrip, HiddenChannelsDrawNoLine) {
    std::vector<RawRecord> r = records(10);
    // Every channel of record k reads k * 1000, so each visible channel draws a trace.
    for (std::size_t k = 0; k < r.size(); ++k) r[k].channels.fill(static_cast<uint16_t>(k * 1000));
    RawStripOptions o;
    o.channel_visible = {false, true, false, false, false, false, true, false};
    const std::vector<SceneLine> t = traces(raw_strip_scene(kSize, kSize, r, o));
    // Two visible channels of 10 records give 9 segments each, drawn channel by channel: channel 1
    // in green, then channel 6 in white.
    ASSERT_EQ(t.size(), 18u);
    for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(t[k].colour, (Rgb{0, 255, 0}));
    for (std::size_t k = 9; k < 18; ++k) EXPECT_EQ(t[k].colour, (Rgb{255, 255, 255}));
}

TEST(RawStrip, StateUnderTheHeldMouse) {
    // Five records: columns x = 50 .. 54; the plot rows are strictly between 50 and 250.
    struct Case {
        ScenePoint mouse;
        const char* text;  // nullptr: none
    };
    const Case cases[] = {
        {{52, 100}, "state 230"},  // column 2 holds the 2nd newest of 5: counter 998
        {{50, 249}, "state 228"},  // column 0: counter 996
        {{52, 250}, nullptr},     {{52, 50}, nullptr}, {{55, 100}, nullptr},  // right of the newest column
        {{49, 100}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x << ',' << c.mouse.y);
        RawStripOptions o;
        o.held_mouse = c.mouse;
        // With five records, the columns sit at x 50 .. 54; y 250 and y 50 lie on the plot's
        // edges, so neither shows a state.
        const Scene s = raw_strip_scene(kSize, kSize, records(5), o);
        // The newest column's own "state 232" is always there.
        std::vector<SceneText> held;
        for (const SceneText& t : texts_starting(s, "state "))
            if (t.box.top != kSize - 35) held.push_back(t);
        if (!c.text) {
            EXPECT_TRUE(held.empty());
            continue;
        }
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].text, c.text);
        // The held label is 60 wide, centred on the mouse x, and 20 high, ending at the mouse y.
        EXPECT_EQ(held[0].box, (SceneRect{c.mouse.x - 30, c.mouse.y - 20, c.mouse.x + 30, c.mouse.y}));
    }
}

TEST(RawStrip, ThermistorTemperaturesFromTheNewestRecord) {
    std::vector<RawRecord> r = records(2);
    r[0].channels[2] = 32768;   // 2.5 V
    r[0].channels[5] = 16384;   // 1.25 V
    // If the older record were used, the texts would come from 65535 codes and differ.
    r[1].channels.fill(65535);  // older: must not be used
    RawStripOptions o;
    o.thermistor_temps = true;
    o.thermistors[0].input_channel = 2;  // 2.5^3 - 2 * 2.5^2 + 10 * 2.5 + 1 = 15.625 - 12.5 + 25 + 1
    o.thermistors[0].a = 1;
    o.thermistors[0].b = -2;
    o.thermistors[0].c = 10;
    o.thermistors[0].d = 1;
    o.thermistors[1].input_channel = 5;  // 1.25^3 = 1.953125
    o.thermistors[1].a = 1;
    // thermistors[2] zeroed, as after a failed read
    Scene s = raw_strip_scene(kSize, kSize, r, o);
    // Thermistor 3 has all coefficients zero, so it prints 0.000. Thermistor 1 is 15.625 - 12.5 +
    // 25 + 1 = 29.125.
    const SceneText* text = find_text(s, "thermistor1=29.125, thermistor2=1.953, thermistor3=0.000");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->box, (SceneRect{50, 30, 300, 50}));

    // Records have eight channels, so input channel 9 gives nan for that thermistor.
    o.thermistors[2].input_channel = 9;  // no such channel
    s = raw_strip_scene(kSize, kSize, r, o);
    EXPECT_NE(find_text(s, "thermistor1=29.125, thermistor2=1.953, thermistor3=nan"), nullptr);

    // With no records there is no newest record to read, so no thermistor text appears.
    EXPECT_TRUE(texts_starting(raw_strip_scene(kSize, kSize, {}, o), "thermistor").empty());
    o.thermistor_temps = false;
    EXPECT_TRUE(texts_starting(raw_strip_scene(kSize, kSize, r, o), "thermistor").empty());
}

TEST(RawStrip, PlatformText) {
    RawStripOptions o;
    o.platform.depth = 12.5f;
    o.platform.direction = 2;
    o.platform.temperature = 10.25f;
    o.platform.salinity = 35.125f;
    o.platform.oxygen = 5.5f;
    o.platform.p1 = -3;
    o.platform.p2 = 0;
    o.platform.p3 = 70000;
    // platform_data is still false here, so the filled-in platform fields are not shown.
    EXPECT_TRUE(texts_starting(raw_strip_scene(kSize, kSize, {}, o), "depth=").empty());
    o.platform_data = true;
    const Scene s = raw_strip_scene(kSize, kSize, {}, o);  // shown with no records too
    const SceneText* text = find_text(
        s, "depth=12.50 m, dir=2, temp=10.250 C, salin=35.125 PSU, DO=5.500 ml/l, P1=-3, P2=0, P3=70000");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->box, (SceneRect{50, 0, 300, 50}));
    EXPECT_EQ(text->align, HAlign::Centre);
}

TEST(RawStrip, FromTheRingOnlyWhileThePollerRuns) {
    LiveRing ring;
    const std::vector<RawRecord> newest_first = records(70);
    // Inserting oldest first leaves the ring with counter 1000 as its newest record, matching
    // newest_first.
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) ring.insert(*it);
    const RawStripOptions o = only_channel(0);
    // 70 records is above 60, so both counter labels are compared along with the traces.
    EXPECT_EQ(raw_strip_scene(kSize, kSize, ring, true, o).items,
              raw_strip_scene(kSize, kSize, newest_first, o).items);
    EXPECT_EQ(raw_strip_scene(kSize, kSize, ring, false, o).items,
              raw_strip_scene(kSize, kSize, {}, o).items);
}

TEST(RawStrip, SceneIsOneSnapshotWhileThePollerWrites) {
    // Column 0 and the newest column must come from one reading of the ring: their counters are
    // N - 1 apart however the writer interleaves.
    LiveRing ring;
    std::atomic<bool> done{false};
    std::jthread writer([&] {
        for (uint32_t i = 1; i <= 5000; ++i) {
            RawRecord r;
            r.counter = i;
            ring.insert(r);
        }
        done = true;
    });
    int checked = 0;
    // The loop runs until the writer finishes and at least one scene has been checked, so a fast
    // writer still gets one check.
    while (!done || checked == 0) {
        const Scene s = raw_strip_scene(kSize, kSize, ring, true, RawStripOptions{});
        const auto labels = counter_labels(s);
        // Two counter labels appear only once more than 60 records are shown, so earlier scenes
        // are skipped.
        if (labels.size() != 2) continue;
        // The newest column is at x = 50 + n - 1, so its label position gives the column count n.
        const int n = labels[1].second - 50 + 1;
        // Column 0 holds the record n - 1 older than the newest, for example counters 800 and 1000
        // when 201 columns are full.
        EXPECT_EQ(std::stoul(labels[1].first) - std::stoul(labels[0].first),
                  static_cast<unsigned long>(n - 1));
        ++checked;
    }
}

TEST(RawGraphChannels, CaptionsAndFirstVisibilityByChemistry) {
    struct Case {
        std::optional<uint8_t> type;
        std::array<bool, 8> shown;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {kChemGeneric, {1, 1, 1, 1, 1, 1, 1, 1}, "Channel 0", "Channel 7"},
        {kChemNitrate, {1, 0, 0, 0, 0, 0, 0, 0}, "Long", "Temperature"},
        {kChemPhosphate, {1, 1, 1, 1, 0, 0, 0, 0}, "Long", "Temperature"},
        {kChemPh, {1, 1, 0, 1, 1, 1, 0, 0}, "434nm", "Channel 7"},
        {kChemTa, {1, 0, 0, 0, 0, 0, 0, 0}, "Channel 0", "Channel 7"},
        {std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // With no chemistry, every channel starts hidden and there are no captions to check.
        EXPECT_EQ(raw_channel_defaults(c.type), c.shown) << (c.type ? int(*c.type) : -1);
        if (!c.type) continue;
        const auto captions = raw_channel_captions(*c.type);
        EXPECT_STREQ(captions[0], c.first);
        EXPECT_STREQ(captions[7], c.last);
    }
    EXPECT_STREQ(raw_channel_captions(kChemPh)[1], "578nm");
    EXPECT_STREQ(raw_channel_captions(kChemIron)[4], "Monitor (L)");
}
