#include "chart/scene.h"

namespace rivulet {

void add_client_frame(Scene& scene, const SceneRect& c) {
    // Each 2-pixel line sits one pixel in from the edge it follows, so that both of its pixel
    // rows (or columns) fall inside the widget.
    const int l = c.left + 1, t = c.top + 1, r = c.right - 1, b = c.bottom - 1;
    scene.items.emplace_back(SceneLine{{c.left, t}, {c.right, t}, kFrameGrey, 2});
    scene.items.emplace_back(SceneLine{{r, c.top}, {r, c.bottom}, kFrameGrey, 2});
    scene.items.emplace_back(SceneLine{{c.left, b}, {c.right, b}, kFrameGrey, 2});
    scene.items.emplace_back(SceneLine{{l, c.top}, {l, c.bottom}, kFrameGrey, 2});
    scene.items.emplace_back(SceneLine{{c.left, b}, {c.right, b}, kWhite, 1});
}

}  // namespace rivulet
