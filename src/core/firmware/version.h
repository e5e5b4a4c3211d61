#pragma once
// The desktop program's own version text, shown beside the sensor's firmware version.

namespace rivulet {

inline constexpr char kGuiVersion[] = "1.0f";

}  // namespace rivulet
