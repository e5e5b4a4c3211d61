#pragma once
// What a chart draws, as a display list that a painter renders item by item in order. Painting on
// screen, exporting an image and the tests all read the same list, so the chart's arithmetic is
// decided once, here, and the painter has no geometry of its own.
//
// Coordinates are pixels of the widget, (0, 0) at its top left. A box's right and bottom are
// exclusive, as the boxes of the charts' texts are given. Lines are drawn without antialiasing;
// a 2-pixel line at y covers the rows y - 1 and y (x likewise for vertical lines).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rivulet {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct ScenePoint {
    int x = 0, y = 0;
    bool operator==(const ScenePoint&) const = default;
};

struct SceneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SceneRect&) const = default;
};

// One font for every text of a scene; the weight is on the 100 (thin) to 900 (black) scale.
struct SceneFont {
    std::string family = "Arial";
    int pixel_height = 15;
    int weight = 500;
    bool operator==(const SceneFont&) const = default;
};

struct SceneLine {
    ScenePoint from, to;
    Rgb colour;
    int width = 1;
    bool operator==(const SceneLine&) const = default;
};

struct SceneCircle {
    ScenePoint centre;
    int radius = 0;
    Rgb fill;
    std::optional<Rgb> outline;  // none: the fill only
    int outline_width = 0;
    bool operator==(const SceneCircle&) const = default;
};

enum class HAlign : uint8_t { Left, Centre, Right };

// Vertically centred in its box, on a transparent background; with `elide` a text too wide for
// its box ends in an ellipsis.
struct SceneText {
    std::string text;
    SceneRect box;
    HAlign align = HAlign::Left;
    bool elide = false;
    Rgb colour;
    bool operator==(const SceneText&) const = default;
};

using SceneItem = std::variant<SceneLine, SceneCircle, SceneText>;

struct Scene {
    int width = 0, height = 0;
    SceneRect background_rect;  // filled first
    Rgb background;
    SceneFont font;
    std::vector<SceneItem> items;  // painted in this order, over the background
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kFrameGrey{100, 100, 100};

// The frame both charts draw around their client rectangle: a 2-pixel grey outline inside it, then
// a white line along its last row.
void add_client_frame(Scene& scene, const SceneRect& client);

}  // namespace rivulet
