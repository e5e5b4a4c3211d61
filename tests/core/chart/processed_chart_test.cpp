#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chart/processed_chart.h"
#include "params/chemistry_config.h"
#include "scene_query.h"

using namespace rivulet;

namespace {

constexpr uint32_t kBase = 1700000000;  // 14/11/2023 22:13:20 UTC
// A 479 x 430 widget: plot x 40 .. 439 (W = 400, x1 - x0 + 1 = 400 cells), y 40 .. 390 (H = 351).
constexpr int kWidth = 479, kHeight = 430;

// Three points spanning 4000 s and 0 .. 100 (no chemistry, so the value range is the data's),
// laid out once: x = 40 + (t - kBase) / 10, y = 390 - trunc(v * 3.51).
ProcessedChart three_points() {
    ProcessedChart c;
    c.add_point(kBase, 0);
    c.add_point(kBase + 2000, 50);
    c.add_point(kBase + 4000, 100);
    c.scene(kWidth, kHeight);
    return c;
}

}  // namespace

TEST(ValueTicks, NiceStepRule) {
    struct Case {
        double vmin, vmax;
        int h;
        double first, step;
        int count, decimals;
    };
    const Case cases[] = {
        {0, 500, 351, 0, 60, 9, 0},   // rows 9, raw 55.6 -> 60: 0 .. 480
        {0, 500, 386, 0, 50, 11, 0},  // rows 10, raw 50: 0 .. 500
        {7.5, 8.5, 386, 7.5, 0.1, 11, 2},
        {0, 50, 386, 0, 5, 11, 1},          // last label 50: one decimal
        {7.53, 8.47, 386, 7.6, 0.1, 9, 2},  // labels start at the first multiple inside the range
        // Binary quotients a hair off whole numbers: 0.3 / 0.1 is 3.0000000000000004 (a plain ceil
        // would step by 0.4), 2.8 / 0.4 is 6.999999999999999 (a plain floor would stop at 2.4),
        // 0.14 / 0.02 is 7.000000000000001 (a plain ceil would start at 0.16).
        {0, 2.7, 351, 0, 0.3, 10, 2},
        {0, 2.8, 351, 0, 0.4, 8, 2},
        {0.14, 0.24, 351, 0.14, 0.02, 6, 2},
        {0, 500, 70, 0, 500, 2, 0},  // one row: the two ends
        {0, 500, 69, 0, 0, 0, 2},    // fewer than two rows fit
        {5, 5, 386, 0, 0, 0, 2},     // no range
        {0, 5e-324, 386, 0, 0, 0, 2},  // one subnormal wide: no step divides it (once a NaN count)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vmin << ".." << c.vmax << " on " << c.h);
        const ValueTicks t = value_ticks(c.vmin, c.vmax, c.h);
        EXPECT_EQ(t.count, c.count);
        if (c.count == 0) continue;
        EXPECT_NEAR(t.first, c.first, 1e-9);
        EXPECT_NEAR(t.step, c.step, 1e-9);
        EXPECT_EQ(t.decimals, c.decimals);
    }
}

TEST(ProcessedChart, ValueLabelsInTheScene) {
    ProcessedChart c;
    c.refresh_view(kChemNitrate);  // 0 .. 500 on H = 351
    const Scene s = c.scene(kWidth, kHeight);
    EXPECT_EQ(texts_of(s, HAlign::Right),
              (std::vector<std::string>{"0", "60", "120", "180", "240", "300", "360", "420", "480"}));
    // y = 390 - trunc(v / 500 * 351): 480 -> 390 - 336, 60 -> 390 - 42
    EXPECT_EQ(find_text(s, "480")->box, (SceneRect{0, 44, 30, 64}));
    EXPECT_EQ(find_text(s, "60")->box, (SceneRect{0, 338, 30, 358}));
    const SceneText* title = find_text(s, "Nitrate (uM)");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->box, (SceneRect{5, 0, 100, 40}));
    EXPECT_TRUE(title->elide);

    // H = 69: no value labels at all
    EXPECT_TRUE(texts_of(c.scene(kWidth, 148), HAlign::Right).empty());
}

