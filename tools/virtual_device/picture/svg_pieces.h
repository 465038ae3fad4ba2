#pragma once
// The picture's SVG, piece by piece. Each Draw... adds its elements at y and
// answers the height it took.
#include <string>

#include "exchange_log.h"
#include "picture_parts.h"

// A row with more marks than this draws them in buckets of a few pixels, a
// bar each, its height by the count: a 100,000-line log stays a page of a
// few hundred kB that a browser draws at once.
constexpr size_t MAX_MARKS_A_ROW = 400;
constexpr int BUCKET_PIXELS = 3;

int DrawLanes(const Exchange &exchange, const TimeScale &scale, int y, std::string *svg);
int DrawStreams(const Exchange &exchange, const TimeScale &scale, int y, std::string *svg);
// The time axis along the bottom, its grid from top down to bottom.
int DrawAxis(const TimeScale &scale, int top, int bottom, std::string *svg);
// The plug-ins and unplugs from top to bottom, their reasons above top.
void DrawPlugs(const Exchange &exchange, const TimeScale &scale, int top, int bottom, std::string *svg);
