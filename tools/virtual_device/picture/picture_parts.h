#pragma once
// What the page's pieces share: text made safe for HTML, the time axis's
// scale, and numbers written short.
#include <string>

std::string Escaped(const std::string &text);
// "12.3" with the digits asked for.
std::string Fixed(double value, int digits);

// Times in ms to x in pixels: the plot from left to left + width.
struct TimeScale {
    double endMs = 1;
    double left = 0, width = 1;
    double X(double ms) const { return left + (ms / endMs) * width; }
};

// The SVG's geometry, in pixels.
constexpr int PICTURE_WIDTH = 1360;
constexpr int LABEL_WIDTH = 170;
constexpr int ROW_HEIGHT = 18;