TEST(ProcessedChart, RefreshViewJoinsDefaultRangeWithData) {
    ProcessedChart c;
    c.refresh_view(kChemPh);  // data range still 0 .. 0
    EXPECT_EQ(c.full_extent().value_from, 0);
    EXPECT_EQ(c.full_extent().value_to, 8.5);
    c.add_point(kBase, 8.0);
    c.add_point(kBase + 1, 9.0);
    EXPECT_EQ(c.full_extent().value_from, 0);  // points only widen
    EXPECT_EQ(c.full_extent().value_to, 9.0);
    c.refresh_view(kChemPh);
    EXPECT_EQ(c.full_extent().value_from, 7.5);
    EXPECT_EQ(c.full_extent().value_to, 9.0);
    EXPECT_STREQ(c.axis_title(), "pH");

    c.refresh_view(10);  // not in the table
    EXPECT_EQ(c.full_extent().value_from, 7.5);
    EXPECT_EQ(c.full_extent().value_to, 9.0);
    EXPECT_EQ(c.axis_title(), nullptr);
    EXPECT_EQ(find_text(c.scene(kWidth, kHeight), "pH"), nullptr);
}

TEST(ProcessedChart, PlacesPointsAndLabelsTimeEveryHundredPixels) {
    ProcessedChart c;
    c.add_point(kBase, 0);
    c.add_point(kBase + 2000, 50);
    c.add_point(kBase + 4000, 100);
    const Scene s = c.scene(kWidth, kHeight);
    EXPECT_EQ(s.background, (Rgb{130, 130, 200}));
    EXPECT_EQ(s.font, (SceneFont{"Arial", 15, 500}));

    const std::vector<ScenePoint> expected{{40, 390}, {240, 215}, {440, 39}};  // 50 * 3.51 = 175.5
    std::vector<ScenePoint> drawn;
    for (const SceneCircle& dot : items_of<SceneCircle>(s)) {
        EXPECT_EQ(dot.radius, 2);
        EXPECT_EQ(dot.fill, kWhite);
        drawn.push_back(dot.centre);
    }
    EXPECT_EQ(drawn, expected);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ((ScenePoint{c.point(k).x, c.point(k).y}), expected[k]);

    // o = 0, 100, 200, 300 (not 400 = W): kBase + 0, 1000, 2000, 3000 s
    EXPECT_EQ(texts_of(s, HAlign::Centre),
              (std::vector<std::string>{"14/11 22:13", "14/11 22:30", "14/11 22:46", "14/11 23:03", "time"}));
    EXPECT_EQ(find_text(s, "14/11 22:30")->box, (SceneRect{90, 390, 190, 430}));
    EXPECT_EQ(find_text(s, "time")->box, (SceneRect{439, 382, 479, 405}));
}

TEST(ProcessedChart, ValuesAcrossTheWholeDoubleRangeStayInThePlot) {
    // -1e308 .. 1e308 spans more than the largest double; the scale once divided by that infinite
    // span and placed the top point at NaN.
    ProcessedChart c;
    c.add_point(kBase, -1e308);
    c.add_point(kBase + 2000, 0);
    c.add_point(kBase + 4000, 1e308);
    std::vector<ScenePoint> drawn;
    for (const SceneCircle& dot : items_of<SceneCircle>(c.scene(kWidth, kHeight))) drawn.push_back(dot.centre);
    EXPECT_EQ(drawn, (std::vector<ScenePoint>{{40, 390}, {240, 215}, {440, 39}}));
}

TEST(ProcessedChart, TimesTheCalendarRejectsAreLabelledWithTheirNumber) {
    ProcessedChart c;
    c.add_point(2147483648u, 1);  // read as signed 32 bits: far before 1970
    c.add_point(2147483648u + 400, 2);
    const Scene s = c.scene(179, kHeight);  // W = 100: one label
    ASSERT_NE(find_text(s, "2147483648"), nullptr);
    c.pick({40, 215});  // the first point: 1 of 0 .. 2 is mid-height
    EXPECT_NE(find_text(c.scene(179, kHeight), "timestamp=2147483648, value=1.00"), nullptr);
}

