/*
 * Draws a panel's grid, ticks, labels and frame. DrawAxes asks TickStep for a spacing from the
 * panel's pixel size, walks the multiples of it along each axis and has TickLabel word each one;
 * the frame comes last, so that it covers the ends of the grid lines.
 */
#include "cli/plot/PlotAxes.h"

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

const Rgb kInk{40, 40, 40};
const Rgb kGrid{215, 215, 215};

}  // namespace

double TickStep(double span, int count) {
    if (span <= 0 || count <= 0) return 1;
    const double raw = span / count;
    // The power of ten at or below the raw step: span 110 over 4 ticks gives 27.5, power 10, and
    // the loop settles on 50.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    // Reached only when rounding in the logarithm leaves `power` a little too small.
    return 10 * power;
}

std::string TickLabel(double value, double step, const std::string& unit) {
    char text[32];
    if (unit == "Hz" && step >= 1000) {
        std::snprintf(text, sizeof text, "%gk", std::round(value / 100) / 10);
    } else {
        // Just enough decimals to tell ticks apart: 0.05 gives 2, 0.2 gives 1. The 1e-9 keeps a
        // logarithm that lands a hair above a whole number from adding a digit.
        const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

void DrawAxes(Canvas& canvas, const Panel& panel, const Axis& x, const Axis& y, AxisLabels labels) {
    const double xStep = TickStep(x.max - x.min, std::max(2, panel.Width() / 90));
    const double yStep = TickStep(y.max - y.min, std::max(2, panel.Height() / 40));
    // Starts at the first multiple of the step inside the range; the small allowance keeps the
    // tick at x.max despite the error that repeated adding builds up.
    for (double v = std::ceil(x.min / xStep) * xStep; v <= x.max + xStep * 1e-6; v += xStep) {
        // Width() - 1 puts x.max on the panel's last column. The range divides here, so max must
        // differ from min.
        const int px = panel.left + static_cast<int>(std::lround((v - x.min) / (x.max - x.min) * (panel.Width() - 1)));
        canvas.Line(px, panel.top, px, panel.bottom, kGrid);
        canvas.Line(px, panel.bottom, px, panel.bottom + 4, kInk);
        if (!labels.x) continue;
        const std::string label = TickLabel(v, xStep, x.unit);
        canvas.Text(px - Canvas::TextWidth(label) / 2, panel.bottom + 7, label, kInk);
    }
    for (double v = std::ceil(y.min / yStep) * yStep; v <= y.max + yStep * 1e-6; v += yStep) {
        const int py =
            panel.bottom - static_cast<int>(std::lround((v - y.min) / (y.max - y.min) * (panel.Height() - 1)));
        canvas.Line(panel.left, py, panel.right, py, kGrid);
        canvas.Line(panel.left - 4, py, panel.left, py, kInk);
        if (!labels.y) continue;
        const std::string label = TickLabel(v, yStep, y.unit);
        canvas.Text(panel.left - 7 - Canvas::TextWidth(label), py - 3, label, kInk);
    }
    canvas.Line(panel.left, panel.top, panel.right, panel.top, kInk);
    canvas.Line(panel.left, panel.bottom, panel.right, panel.bottom, kInk);
    canvas.Line(panel.left, panel.top, panel.left, panel.bottom, kInk);
    canvas.Line(panel.right, panel.top, panel.right, panel.bottom, kInk);
    // Units at the ends of the axes.
    if (labels.x) canvas.Text(panel.right - Canvas::TextWidth(x.unit), panel.bottom + 18, x.unit, kInk);
    if (labels.y && labels.yUnit) canvas.Text(panel.left - 7 - Canvas::TextWidth(y.unit), panel.top - 10, y.unit, kInk);
}

}  // namespace cli
