#pragma once

#include <string>

#include "server/map/city_model.h"

namespace devserver::citymap {

constexpr int kTileSize = 256;

// Draws one 256x256 slippy-map tile of the city and encodes it as PNG. Pure: the same key gives
// the same bytes, and any number of threads may render at once.
std::string RenderTilePng(const CityModel& city, int z, int x, int y);

// The map of zoom z drawn in one piece, with its top-left corner at the whole global pixel
// (originX, originY); a tile is the 256x256 piece at (256·x, 256·y).
std::string RenderAreaPng(const CityModel& city, int z, long long originX, long long originY,
                          int width, int height);

}  // namespace devserver::citymap