TEST(ProcessedChart, SinglePointOrZeroTimeSpanGoesToTheMiddleWithOneLabel) {
    ProcessedChart c;
    c.refresh_view(kChemNitrate);
    c.add_point(kBase, 250);
    Scene s = c.scene(kWidth, kHeight);
    // x = 40 + 400 / 2; y = 390 - trunc(250 / 500 * 351) = 390 - 175
    EXPECT_EQ((ScenePoint{c.point(0).x, c.point(0).y}), (ScenePoint{240, 215}));
    std::vector<std::string> labels = texts_of(s, HAlign::Centre);
    EXPECT_EQ(labels, (std::vector<std::string>{"14/11 22:13", "time"}));
    EXPECT_EQ(find_text(s, "14/11 22:13")->box, (SceneRect{190, 390, 290, 430}));

    c.add_point(kBase, 500);  // same time: still no span
    s = c.scene(kWidth, kHeight);
    EXPECT_EQ(c.point(1).x, 240);
    EXPECT_EQ(c.point(1).y, 39);
    EXPECT_EQ(texts_of(s, HAlign::Centre).size(), 2u);

    // No chemistry and one value: the value range is empty too, so the point sits mid-height
    // and there are no value labels.
    ProcessedChart flat;
    flat.add_point(kBase, 0);
    s = flat.scene(kWidth, kHeight);
    EXPECT_EQ((ScenePoint{flat.point(0).x, flat.point(0).y}), (ScenePoint{240, 390 - 175}));
    EXPECT_TRUE(texts_of(s, HAlign::Right).empty());
}

TEST(ProcessedChart, TooSmallWidgetShowsOnlyTheBackground) {
    ProcessedChart c;
    c.add_point(kBase, 1);
    EXPECT_TRUE(c.scene(113, kHeight).items.empty());  // W = 34
    EXPECT_FALSE(c.begin_drag({60, 60}));
    EXPECT_TRUE(c.scene(kWidth, 113).items.empty());  // H = 34
    EXPECT_FALSE(c.scene(114, 114).items.empty());
}

TEST(ProcessedChart, DragZoomsAlongTheLargerMovementWithTruncatedTimes) {
    // Times kBase .. kBase + 3999: the time offsets below are 101 / 400 * 3999 = 1009.7 and
    // 99 / 400 * 3999 = 989.8, truncated (rounding would give 1010 and 990).
    ProcessedChart base;
    base.add_point(kBase, 0);
    base.add_point(kBase + 3999, 100);
    base.scene(kWidth, kHeight);
    const ChartExtent full = base.full_extent();
    const ChartExtent horizontal{kBase + 1009, kBase + 3999 - 989, 0, 100};
    // y 100 .. 250 of 40 .. 390 (351 cells): 60 cells off the top, 140 off the bottom
    const ChartExtent vertical{kBase, kBase + 3999, 140.0 / 351 * 100, 100 - 60.0 / 351 * 100};
    struct Case {
        ScenePoint from, to;
        ChartExtent expected;
    };
    const Case cases[] = {
        {{141, 200}, {340, 200}, horizontal},
        {{340, 210}, {141, 200}, horizontal},  // right to left, a little slanted
        {{141, 100}, {340, 250}, horizontal},  // diagonal, mostly across: the values stay
        {{200, 100}, {250, 250}, vertical},    // diagonal, mostly down: the times stay
        {{200, 250}, {200, 100}, vertical},
        {{200, 100}, {350, 250}, vertical},  // equal movement counts as vertical
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from.x << ',' << k.from.y << " -> " << k.to.x << ',' << k.to.y);
        ProcessedChart c = base;
        ASSERT_TRUE(c.begin_drag(k.from));
        c.drag_to({k.to.x + 7, k.to.y});  // the last position counts, not the moves
        const ZoomResult r = c.end_drag(k.to);
        EXPECT_EQ(r.outcome, ZoomOutcome::Zoomed);
        EXPECT_EQ(c.depth(), 1);
        const ChartExtent e = c.current_extent();
        EXPECT_EQ(e.time_from, k.expected.time_from);
        EXPECT_EQ(e.time_to, k.expected.time_to);
        EXPECT_DOUBLE_EQ(e.value_from, k.expected.value_from);
        EXPECT_DOUBLE_EQ(e.value_to, k.expected.value_to);
        EXPECT_EQ(c.full_extent(), full);
    }

    // From outside the plot across all of it: clamped to x 40 .. 439, the whole span again.
    ProcessedChart c = base;
    ASSERT_TRUE(c.begin_drag({0, 200}));
    EXPECT_EQ(c.drag_anchor(), (ScenePoint{40, 200}));
    EXPECT_EQ(c.end_drag({900, 200}).outcome, ZoomOutcome::Zoomed);
    EXPECT_EQ(c.current_extent(), full);
}

