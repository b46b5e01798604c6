/*
 * Checks the sizes and click areas worked out from a display's pixel size against exact numbers.
 * Two routes are covered: a call that takes the metrics as its argument, and the process-wide
 * defaults, read after an init with a provider or with null. That init outlives the test that
 * makes it, so the first test ends with a null init and the last one relies on finding the
 * fallback display.
 */
#include "basecode/screen_geometry.h"

#include <gtest/gtest.h>

namespace {

class FixedMetrics final : public ScreenMetricsProvider {
  public:
    explicit FixedMetrics(ScreenMetrics m) : m_(m) {}
    ScreenMetrics Primary_Screen() override { return m_; }

  private:
    ScreenMetrics m_;
};

}  // namespace

TEST(ScreenGeometry, QuarterVgaDisplay) {
    FixedMetrics provider({320, 240});
    Screen_Geometry_Init(&provider);
    const ScreenGeometryDefaults d = Screen_Geometry_Defaults();
    EXPECT_EQ(d.default_screen, (SizeRecord{14, 25}));
    EXPECT_EQ(d.default_screen_2, (SizeRecord{14, 25}));
    EXPECT_EQ(d.pspace_start, (SizeRecord{15, 26}));
    for (const auto& s : d.session_sizes)
        EXPECT_EQ(s, (SizeRecord{15, 27}));
    for (const auto& s : d.derived_sizes)
        EXPECT_EQ(s, (SizeRecord{19, 34}));
    EXPECT_EQ(d.cell_width_px, 320);
    EXPECT_EQ(d.cell_height_px, 240);
    // Back to the display of a process without a provider, as the next test finds it.
    Screen_Geometry_Init(nullptr);
}

TEST(ScreenGeometry, ClickAreasUseWholeCells) {
    // 1000 x 750: whole cells make W = 992 and H = 736.
    const ScreenGeometryDefaults d = Screen_Geometry_Compute({1000, 750});
    const ClickAreaDefaults& c = d.click_areas;
    // The top edge comes from the raw height: 750 / 2 - 29 = 346, where the rounded 736 would give
    // 339. The right-hand areas below do use the rounded sizes.
    EXPECT_EQ(c.left_top.top, 750 / 2 - 29);
    EXPECT_EQ(c.left_bottom.right, 20);
    EXPECT_EQ(c.left_bottom.bottom, 736 + 6);
    EXPECT_EQ(c.right_upper, (Rect{952, 0, 992, 368}));
    EXPECT_EQ(c.right_lower, (Rect{952, 368, 992, 744}));
    EXPECT_EQ(c.upper_corner, (Point{952, 0}));
    EXPECT_EQ(c.lower_corner, (Point{972, 728}));
    EXPECT_EQ(d.default_screen, (SizeRecord{45, 67}));
}

TEST(ScreenGeometry, FallbackDisplayWithoutProvider) {
    EXPECT_EQ(Screen_Geometry_Defaults().default_screen, (SizeRecord{29, 45}));
    Screen_Geometry_Init(nullptr);
    EXPECT_EQ(Screen_Geometry_Defaults().pspace_start, (SizeRecord{30, 46}));
}
