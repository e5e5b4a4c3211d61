#pragma once
// What the output views keep for the program's run, so that it survives switching views: the raw
// graph's options (its channels are chosen once, by the first raw graph of the run) and the files
// the lists were last saved to.
#include <QString>
#include <array>
#include <optional>

namespace rivulet::gui {

struct ViewMemory {
    std::optional<std::array<bool, 8>> channel_visible;
    bool platform_data = false;
    bool thermistor_temps = false;
    QString processed_save_path;
    QString diagnostics_save_path;
};

}  // namespace rivulet::gui
