/*
 * Turns format enums into numeric codes through switches that have no default, so a value outside
 * the enumerators falls out of the switch and aborts. The three H.273 queries share one lookup
 * because a format has the same code in each table.
 */
#include "common/color_format.h"

#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// BT.601 (525-line) is code 6 and BT.709 code 1 in all three H.273 tables.
int32_t h273_code(ColorFormat format) {
    switch (format) {
        case ColorFormat::y_cb_cr_sd_reduced:
        case ColorFormat::y_cb_cr_sd_full: return 6;
        case ColorFormat::y_cb_cr_hd_reduced:
        case ColorFormat::y_cb_cr_hd_full: return 1;
    }
    dump_core_and_abort("Invalid enum value");
}

}  // namespace

int32_t color_primaries(ColorFormat format) { return h273_code(format); }

int32_t transfer_characteristics(ColorFormat format) { return h273_code(format); }

int32_t matrix_coefficients(ColorFormat format) { return h273_code(format); }

// Range is chosen apart from the standard: y_cb_cr_hd_reduced has code 1 but flag 0, while
// y_cb_cr_sd_full has code 6 and flag 1.
int32_t video_full_range_flag(ColorFormat format) {
    switch (format) {
        case ColorFormat::y_cb_cr_sd_reduced:
        case ColorFormat::y_cb_cr_hd_reduced: return 0;
        case ColorFormat::y_cb_cr_sd_full:
        case ColorFormat::y_cb_cr_hd_full: return 1;
    }
    dump_core_and_abort("Invalid enum value");
}

// These numbers must stay in step with the graphics layer's numbering, as nothing here checks them
// against it.
int32_t render_pixel_format_texture_code(Config::RenderPixelFormat format) {
    switch (format) {
        case Config::RenderPixelFormat::int8: return 1;
        case Config::RenderPixelFormat::float16: return 12;
        case Config::RenderPixelFormat::float32: return 13;
    }
    dump_core_and_abort("Invalid enum value");
}

}  // namespace Mirn
