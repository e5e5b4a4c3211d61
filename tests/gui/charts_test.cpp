// The chart widgets: what the painter draws from a scene, the saved files, and the mouse.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "gui/charts/processed_chart_widget.h"
#include "gui_support.h"
#include "render/scene_painter.h"
#include "scripted_dialogs.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {

// A 100×60 scene: a red 2-px line at y=20, a green 1-px line at y=40, a white circle at (80,30)
// and right-aligned text "12.5" in a box starting at (60,45).
Scene small_scene() {
    Scene s;
    s.width = 100;
    s.height = 60;
    s.background_rect = {0, 0, 100, 60};
    s.background = {130, 130, 200};
    s.items.push_back(SceneLine{{10, 20}, {50, 20}, {255, 0, 0}, 2});
    s.items.push_back(SceneLine{{10, 40}, {50, 40}, {0, 255, 0}, 1});
    s.items.push_back(SceneCircle{{80, 30}, 3, {255, 255, 255}, std::nullopt, 0});
    s.items.push_back(SceneText{"12.5", {60, 45, 100, 60}, HAlign::Right, false, {0, 0, 0}});
    return s;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace

TEST(ScenePainter, DrawsEachItemWhereTheSceneSays) {
    QImage image(100, 60, QImage::Format_RGB32);
    // The image is filled black first, so the background colour read at (2,2) can only come from
    // the scene's background rectangle.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        render::paint_scene(painter, small_scene());
    }
    EXPECT_EQ(at(image, 2, 2), QColor(130, 130, 200)) << "background";
    // A 2-px pen on y=20 covers rows 19 and 20. Row 22 must still show the background.
    EXPECT_EQ(at(image, 30, 19), QColor(255, 0, 0)) << "a 2-pixel line covers the row above";
    EXPECT_EQ(at(image, 30, 20), QColor(255, 0, 0));
    EXPECT_EQ(at(image, 30, 22), QColor(130, 130, 200));
    EXPECT_EQ(at(image, 30, 40), QColor(0, 255, 0)) << "a second pen after the first run";
    EXPECT_EQ(at(image, 80, 30), QColor(255, 255, 255)) << "a filled circle";
    // Counts the pixels in the text box that differ from the background. The threshold of 10 is
    // loose because glyph shapes depend on the font.
    int text_pixels = 0;
    for (int x = 60; x < 100; ++x)
        for (int y = 45; y < 60; ++y) text_pixels += at(image, x, y) != QColor(130, 130, 200);
    EXPECT_GT(text_pixels, 10) << "the text is drawn in its box";
}

TEST(ScenePainter, SavesPngOfTheScenesSizeAndAWellFormedSvg) {
    QTemporaryDir dir;
    const QString png = dir.filePath("chart.png");
    // The uppercase ".SVG" extension checks that the output format is picked from the name
    // regardless of case.
    const QString svg = dir.filePath("chart.SVG");
    ASSERT_TRUE(render::save_scene(small_scene(), png));
    ASSERT_TRUE(render::save_scene(small_scene(), svg));
    QImage read(png);
    EXPECT_EQ(read.size(), QSize(100, 60));
    EXPECT_EQ(read.pixelColor(30, 20), QColor(255, 0, 0));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg")) << "the name's case does not matter";
    EXPECT_TRUE(text.trimmed().endsWith("</svg>"));
    EXPECT_TRUE(text.contains("viewBox=\"0 0 100 60\""));
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(render::save_scene(small_scene(), dir.filePath("no/such/folder/chart.png")));
}

TEST(ProcessedChartWidgetTest, DragZoomsRightClickZoomsOutClicksMarkAndTheEleventhZoomIsRefused) {
    ScriptedDialogs dialogs;
    ProcessedChartWidget w;
    w.resize(600, 400);
    w.set_chemistry(1);
    // 50 points, one a minute, with values cycling through 10-19.
    for (uint32_t i = 0; i < 50; ++i) w.add_point(1765000000 + i * 60, 10 + (i % 10));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.scene_now();  // lays the points out, as a paint does
    ProcessedChart& chart = w.chart();

    // A drag is a press, a move halfway, a move to the end and a release. scene_now then lays the
    // chart out again so point coordinates are current.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(&w, Qt::LeftButton, {}, from);
        QTest::mouseMove(&w, from + (to - from) / 2);
        QTest::mouseMove(&w, to);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, to);
        w.scene_now();
    };
    drag({100, 200}, {400, 200});
    EXPECT_EQ(chart.depth(), 1) << "a horizontal drag zooms the time";
    EXPECT_LT(chart.current_extent().time_to - chart.current_extent().time_from,
              chart.full_extent().time_to - chart.full_extent().time_from);
    // A right click undoes the zoom, bringing the depth back to 0.
    QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(300, 200));
    EXPECT_EQ(chart.depth(), 0);

    // A click on a point marks it; shift-click marks a second one.
    const ChartPoint& p = chart.point(10);
    // A click 2 px off a point still marks it, so the hit test has some tolerance.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(p.x + 2, p.y));
    ASSERT_TRUE(chart.marker());
    EXPECT_EQ(*chart.marker(), 10u);
    const ChartPoint& q = chart.point(20);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::ShiftModifier, QPoint(q.x, q.y + 1));
    ASSERT_TRUE(chart.second_marker());
    EXPECT_EQ(*chart.second_marker(), 20u);

    // Vertical drags: ten of them reach depth 10 without a message. The eleventh leaves the depth
    // at 10 and shows one "Max zoom" message.
    for (int i = 0; i < 10; ++i) drag({100, 100}, {100, 300});
    EXPECT_EQ(chart.depth(), 10);
    EXPECT_TRUE(dialogs.messages.empty());
    drag({100, 100}, {100, 300});
    EXPECT_EQ(chart.depth(), 10);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Max zoom");
    EXPECT_EQ(dialogs.messages[0].text, "Max zoom number exceeded (10)");
}
