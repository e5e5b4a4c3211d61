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

// The raw graph view's channel check boxes: their captions for a chemistry (nutrients name the
// paths and monitors, pH the two wavelengths, others "Channel k"), and which channels the first
// raw graph of a program run shows (Generic all, Phosphate 0-3, pH 0, 1, 3, 4 and 5, others 0;
// none when the chemistry could not be read).
std::array<const char*, 8> raw_channel_captions(uint8_t chemistry_type);
std::array<bool, 8> raw_channel_defaults(std::optional<uint8_t> chemistry_type);

// Records newest first (at most one per plot column is used). Traces are emitted channel by
// channel, left to right, so that consecutive lines share a pen; the counter and state texts come
// after them so that no trace covers them. A thermistor whose input channel is above 7 shows "nan".
Scene raw_strip_scene(int width, int height, std::span<const RawRecord> newest_first,
                      const RawStripOptions& options);

// The same from the ring, taken in one snapshot; no records while the poller is not running.
Scene raw_strip_scene(int width, int height, const LiveRing& ring, bool poller_running,
                      const RawStripOptions& options);

}  // namespace rivulet
