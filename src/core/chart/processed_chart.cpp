#include "chart/processed_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/format.h"
#include "util/time.h"

namespace rivulet {

namespace {

constexpr Rgb kBackground{130, 130, 200};
constexpr Rgb kMarkerRed{255, 0, 0};
constexpr Rgb kSecondMarkerYellow{255, 255, 0};

constexpr ChemistryAxis kAxes[] = {
    {"value", 0, 100},         {"Nitrate (uM)", 0, 500},  {"Phosphate (uM)", 0, 5}, {"Silicate (uM)", 0, 300},
    {"pH", 7.5, 8.5},          {"Nitrite (uM)", 0, 500},  {"Iron (uM)", 0, 500},    {"TA (umol/kg)", 0, 500},
    {"DIC (umol/kg)", 0, 500}, {"Ammonia (?\?\?)", 0, 5},  // escaped: "??)" is a trigraph
};

// Times are scaled in whole numbers, multiplied before divided, so that every truncation of a time
// or a time position is exact: in doubles 2050 / 4000 * 400 is 204.99999999999997, a pixel short.

// Quotients that are whole numbers in decimal often come out a hair off in binary (0.07 / 0.01 is
// 7.000000000000001), and ceil or floor would then move a step or a label by one.
constexpr double kSlack = 1e-9;

std::string time_label(uint32_t t) {
    if (auto c = live_calendar(t)) return format("%02d/%02d %02d:%02d", c->day, c->month, c->hour, c->minute);
    return format("%u", t);
}

std::string marker_text(const ChartPoint& p) {
    if (auto c = live_calendar(p.time))
        return format("timestamp=%02d/%02d/%d %02d:%02d:%02d, value=%.2f", c->day, c->month, c->year, c->hour,
                      c->minute, c->second, p.value);
    return format("timestamp=%u, value=%.2f", p.time, p.value);
}

bool inside(const ChartExtent& e, const ChartPoint& p) {
    return e.time_from <= p.time && p.time <= e.time_to && e.value_from <= p.value && p.value <= e.value_to;
}

void add_marker(Scene& s, const ChartPoint& p, Rgb colour) {
    s.items.emplace_back(SceneLine{{p.x - 5, p.y - 5}, {p.x + 5, p.y + 5}, colour, 2});
    s.items.emplace_back(SceneLine{{p.x + 5, p.y - 5}, {p.x - 5, p.y + 5}, colour, 2});
    s.items.emplace_back(SceneCircle{{p.x, p.y}, 2, kWhite, colour, 1});
}

}  // namespace

const ChemistryAxis* chemistry_axis(uint8_t chemistry_type) {
    return chemistry_type < std::size(kAxes) ? &kAxes[chemistry_type] : nullptr;
}

ValueTicks value_ticks(double vmin, double vmax, int plot_height) {
    ValueTicks t;
    const int rows = plot_height / 35 - 1;
    if (rows < 1 || !(vmax > vmin) || !std::isfinite(vmax - vmin)) return t;
    const double raw = (vmax - vmin) / rows;
    const double unit = std::pow(10.0, std::ceil(std::log10(raw) - 1));
    t.step = std::ceil(raw / unit - kSlack) * unit;
    t.first = std::ceil(vmin / t.step - kSlack) * t.step;
    // A range narrower than the doubles can divide into rows (a few subnormals wide) has no step.
    if (!(t.step > 0) || !std::isfinite(t.step)) return ValueTicks{};
    const double last = std::floor(vmax / t.step + kSlack) * t.step;
    // Never more than rows + 1 labels, nor fewer than none when no multiple of the step is in range.
    // Clamped as a double: the quotient need not fit an int.
    const double labels = std::floor((last - t.first) / t.step + 0.5) + 1;
    t.count = labels >= 1 ? static_cast<int>(std::min(labels, static_cast<double>(rows + 1))) : 0;
    t.decimals = last >= 100 ? 0 : last >= 10 ? 1 : 2;
    return t;
}

std::string format_duration(int64_t seconds) {
    const uint64_t m = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    return format("%s%lluh %02llum %02llus", seconds < 0 ? "-" : "",
                  static_cast<unsigned long long>(m / 3600), static_cast<unsigned long long>(m / 60 % 60),
                  static_cast<unsigned long long>(m % 60));
}

void ProcessedChart::refresh_view(uint8_t chemistry_type) {
    const ChemistryAxis* axis = chemistry_axis(chemistry_type);
    if (!axis) {
        title_ = nullptr;
        return;
    }
    axis_ = *axis;
    title_ = axis->title;
    full_.value_from = std::min(axis->from, data_from_);
    full_.value_to = std::max(axis->to, data_to_);
}

const ChartPoint& ProcessedChart::point(std::size_t k) const {
    return points_[(head_ + k) % kCapacity];
}

void ProcessedChart::drop_oldest() {
    head_ = (head_ + 1) % kCapacity;
    --count_;
    ++first_serial_;
    const ChartPoint& first = at(0);
    full_.time_from = full_.time_to = first.time;
    data_from_ = data_to_ = first.value;
    for (std::size_t k = 1; k < count_; ++k) {
        const ChartPoint& p = at(k);
        full_.time_from = std::min(full_.time_from, p.time);
        full_.time_to = std::max(full_.time_to, p.time);
        data_from_ = std::min(data_from_, p.value);
        data_to_ = std::max(data_to_, p.value);
    }
    // Before any chemistry is known the full range started at 0 .. 0 and only widened.
    const double base_from = axis_ ? axis_->from : 0.0, base_to = axis_ ? axis_->to : 0.0;
    full_.value_from = std::min(base_from, data_from_);
    full_.value_to = std::max(base_to, data_to_);
}

bool ProcessedChart::add_point(uint32_t t, double v) {
    if (!std::isfinite(v)) return false;
    if (count_ == kCapacity) drop_oldest();
    at(count_) = ChartPoint{t, v};
    if (count_ == 0) {
        full_.time_from = full_.time_to = t;
        data_from_ = data_to_ = v;
    } else {
        data_from_ = std::min(data_from_, v);
        data_to_ = std::max(data_to_, v);
    }
    if (depth_ > 0) {
        ChartExtent& z = stack_[depth_ - 1];
        if (z.time_to == full_.time_to) {
            if (t > full_.time_to) {
                if (z.time_from == full_.time_from) {
                    z.time_to = t;
                } else {
                    const uint32_t shift = t - full_.time_to;
                    z.time_from += shift;
                    z.time_to = t;
                }
            }
            z.value_from = std::min(z.value_from, v);
            z.value_to = std::max(z.value_to, v);
        }
    }
    full_.time_from = std::min(full_.time_from, t);
    full_.time_to = std::max(full_.time_to, t);
    full_.value_from = std::min(full_.value_from, v);
    full_.value_to = std::max(full_.value_to, v);
    ++count_;
    return true;
}

ScenePoint ProcessedChart::clamp_to_plot(ScenePoint p) const {
    const Layout& g = *layout_;
    return {std::clamp(p.x, g.left + 40, g.right - 40), std::clamp(p.y, g.top + 40, g.bottom - 40)};
}

bool ProcessedChart::drag_significant() const {
    return std::abs(current_.x - anchor_.x) > 2 || std::abs(current_.y - anchor_.y) > 2;
}

bool ProcessedChart::begin_drag(ScenePoint p) {
    if (!layout_) return false;
    dragging_ = true;
    anchor_ = current_ = clamp_to_plot(p);
    return true;
}

void ProcessedChart::drag_to(ScenePoint p) {
    if (dragging_ && layout_) current_ = clamp_to_plot(p);
}

ZoomResult ProcessedChart::end_drag(ScenePoint p) {
    if (!dragging_) return {};
    dragging_ = false;
    if (!layout_) return {};
    current_ = clamp_to_plot(p);
    return zoom_in(anchor_, current_);
}

ZoomResult ProcessedChart::zoom_in(ScenePoint anchor, ScenePoint current) {
    if (!layout_) return {};
    anchor = clamp_to_plot(anchor);
    current = clamp_to_plot(current);
    const int dx = std::abs(current.x - anchor.x), dy = std::abs(current.y - anchor.y);
    if (dx <= 2 && dy <= 2) return {};
    if (depth_ == kMaxDepth)
        return {ZoomOutcome::Refused, format("Max zoom number exceeded (%d)", kMaxDepth), "Max zoom"};
    const ChartExtent prev = current_extent();
    ChartExtent next = prev;
    const Layout& g = *layout_;
    if (dy < dx) {
        const int x0 = g.left + 40, x1 = g.right - 40;
        const int a = std::min(anchor.x, current.x), b = std::max(anchor.x, current.x);
        const uint64_t span = prev.time_to - prev.time_from;
        const uint64_t cells = static_cast<uint64_t>(x1 - x0 + 1);
        next.time_from = prev.time_from + static_cast<uint32_t>(static_cast<uint64_t>(a - x0) * span / cells);
        next.time_to = prev.time_to - static_cast<uint32_t>(static_cast<uint64_t>(x1 - b) * span / cells);
    } else {
        const int y0 = g.top + 40, y1 = g.bottom - 40;
        const int a = std::min(anchor.y, current.y), b = std::max(anchor.y, current.y);
        const double span = prev.value_to - prev.value_from;
        const double cells = y1 - y0 + 1;
        next.value_to = prev.value_to - (a - y0) / cells * span;
        next.value_from = prev.value_from + (y1 - b) / cells * span;
    }
    stack_[depth_++] = next;
    return {ZoomOutcome::Zoomed, {}, {}};
}

bool ProcessedChart::zoom_out() {
    if (depth_ == 0) return false;
    --depth_;
    return true;
}

void ProcessedChart::reset_zoom() {
    depth_ = 0;
    marker_.reset();
    second_marker_.reset();
}

std::optional<std::size_t> ProcessedChart::index_of(std::optional<uint64_t> serial) const {
    if (!serial || *serial < first_serial_) return std::nullopt;  // dropped with the oldest points
    return static_cast<std::size_t>(*serial - first_serial_);
}

std::optional<uint64_t> ProcessedChart::nearest(ScenePoint p) const {
    if (!layout_) return std::nullopt;
    const ChartExtent e = current_extent();
    std::optional<uint64_t> best;
    double best_d2 = 100.0;  // below 10 pixels
    for (std::size_t k = 0; k < count_; ++k) {
        const ChartPoint& q = point(k);
        if (!inside(e, q)) continue;  // one not laid out yet is at kNotPlaced, far from any click
        const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best_d2) {
            best_d2 = d2;
            best = first_serial_ + k;
        }
    }
    return best;
}