TEST(ProcessedChart, SmallDragDoesNothingAndDrawsNoSpan) {
    ProcessedChart c = three_points();
    const std::size_t plain = c.scene(kWidth, kHeight).items.size();
    for (ScenePoint to : {ScenePoint{102, 102}, ScenePoint{98, 100}, ScenePoint{100, 98}}) {
        ASSERT_TRUE(c.begin_drag({100, 100}));
        c.drag_to(to);
        EXPECT_FALSE(c.drag_significant());
        EXPECT_EQ(c.scene(kWidth, kHeight).items.size(), plain);
        EXPECT_EQ(c.end_drag(to).outcome, ZoomOutcome::Ignored);
        EXPECT_EQ(c.depth(), 0);
        EXPECT_FALSE(c.dragging());
    }
}

TEST(ProcessedChart, SpanIndicatorFollowsTheLargerMovement) {
    ProcessedChart c = three_points();
    const SceneLine across{{100, 200}, {180, 200}, kWhite, 1};
    const SceneLine across_ticks[] = {{{100, 195}, {100, 205}, kWhite, 1},
                                      {{180, 195}, {180, 205}, kWhite, 1}};
    ASSERT_TRUE(c.begin_drag({100, 200}));
    c.drag_to({180, 210});
    std::vector<SceneLine> lines = items_of<SceneLine>(c.scene(kWidth, kHeight));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], across);
    EXPECT_EQ(lines[lines.size() - 2], across_ticks[0]);
    EXPECT_EQ(lines[lines.size() - 1], across_ticks[1]);

    c.drag_to({110, 300});
    lines = items_of<SceneLine>(c.scene(kWidth, kHeight));
    EXPECT_EQ(lines[lines.size() - 3], (SceneLine{{100, 200}, {100, 300}, kWhite, 1}));
    EXPECT_EQ(lines[lines.size() - 2], (SceneLine{{95, 200}, {105, 200}, kWhite, 1}));
    EXPECT_EQ(lines[lines.size() - 1], (SceneLine{{95, 300}, {105, 300}, kWhite, 1}));

    c.end_drag({110, 300});
    lines = items_of<SceneLine>(c.scene(kWidth, kHeight));
    EXPECT_EQ(std::find(lines.begin(), lines.end(), SceneLine{{95, 300}, {105, 300}, kWhite, 1}),
              lines.end());
}

TEST(ProcessedChart, ZoomStackIsTenDeepAndStepsBack) {
    ProcessedChart c = three_points();
    c.pick({240, 215});
    ASSERT_TRUE(c.marker());
    std::vector<ChartExtent> levels{c.current_extent()};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(c.begin_drag({100, 200}));
        ASSERT_EQ(c.end_drag({400, 200}).outcome, ZoomOutcome::Zoomed);
        levels.push_back(c.current_extent());
        c.scene(kWidth, kHeight);
    }
    EXPECT_EQ(c.depth(), 10);
    EXPECT_LT(levels[10].time_to - levels[10].time_from, levels[9].time_to - levels[9].time_from);

    ASSERT_TRUE(c.begin_drag({100, 200}));
    const ZoomResult refused = c.end_drag({400, 200});
    EXPECT_EQ(refused.outcome, ZoomOutcome::Refused);
    EXPECT_EQ(refused.message, "Max zoom number exceeded (10)");
    EXPECT_EQ(refused.caption, "Max zoom");
    EXPECT_EQ(c.depth(), 10);
    EXPECT_EQ(c.current_extent(), levels[10]);

    EXPECT_TRUE(c.zoom_out());
    EXPECT_EQ(c.depth(), 9);
    EXPECT_EQ(c.current_extent(), levels[9]);
    EXPECT_TRUE(c.marker());  // stepping back keeps the marker

    c.reset_zoom();
    EXPECT_EQ(c.depth(), 0);
    EXPECT_EQ(c.current_extent(), c.full_extent());
    EXPECT_FALSE(c.marker());
    EXPECT_FALSE(c.zoom_out());
    EXPECT_EQ(c.depth(), 0);
}

