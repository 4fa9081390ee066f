#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "server/map/city_model.h"

namespace devserver::citymap {

// A Pango layout of a label for cr, laid out the same way whether it is measured or drawn:
// no hinting and unrounded glyph positions, so that a label is the same at every pixel offset.
// The caller unrefs it.
PangoLayout* NewLabelLayout(cairo_t* cr, const std::string& text, LabelStyle style, int zoom);

// The outline width of the halo drawn around a label, in pixels.
double HaloWidth(LabelStyle style);

}  // namespace devserver::citymap
