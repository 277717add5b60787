/*
 * Translates between single capture formats and GStreamer caps, in both directions. On the way
 * from caps to formats, the helpers first flatten a structure's fields into plain vectors of
 * values, and List then combines those vectors into formats. An empty vector for pixel format,
 * size or rate leaves nothing to combine, so a structure without a usable value there drops out
 * without an error. No state is kept between calls.
 */
#include "CaptureFormatCaps.h"

#include <algorithm>
#include <utility>

namespace {

// Kept as a fraction so that a rate such as 30000/1001 goes back into caps exactly.
struct Rate {
    int numerator;
    int denominator;
};

// Sizes tried where a device only states a range.
constexpr std::pair<int, int> kCommonSizes[] = {{1920, 1080}, {1280, 720}, {1024, 768}, {800, 600},
                                                {640, 480},   {352, 288},  {320, 240}};

// Only the range branch uses `wantWidth`, which picks the half of each common size to test: 160 to
// 700 gives 640, 352 and 320 as widths, but 600, 480, 288 and 240 as heights. A missing field or
// one of another type gives an empty result, and list items that are not plain integers are passed
// over.
std::vector<int> IntValues(const GValue* value, bool wantWidth) {
    std::vector<int> result;
    if (!value) return result;
    if (G_VALUE_HOLDS_INT(value)) {
        result.push_back(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_INT(item)) result.push_back(g_value_get_int(item));
        }
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        const int low = gst_value_get_int_range_min(value);
        const int high = gst_value_get_int_range_max(value);
        for (auto [w, h] : kCommonSizes) {
            const int candidate = wantWidth ? w : h;
            if (candidate >= low && candidate <= high) result.push_back(candidate);
        }
    }
    return result;
}

// A missing field counts as 30/1, so caps that name no rate still yield formats. A field of an
// unhandled type yields no rates at all.
std::vector<Rate> RateValues(const GValue* value) {
    std::vector<Rate> result;
    if (!value) {
        result.push_back({30, 1});
        return result;
    }
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        result.push_back(
            {gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)});
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (GST_VALUE_HOLDS_FRACTION(item))
                result.push_back({gst_value_get_fraction_numerator(item),
                                  gst_value_get_fraction_denominator(item)});
        }
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue* low = gst_value_get_fraction_range_min(value);
        const GValue* high = gst_value_get_fraction_range_max(value);
        const double lowFps = double(gst_value_get_fraction_numerator(low)) /
                              std::max(1, gst_value_get_fraction_denominator(low));
        const double highFps = double(gst_value_get_fraction_numerator(high)) /
                               std::max(1, gst_value_get_fraction_denominator(high));
        // A range of 5/1 to 30/1 gives 30, 25 and 15, in that order. One that holds none of them,
        // such as 50/1 to 60/1, falls back to its upper end, 60/1.
        for (int fps : {30, 25, 15}) {
            if (fps >= lowFps && fps <= highFps) result.push_back({fps, 1});
        }
        if (result.empty())
            result.push_back(
                {gst_value_get_fraction_numerator(high), gst_value_get_fraction_denominator(high)});
    }
    // Rates of 0 ("variable") say nothing usable.
    std::erase_if(result, [](const Rate& r) { return r.numerator <= 0 || r.denominator <= 0; });
    return result;
}

// The strings belong to the caps; fromUtf8 copies them, so the result may outlive `value`.
std::vector<QString> FormatValues(const GValue* value) {
    std::vector<QString> result;
    if (!value) return result;
    if (G_VALUE_HOLDS_STRING(value)) {
        result.push_back(QString::fromUtf8(g_value_get_string(value)));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue* item = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_STRING(item))
                result.push_back(QString::fromUtf8(g_value_get_string(item)));
        }
    }
    return result;
}

}  // namespace

// The JPEG caps carry no format field, so `pixelFormat` is ignored there. In the raw branch the
// temporary UTF-8 buffer lives until the whole expression ends, by which time the caps hold their
// own copy.
GstCapsPtr CaptureFormatCaps::Of(const CaptureFormat& format) {
    GstCapsPtr caps(
        format.jpeg ? gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, format.width, "height",
                                          G_TYPE_INT, format.height, "framerate", GST_TYPE_FRACTION,
                                          format.fpsNumerator, format.fpsDenominator, nullptr)
                    : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                          format.pixelFormat.toUtf8().constData(), "width",
                                          G_TYPE_INT, format.width, "height", G_TYPE_INT,
                                          format.height, "framerate", GST_TYPE_FRACTION,
                                          format.fpsNumerator, format.fpsDenominator, nullptr));
    return caps;
}

std::vector<CaptureFormat> CaptureFormatCaps::List(const GstCaps* caps) {
    std::vector<CaptureFormat> result;
    if (!caps || gst_caps_is_any(caps)) return result;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        // Structures bound to another kind of memory, such as DMABuf, are skipped even when their
        // sizes and rates would fit.
        if (features &&
            !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
            continue;
        const bool jpeg = gst_structure_has_name(s, "image/jpeg");
        if (!jpeg && !gst_structure_has_name(s, "video/x-raw")) continue;
        std::vector<QString> pixelFormats =
            jpeg ? std::vector<QString>{QStringLiteral("MJPG")}
                 : FormatValues(gst_structure_get_value(s, "format"));
        const std::vector<int> widths = IntValues(gst_structure_get_value(s, "width"), true);
        const std::vector<int> heights = IntValues(gst_structure_get_value(s, "height"), false);
        const std::vector<Rate> rates = RateValues(gst_structure_get_value(s, "framerate"));
        const bool ranged = GST_VALUE_HOLDS_INT_RANGE(gst_structure_get_value(s, "width")) ||
                            GST_VALUE_HOLDS_INT_RANGE(gst_structure_get_value(s, "height"));
        std::vector<std::pair<int, int>> sizes;
        auto contains = [](const std::vector<int>& v, int x) {
            return std::find(v.begin(), v.end(), x) != v.end();
        };
        // One ranged side is enough to come here, and both halves of a common size must fit.
        // Widths 160 to 1280 with heights 120 to 720 give 1280x720, 800x600, 640x480, 352x288 and
        // 320x240; 1024x768 drops out because 768 exceeds 720.
        if (ranged) {
            // A range states no sizes of its own: take the common ones inside it.
            for (auto [w, h] : kCommonSizes) {
                if (contains(widths, w) && contains(heights, h)) sizes.emplace_back(w, h);
            }
        } else {
            // Separate lists of widths and heights are independent in caps, so each width goes
            // with each height: two of each make four sizes.
            for (int w : widths) {
                for (int h : heights) sizes.emplace_back(w, h);
            }
        }
        for (const QString& pixelFormat : pixelFormats) {
            for (auto [w, h] : sizes) {
                for (const Rate& rate : rates) {
                    CaptureFormat f{jpeg, pixelFormat, w, h, rate.numerator, rate.denominator};
                    // Structures can overlap, and a repeated format keeps the place of its first
                    // appearance.
                    if (std::find(result.begin(), result.end(), f) == result.end())
                        result.push_back(f);
                }
            }
        }
    }
    return result;
}
