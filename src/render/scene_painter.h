#pragma once
// Paints a chart's scene (core/chart) with QPainter, item by item: on screen, into an image and
// into an SVG file alike, so that a saved graph is exactly what the screen shows. Qt's painting
// and its SVG writer only, no widgets: the command-line tool draws with it too.
#include <QString>

#include "chart/scene.h"

class QPainter;

namespace rivulet::render {

void paint_scene(QPainter& painter, const Scene& scene);

// Writes the scene to `path`: SVG when the name ends in ".svg" (any case), PNG otherwise. False
// when the file cannot be written.
bool save_scene(const Scene& scene, const QString& path);

}  // namespace rivulet::render
