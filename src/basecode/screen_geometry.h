// Starting sizes derived from the primary display, one character cell counting as 16 by 16
// pixels. The settings and the screen replace them later with configured or measured values.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct ScreenMetrics {
    int32_t width_px = 0;
    int32_t height_px = 0;
};

// Where the display size comes from (the window side installs one that asks the screen).
class ScreenMetricsProvider {
  public:
    virtual ~ScreenMetricsProvider() = default;
    virtual ScreenMetrics Primary_Screen() = 0;
};

// Aligned as one 8-byte word, so that a std::atomic of it is lock-free without libatomic.
struct alignas(8) SizeRecord {
    int32_t rows = 0;
    int32_t cols = 0;
    friend bool operator==(const SizeRecord&, const SizeRecord&) = default;
};

// Click areas along the screen edges, in pixels.
struct ClickAreaDefaults {
    Rect left_top;     // only its top is derived
    Rect left_bottom;  // only its right and bottom are derived
    Rect right_upper;
    Rect right_lower;
    Point upper_corner;
    Point lower_corner;
};

constexpr int Session_Size_Records = 5;
constexpr int Derived_Size_Records = 2;

struct ScreenGeometryDefaults {
    SizeRecord default_screen;  // defaults of screen_rows and screen_cols
    SizeRecord default_screen_2;
    SizeRecord pspace_start;  // presentation space at start
    SizeRecord session_sizes[Session_Size_Records];
    SizeRecord derived_sizes[Derived_Size_Records];  // from the first session size record
    ClickAreaDefaults click_areas;
    int32_t cell_width_px = 0;  // the cell geometry starts as the whole screen
    int32_t cell_height_px = 0;
};

constexpr int32_t Cell_Px = 16;
// Display assumed until a provider is installed (engine tests, tools without a screen).
constexpr ScreenMetrics Fallback_Screen_Metrics{640, 480};

ScreenGeometryDefaults Screen_Geometry_Compute(const ScreenMetrics& metrics);
// Computes the defaults from the provider and keeps them; nullptr uses the fallback display.
void Screen_Geometry_Init(ScreenMetricsProvider* provider);
// The kept defaults (computed from the fallback display when never initialised).
ScreenGeometryDefaults Screen_Geometry_Defaults();
