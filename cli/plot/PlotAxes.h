// The frame of a plot panel on a canvas: the panel's box, ticks at round values along both axes, and their
// labels in the canvas font.
#pragma once

#include <string>

#include "cli/plot/Canvas.h"

namespace cli {

struct Panel {
    int left, top, right, bottom;  // inclusive pixel box
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

struct Axis {
    double min, max;
    std::string unit;  // printed after the last label ("s", "Hz", "dB")
};

// Which labels a panel carries: panels stacked in a column label their shared time axis under the last one
// only and name the unit of their y axis above the first one only, and rows too low for labels keep their
// ticks without them.
struct AxisLabels {
    bool x = true, y = true, yUnit = true;
};

// Draws the box of `panel`, ticks and labels of `x` below it and of `y` to its left (y grows upwards), and
// faint grid lines at the ticks.
void DrawAxes(Canvas& canvas, const Panel& panel, const Axis& x, const Axis& y, AxisLabels labels = {});

// A round step between ticks for about `count` ticks over `span`.
double TickStep(double span, int count);

// A label for a value on an axis with ticks `step` apart: "1.5", "20k", ...
std::string TickLabel(double value, double step, const std::string& unit);

}  // namespace cli