void ProcessedChart::pick(ScenePoint p) {
    marker_ = nearest(p);
}

void ProcessedChart::pick_second(ScenePoint p) {
    second_marker_ = nearest(p);
}

Scene ProcessedChart::scene(int width, int height) {
    Scene s;
    s.width = width;
    s.height = height;
    s.background_rect = {0, 0, width, height};
    s.background = kBackground;
    const Layout g{0, 0, width, height};
    const int L = g.left, T = g.top, R = g.right, B = g.bottom;
    const int W = g.plot_width(), H = g.plot_height();
    if (W < 35 || H < 35) {
        layout_.reset();
        return s;
    }
    layout_ = g;

    const ChartExtent e = current_extent();
    const ValueTicks ticks = value_ticks(e.value_from, e.value_to, H);
    s.items.reserve(20 + static_cast<std::size_t>(ticks.count) + static_cast<std::size_t>(W / 100) + count_);

    add_client_frame(s, {L, T, R, B});
    s.items.emplace_back(SceneLine{{L + 35, B - 40}, {L + 35, T + 40}, kWhite, 1});
    s.items.emplace_back(SceneLine{{L + 40, B - 35}, {R - 40, B - 35}, kWhite, 1});

    const double vspan = e.value_to - e.value_from;
    const uint64_t tspan = e.time_to - e.time_from;
    // A value or time span of zero has no scale: its points go to the middle of the plot. A span
    // wider than the largest double (-1e308 .. 1e308) is taken in halves, which do not overflow.
    auto y_of = [&](double v) {
        if (!(vspan > 0)) return (B - 40) - H / 2;
        const double f = std::isfinite(vspan) ? (v - e.value_from) / vspan
                                              : (v / 2 - e.value_from / 2) / (e.value_to / 2 - e.value_from / 2);
        return (B - 40) - static_cast<int>(std::clamp(f, 0.0, 1.0) * H);
    };
    auto x_of = [&](uint32_t t) {
        return tspan > 0 ? static_cast<int>((t - e.time_from) * static_cast<uint64_t>(W) / tspan) + L + 40
                         : L + 40 + W / 2;
    };

    for (int k = 0; k < ticks.count; ++k) {
        const double v = ticks.value(k);
        const int y = y_of(v);
        s.items.emplace_back(SceneText{
            format("%.*f", ticks.decimals, v), {L, y - 10, L + 30, y + 10}, HAlign::Right, false, kWhite});
    }
    if (title_)
        s.items.emplace_back(SceneText{title_, {L + 5, T, L + 100, T + 40}, HAlign::Left, true, kWhite});

    if (tspan > 0) {
        for (int o = 0; o < W; o += 100) {
            const uint32_t t = e.time_from + static_cast<uint32_t>(static_cast<uint64_t>(o) * tspan /
                                                                   static_cast<uint64_t>(W));
            s.items.emplace_back(SceneText{
                time_label(t), {L + 40 + o - 50, B - 40, L + 40 + o + 50, B}, HAlign::Centre, false, kWhite});
        }
    } else {
        const int x = x_of(e.time_from);
        s.items.emplace_back(
            SceneText{time_label(e.time_from), {x - 50, B - 40, x + 50, B}, HAlign::Centre, false, kWhite});
    }
    s.items.emplace_back(SceneText{"time", {R - 40, B - 48, R, B - 25}, HAlign::Centre, false, kWhite});

    const std::optional<std::size_t> first = marker(), second = second_marker();
    bool first_drawn = false, second_drawn = false;
    for (std::size_t k = 0; k < count_; ++k) {
        ChartPoint& p = at(k);
        if (!inside(e, p)) continue;
        p.x = x_of(p.time);
        p.y = y_of(p.value);
        s.items.emplace_back(SceneCircle{{p.x, p.y}, 2, kWhite, std::nullopt, 0});
        first_drawn = first_drawn || first == k;
        second_drawn = second_drawn || second == k;
    }

    if (first_drawn) add_marker(s, point(*first), kMarkerRed);
    if (second_drawn) add_marker(s, point(*second), kSecondMarkerYellow);
    const bool difference = first && second;
    if (first_drawn) {
        const int bottom = difference ? T + 20 : T + 40;
        s.items.emplace_back(SceneText{
            marker_text(point(*first)), {L + 40, T, R - 40, bottom}, HAlign::Centre, false, kWhite});
    }
    if (difference) {
        const ChartPoint &a = point(*first), &b = point(*second);
        const int64_t dt = static_cast<int64_t>(b.time) - static_cast<int64_t>(a.time);
        s.items.emplace_back(
            SceneText{format("dt=%s, dvalue=%.3f", format_duration(dt).c_str(), b.value - a.value),
                      {L + 40, T + 20, R - 40, T + 40},
                      HAlign::Centre,
                      false,
                      kWhite});
    }

    if (dragging_ && drag_significant()) {
        const ScenePoint a = anchor_, c = current_;
        if (std::abs(c.y - a.y) < std::abs(c.x - a.x)) {
            s.items.emplace_back(SceneLine{a, {c.x, a.y}, kWhite, 1});
            s.items.emplace_back(SceneLine{{a.x, a.y - 5}, {a.x, a.y + 5}, kWhite, 1});
            s.items.emplace_back(SceneLine{{c.x, a.y - 5}, {c.x, a.y + 5}, kWhite, 1});
        } else {
            s.items.emplace_back(SceneLine{a, {a.x, c.y}, kWhite, 1});
            s.items.emplace_back(SceneLine{{a.x - 5, a.y}, {a.x + 5, a.y}, kWhite, 1});
            s.items.emplace_back(SceneLine{{a.x - 5, c.y}, {a.x + 5, c.y}, kWhite, 1});
        }
    }
    return s;
}

}  // namespace rivulet
