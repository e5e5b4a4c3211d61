#pragma once
// The raw strip chart: the eight channels of the newest raw records on a fixed 0 to 5 V scale, one
// record per pixel column with the newest at the right, and optional lines of platform data and
// thermistor temperatures. It keeps no data: every scene is built from the records it is given.
#include <array>
#include <optional>
#include <span>

#include "chart/scene.h"
#include "monitor/live_ring.h"
#include "monitor/raw_record.h"
#include "params/chemistry_params.h"

namespace rivulet {

// Trace colour of each channel, also the colour of its swatch beside the visibility check box.
inline constexpr std::array<Rgb, 8> kChannelColours{{
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 0},
    {0, 255, 255},
    {255, 0, 255},
    {255, 255, 255},
    {0, 0, 0},
}};

// What the hosting view decides, read at every scene.
struct RawStripOptions {
    std::array<bool, 8> channel_visible{};
    bool platform_data = false;  // "Platform Data"
    PlatformSnapshot platform;
    bool thermistor_temps = false;  // "Thermistor Temps"
    std::array<ThermistorCalibration, 3> thermistors{};
    std::optional<ScenePoint> held_mouse;  // while the left button is held
};

// Records newest first (at most one per plot column is used). Traces are emitted channel by
// channel, left to right, so that consecutive lines share a pen; the counter and state texts come
// after them so that no trace covers them. A thermistor whose input channel is above 7 shows "nan".
Scene raw_strip_scene(int width, int height, std::span<const RawRecord> newest_first,
                      const RawStripOptions& options);

// The same from the ring, taken in one snapshot; no records while the poller is not running.
Scene raw_strip_scene(int width, int height, const LiveRing& ring, bool poller_running,
                      const RawStripOptions& options);

}  // namespace rivulet
