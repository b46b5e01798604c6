/*
 * Turns a display's pixel size into starting sizes in cells and click areas in pixels, and keeps
 * one result for the process. Initialising replaces the kept result; reading returns a copy,
 * computed first from the fallback display if nothing was kept. One mutex guards the result and
 * its flag.
 */
#include "basecode/screen_geometry.h"

#include <mutex>

namespace {

struct Variant {
    int32_t rows_add;
    int32_t cols_add;
};

constexpr Variant Default_Screen{-1, 5};
constexpr Variant Pspace_Start{0, 6};
constexpr Variant Session_Size{0, 7};
constexpr Variant Derived_From_Session{4, 7};

SizeRecord Apply(const ScreenMetrics& m, Variant v) {
    // The division drops a partial cell before the offset is added: 640 by 480 with Default_Screen
    // gives 29 rows and 45 columns.
    return SizeRecord{m.height_px / Cell_Px + v.rows_add, m.width_px / Cell_Px + v.cols_add};
}

std::mutex g_geometry_mutex;
bool g_geometry_initialised = false;  // under g_geometry_mutex
ScreenGeometryDefaults g_defaults;

}  // namespace

ScreenGeometryDefaults Screen_Geometry_Compute(const ScreenMetrics& metrics) {
    ScreenGeometryDefaults d;
    d.default_screen = Apply(metrics, Default_Screen);
    d.default_screen_2 = d.default_screen;
    d.pspace_start = Apply(metrics, Pspace_Start);
    for (auto& s : d.session_sizes)
        s = Apply(metrics, Session_Size);
    // Must follow the session loop, because these offsets add to its result: 30 by 47 becomes 34
    // by 54.
    for (auto& s : d.derived_sizes) {
        s = SizeRecord{d.session_sizes[0].rows + Derived_From_Session.rows_add,
                       d.session_sizes[0].cols + Derived_From_Session.cols_add};
    }
    // Rounds down to whole cells, so a width of 1366 becomes 1360.
    const int32_t w = metrics.width_px / Cell_Px * Cell_Px;
    const int32_t h = metrics.height_px / Cell_Px * Cell_Px;
    ClickAreaDefaults& c = d.click_areas;
    c.left_top.top = metrics.height_px / 2 - 29;
    c.left_bottom.right = 20;
    c.left_bottom.bottom = h + 6;
    c.right_upper = Rect{w - 40, 0, w, h / 2};
    c.right_lower = Rect{w - 40, h / 2, w, h + 8};
    c.upper_corner = Point{w - 40, 0};
    c.lower_corner = Point{w - 20, h - 8};
    d.cell_width_px = metrics.width_px;
    d.cell_height_px = metrics.height_px;
    return d;
}

void Screen_Geometry_Init(ScreenMetricsProvider* provider) {
    // The provider is asked before the lock is taken, so its code never runs under the mutex.
    const ScreenMetrics m =
        provider != nullptr ? provider->Primary_Screen() : Fallback_Screen_Metrics;
    std::lock_guard<std::mutex> lock(g_geometry_mutex);
    g_defaults = Screen_Geometry_Compute(m);
    g_geometry_initialised = true;
}

ScreenGeometryDefaults Screen_Geometry_Defaults() {
    std::lock_guard<std::mutex> lock(g_geometry_mutex);
    if (!g_geometry_initialised) {
        g_defaults = Screen_Geometry_Compute(Fallback_Screen_Metrics);
        g_geometry_initialised = true;
    }
    return g_defaults;
}