TEST(ProcessedChart, LiveEdgeSlidesGrowsOrStaysPut) {
    // Points at kBase + 1000 .. 4000 s, all of value 1 (the range starts at 0 without a chemistry);
    // x0 = 40, 400 cells for 3000 s (7.5 s a pixel).
    auto chart = [] {
        ProcessedChart c;
        for (uint32_t t = 1000; t <= 4000; t += 1000) c.add_point(kBase + t, 1);
        c.scene(kWidth, kHeight);
        return c;
    };
    struct Case {
        const char* what;
        ScenePoint from, to;
        ChartExtent before, after;  // after a point at kBase + 4500 with value 7
    };
    const Case cases[] = {
        // x 240 .. 439: from 1000 + 200 * 7.5 = 2500 to the newest point; slides by 500
        {"slides",
         {240, 200},
         {439, 200},
         {kBase + 2500, kBase + 4000, 0, 1},
         {kBase + 3000, kBase + 4500, 0, 7}},
        // across the whole plot: starts at the oldest point and reaches the newest, so it grows
        {"grows",
         {0, 200},
         {479, 200},
         {kBase + 1000, kBase + 4000, 0, 1},
         {kBase + 1000, kBase + 4500, 0, 7}},
        // x 40 .. 339 ends 100 * 7.5 = 750 s before the newest point: left alone
        {"stays",
         {40, 200},
         {339, 200},
         {kBase + 1000, kBase + 3250, 0, 1},
         {kBase + 1000, kBase + 3250, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ProcessedChart c = chart();
        ASSERT_TRUE(c.begin_drag(k.from));
        ASSERT_EQ(c.end_drag(k.to).outcome, ZoomOutcome::Zoomed);
        EXPECT_EQ(c.current_extent(), k.before);
        c.add_point(kBase + 4500, 7);
        EXPECT_EQ(c.current_extent(), k.after);
    }
}

TEST(ProcessedChart, ClickPicksTheNearestPointWithinTenPixels) {
    ProcessedChart c = three_points();  // drawn at (40, 390), (240, 215), (440, 39)
    c.add_point(kBase + 2050, 50);      // 2050 / 4000 * 400 = 205: (245, 215) once laid out
    c.pick({0, 0});                     // not laid out yet, so not at (0, 0) either
    EXPECT_EQ(c.marker(), std::nullopt);
    Scene s = c.scene(kWidth, kHeight);
    ASSERT_EQ((ScenePoint{c.point(3).x, c.point(3).y}), (ScenePoint{245, 215}));
    struct Case {
        ScenePoint click;
        std::optional<std::size_t> picked;
    };
    // Squared distances: below 100 picks.
    const Case cases[] = {
        {{246, 222}, 3},             // 1 + 49 = 50 to the fourth, 36 + 49 = 85 to the second
        {{238, 221}, 1},             // 4 + 36 = 40 to the second, 49 + 36 = 85 to the fourth
        {{40, 381}, 0},              // 81
        {{232, 209}, std::nullopt},  // 64 + 36 = 100 to the second: not below 10 pixels
        {{40, 380}, std::nullopt},   // 100
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.click.x << ',' << k.click.y);
        ProcessedChart p = c;
        p.pick({440, 39});  // something marked before, so a miss must clear it
        p.pick(k.click);
        EXPECT_EQ(p.marker(), k.picked);
    }

    c.pick({240, 215});
    s = c.scene(kWidth, kHeight);
    const SceneText* text = find_text(s, "timestamp=14/11/2023 22:46:40, value=50.00");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->box, (SceneRect{40, 0, 439, 40}));
    const std::vector<SceneLine> lines = items_of<SceneLine>(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), SceneLine{{235, 210}, {245, 220}, {255, 0, 0}, 2}),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), SceneLine{{245, 210}, {235, 220}, {255, 0, 0}, 2}),
              lines.end());
    EXPECT_EQ(items_of<SceneCircle>(s).back(), (SceneCircle{{240, 215}, 2, kWhite, Rgb{255, 0, 0}, 1}));
}

