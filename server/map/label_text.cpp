/*
 * Builds the Pango layout for a map label and measures it. NewLabelLayout picks font, size and
 * spacing from the label's style and zoom, and MeasureLabel runs that same function against a
 * throwaway surface. Sharing the one builder keeps the measured box equal to the box that gets
 * drawn.
 */
#include "server/map/label_text.h"

#include <string>

namespace devserver::citymap {

namespace {

// Font size in pixels, growing linearly from kMinLabelZoom: a Street label is 10.5 at zoom 16 and
// 13.5 at zoom 19, while Water gains 1.5 per level, from 13 to 17.5.
double SizeFor(LabelStyle style, int zoom) {
    const double step = zoom - CityModel::kMinLabelZoom;
    switch (style) {
        case LabelStyle::Street:
            return 10.5 + step;
        case LabelStyle::Square:
        case LabelStyle::Green:
            return 11.0 + step;
        case LabelStyle::Water:
            return 13.0 + 1.5 * step;
        case LabelStyle::Place:
            return 10.5 + step;
    }
    return 11.0;
}

}  // namespace

double HaloWidth(LabelStyle style) {
    return style == LabelStyle::Water ? 2.0 : 3.0;
}

PangoLayout* NewLabelLayout(cairo_t* cr, const std::string& text, LabelStyle style, int zoom) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    // The layout was created before the context's font options changed, so it has to be told to
    // drop anything computed from the old ones.
    pango_layout_context_changed(layout);

    PangoFontDescription* desc = pango_font_description_from_string(
        (style == LabelStyle::Square || style == LabelStyle::Green ? "DejaVu Sans Bold"
         : style == LabelStyle::Water                              ? "DejaVu Sans Oblique"
                                                                   : "DejaVu Sans"));
    // An absolute size is in device units, so the text doesn't scale with a font resolution as
    // point sizes do.
    pango_font_description_set_absolute_size(desc, SizeFor(style, zoom) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    if (style == LabelStyle::Water) {
        PangoAttrList* attrs = pango_attr_list_new();
        // Two extra pixels between letters; they count towards the measured width too.
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(2 * PANGO_SCALE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

void MeasureLabel(const std::string& text, LabelStyle style, int zoom, double& width,
                  double& height) {
    // Pango needs a cairo context to lay text out, but nothing is painted, so one pixel is enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewLabelLayout(cr, text, style, zoom);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    width = static_cast<double>(logical.width) / PANGO_SCALE;
    height = static_cast<double>(logical.height) / PANGO_SCALE;
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace devserver::citymap
