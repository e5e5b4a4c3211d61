#pragma once
// The processed chart: a scatter plot of processed results (value over time) with value ticks,
// time labels, click-to-inspect markers and a one-dimensional drag zoom ten levels deep. The
// widget forwards its mouse events and size here and paints what scene() returns.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/scene.h"

namespace rivulet {

// A screen position no scene has computed yet; such a point cannot be picked.
inline constexpr int32_t kNotPlaced = INT32_MIN;

struct ChartPoint {
    uint32_t time = 0;  // seconds since 1970, UTC
    double value = 0;
    int32_t x = kNotPlaced, y = kNotPlaced;  // where the last scene drew it
};

struct ChartExtent {
    uint32_t time_from = 0, time_to = 0;
    double value_from = 0, value_to = 0;
    bool operator==(const ChartExtent&) const = default;
};

struct ChemistryAxis {
    const char* title;
    double from, to;  // default value range
};
// The value axis of a chemistry type; nullptr for a type not in the table.
const ChemistryAxis* chemistry_axis(uint8_t chemistry_type);

// Value labels of an axis from vmin to vmax on a plot `plot_height` pixels high (the nice-step
// rule): rows = floor(H / 35) - 1, a step of 1..10 times a power of ten, labels at the multiples
// of the step inside the range. Empty when fewer than two rows fit or the range is empty.
struct ValueTicks {
    double first = 0, step = 0;
    int count = 0;
    int decimals = 2;  // "%.0f" from a last label of 100, "%.1f" from 10, else "%.2f"
    double value(int k) const { return first + k * step; }
};
ValueTicks value_ticks(double vmin, double vmax, int plot_height);

// A signed duration as "1h 02m 03s": hours always shown and not wrapped into days, minutes and
// seconds two digits, a leading '-' when negative.
std::string format_duration(int64_t seconds);

enum class ZoomOutcome {
    Ignored,  // not dragging, no plot yet, or a drag of 2 pixels or less
    Zoomed,
    Refused,  // ten levels already; show `message` captioned `caption`
};
struct ZoomResult {
    ZoomOutcome outcome = ZoomOutcome::Ignored;
    std::string message;
    std::string caption;
};

class ProcessedChart {
  public:
    static constexpr std::size_t kCapacity = 400;
    static constexpr int kMaxDepth = 10;

    // Sets the axis title and widens the full extent's value range to the chemistry's default
    // range joined with the data range (0 .. 0 before the first point, so a pH chart refreshed
    // before its first point spans 0 .. 8.5). A type not in the table leaves the range as it is
    // and clears the title.
    void refresh_view(uint8_t chemistry_type);

    // Appends a point; the 401st drops the oldest (a store that stopped taking points would freeze
    // the chart of a long deployment), and the full extent and data range then cover the points
    // kept. A zoom window that reaches the newest data follows it: it slides, or grows when it
    // also starts at the oldest point. A value that is not finite is refused (false): no range
    // could hold it.
    bool add_point(uint32_t time, double value);

    // Zoom by a drag: begin (false when no scene has laid out a plot yet), move, end. Positions
    // are clamped into the plot area of the last scene.
    bool begin_drag(ScenePoint p);
    void drag_to(ScenePoint p);
    ZoomResult end_drag(ScenePoint p);
    // Zooms the current extent to the span between two plot positions, along the axis with the
    // larger movement (vertical on a tie); refused at ten levels.
    ZoomResult zoom_in(ScenePoint anchor, ScenePoint current);
    // One level back (right click); false at depth 0.
    bool zoom_out();
    // Back to the full extent ("Reset Graph"); clears both markers.
    void reset_zoom();

    // A click: marks the point inside the current extent nearest to p by its last screen
    // position, when it is closer than 10 pixels; otherwise clears the marker.
    void pick(ScenePoint p);
    // The same for the second marker (shift-click), drawn with a yellow cross. With both markers
    // set the scene shows their difference, second minus first, "dt=1h 02m 03s, dvalue=%.3f", under
    // the first marker's text, even while a marker lies outside the current extent. New points
    // leave both markers alone; a marker whose point is dropped as the oldest is cleared.
    void pick_second(ScenePoint p);

    // Lays the chart out on a widget of this size (client rectangle L, T, R, B = 0, 0, width,
    // height), stores each drawn point's screen position and the plot area (for picking and
    // zooming), and returns what to paint.
    Scene scene(int width, int height);

    std::size_t size() const { return count_; }
    const ChartPoint& point(std::size_t k) const;  // k = 0 the oldest kept
    const ChartExtent& full_extent() const { return full_; }
    ChartExtent current_extent() const { return depth_ == 0 ? full_ : stack_[depth_ - 1]; }
    double data_from() const { return data_from_; }
    double data_to() const { return data_to_; }
    int depth() const { return depth_; }
    const char* axis_title() const { return title_; }  // nullptr: none
    std::optional<std::size_t> marker() const { return index_of(marker_); }
    std::optional<std::size_t> second_marker() const { return index_of(second_marker_); }
    bool dragging() const { return dragging_; }
    ScenePoint drag_anchor() const { return anchor_; }
    ScenePoint drag_current() const { return current_; }
    // A drag moved by more than 2 pixels along either axis (and then draws its span indicator).
    bool drag_significant() const;

  private:
    struct Layout {
        int left, top, right, bottom;
        int plot_width() const { return right - left - 79; }
        int plot_height() const { return bottom - top - 79; }
    };

    ChartPoint& at(std::size_t k) { return points_[(head_ + k) % kCapacity]; }
    std::optional<std::size_t> index_of(std::optional<uint64_t> serial) const;
    std::optional<uint64_t> nearest(ScenePoint p) const;
    ScenePoint clamp_to_plot(ScenePoint p) const;
    void drop_oldest();

    std::array<ChartPoint, kCapacity> points_{};
    std::size_t head_ = 0, count_ = 0;
    uint64_t first_serial_ = 0;  // serial number of the oldest kept point; markers hold serials
    ChartExtent full_;
    double data_from_ = 0, data_to_ = 0;
    std::optional<ChemistryAxis> axis_;  // the last known chemistry's default range
    const char* title_ = nullptr;
    std::array<ChartExtent, kMaxDepth> stack_{};
    int depth_ = 0;
    std::optional<uint64_t> marker_, second_marker_;
    bool dragging_ = false;
    ScenePoint anchor_, current_;
    std::optional<Layout> layout_;  // of the last scene; none when it was too small for a plot
};

}  // namespace rivulet