TEST(ProcessedChart, PointsOutsideTheExtentAreNeitherDrawnNorPicked) {
    ProcessedChart c = three_points();
    c.pick({40, 390});
    ASSERT_EQ(c.marker(), 0u);
    ASSERT_TRUE(c.begin_drag({140, 200}));
    ASSERT_EQ(c.end_drag({439, 200}).outcome, ZoomOutcome::Zoomed);  // from kBase + 1000
    const Scene s = c.scene(kWidth, kHeight);
    EXPECT_EQ(items_of<SceneCircle>(s).size(), 2u);
    EXPECT_EQ((ScenePoint{c.point(0).x, c.point(0).y}), (ScenePoint{40, 390}));  // kept from before
    EXPECT_TRUE(texts_starting(s, "timestamp=").empty());                        // marked, not drawn
    c.pick({40, 390});
    EXPECT_EQ(c.marker(), std::nullopt);
}

TEST(ProcessedChart, TwoMarkersShowTheirDifference) {
    ProcessedChart c = three_points();
    c.pick({40, 390});
    c.pick_second({240, 215});
    Scene s = c.scene(kWidth, kHeight);
    const SceneText* diff = find_text(s, "dt=0h 33m 20s, dvalue=50.000");
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->box, (SceneRect{40, 20, 439, 40}));
    EXPECT_EQ(find_text(s, "timestamp=14/11/2023 22:13:20, value=0.00")->box, (SceneRect{40, 0, 439, 20}));
    const std::vector<SceneLine> lines = items_of<SceneLine>(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), SceneLine{{235, 210}, {245, 220}, {255, 255, 0}, 2}),
              lines.end());

    // Second before first: a negative difference. New points change neither marker.
    c.pick({440, 39});
    c.add_point(kBase + 5000, 3);
    s = c.scene(kWidth, kHeight);
    EXPECT_NE(find_text(s, "dt=-0h 33m 20s, dvalue=-50.000"), nullptr);

    c.reset_zoom();
    s = c.scene(kWidth, kHeight);
    EXPECT_FALSE(c.marker());
    EXPECT_FALSE(c.second_marker());
    EXPECT_TRUE(texts_starting(s, "dt=").empty());
    EXPECT_TRUE(texts_starting(s, "timestamp=").empty());
}

TEST(ProcessedChart, DurationText) {
    const std::pair<int64_t, const char*> cases[] = {
        {3723, "1h 02m 03s"}, {0, "0h 00m 00s"},        {59, "0h 00m 59s"},
        {-61, "-0h 01m 01s"}, {360000, "100h 00m 00s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text);
}

TEST(ProcessedChart, FourHundredAndFirstPointDropsTheOldest) {
    ProcessedChart c;
    c.refresh_view(kChemPh);  // 7.5 .. 8.5, so only the points' values reach below 7.5
    for (uint32_t i = 0; i < 400; ++i) c.add_point(kBase + i, i);
    c.scene(kWidth, kHeight);
    c.pick({c.point(0).x, c.point(0).y});
    c.pick_second({c.point(1).x, c.point(1).y});
    ASSERT_EQ(c.marker(), 0u);
    ASSERT_EQ(c.second_marker(), 1u);
    EXPECT_EQ(c.full_extent(), (ChartExtent{kBase, kBase + 399, 0, 399}));

    c.add_point(kBase + 400, 400);
    EXPECT_EQ(c.size(), 400u);
    EXPECT_EQ(c.point(0).time, kBase + 1);
    EXPECT_EQ(c.point(399).time, kBase + 400);
    EXPECT_EQ(c.full_extent(), (ChartExtent{kBase + 1, kBase + 400, 1, 400}));
    EXPECT_EQ(c.data_from(), 1);
    EXPECT_EQ(c.data_to(), 400);
    EXPECT_EQ(c.marker(), std::nullopt);  // its point is gone
    EXPECT_EQ(c.second_marker(), 0u);     // still the same point, now the oldest
}

TEST(ProcessedChart, NonFiniteValuesAreRefused) {
    ProcessedChart c;
    EXPECT_FALSE(c.add_point(kBase, std::nan("")));
    EXPECT_FALSE(c.add_point(kBase, -HUGE_VAL));
    EXPECT_TRUE(c.add_point(kBase + 1, 2));
    EXPECT_EQ(c.size(), 1u);
    EXPECT_EQ(c.full_extent(), (ChartExtent{kBase + 1, kBase + 1, 0, 2}));
}
