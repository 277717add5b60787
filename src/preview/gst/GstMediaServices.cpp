/*
 * Starts GStreamer, hands out the media objects built on it, and turns --test-camera arguments
 * into camera descriptions. ParseTestCameraArgs picks out the options and passes each SPEC to
 * ParseTestCameraSpec, where WithNamesAsText prepares the text, GStreamer's structure parser
 * splits it into typed fields, and ReadField checks and stores them one at a time. The resulting
 * list is given to the constructor, and from there to the graph managers and the device
 * enumerator. Property pages come from the windows object, when there is one.
 */
#include "GstMediaServices.h"

#include <gst/gst.h>

#include <QStringView>
#include <optional>
#include <utility>

#include "GstDeviceEnumerator.h"
#include "GstDeviceWatch.h"
#include "GstFilgraphManager.h"
#include "GstHandles.h"
#include "common/DecimalText.h"
#include "common/RaisedError.h"

namespace {

const QString kOption = QStringLiteral("--test-camera");
const char* const kKnownKeys = "name, size, format, fps, pattern, fail-after, flash";

QString ValueText(const GValue* value) {
    // A string is taken as it is, because serializing would add quotes and escapes to one that
    // holds blanks. Other types become text, such as 30000/1001 for a fraction.
    if (G_VALUE_HOLDS_STRING(value)) return QString::fromUtf8(g_value_get_string(value));
    GCharPtr text(gst_value_serialize(value));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// Whether `nick` names one of videotestsrc's patterns.
bool IsTestPattern(const QString& nick) {
    // A throwaway element gives access to the enum behind its pattern property, so the names
    // accepted are those of the installed plugin. Without the plugin no pattern is accepted.
    GstElementPtr source = RefObject(gst_element_factory_make("videotestsrc", nullptr));
    if (!source) return false;
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "pattern");
    if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return false;
    GEnumClass* enumClass = G_PARAM_SPEC_ENUM(spec)->enum_class;
    return g_enum_get_value_by_nick(enumClass, nick.toUtf8().constData()) != nullptr;
}

// The SPEC with every name value typed as a string, so that a name is always the text
// written: left to itself the structure parser reads name="F" as the boolean false and
// name=Yes as true. A name given with its own type, name=(string)..., is left alone.
// No key takes a list, an array or a range, and the structure parser does not free what
// it has read of a malformed one, so a {, [ or < outside quotes refuses the SPEC here
// (nothing is returned) before the parser sees it.
std::optional<QByteArray> WithNamesAsText(const QByteArray& spec) {
    // For example, size=640x480, name=F becomes size=640x480, name=(string)F. Scanning bytes is
    // sound for UTF-8, since the characters looked for are ASCII and never occur inside a longer
    // sequence.
    QByteArray out;
    out.reserve(spec.size() + 16);
    const qsizetype n = spec.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    bool inQuote = false;
    bool atFieldStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = spec[i];
        // Quoted text is copied unchanged, so a comma in it starts no field and a bracket in it
        // refuses nothing.
        if (inQuote) {
            out += c;
            // The character after a backslash is copied along with it, so that an escaped quote
            // does not end the quoted text.
            if (c == '\\' && i + 1 < n)
                out += spec[++i];
            else if (c == '"')
                inQuote = false;
            continue;
        }
        if (atFieldStart) {
            atFieldStart = false;
            // Looks ahead for this field's '='. Stopping at a comma or a quote keeps an '='
            // further on from being taken for it.
            qsizetype end = i;
            while (end < n && spec[end] != '=' && spec[end] != ',' && spec[end] != '"') ++end;
            if (end < n && spec[end] == '=' && spec.mid(i, end - i).trimmed() == "name") {
                qsizetype value = end + 1;
                while (value < n && isBlank(spec[value])) ++value;
                out += spec.mid(i, value - i);
                if (value >= n || spec[value] != '(') out += "(string)";
                // The loop's ++i then lands on the first character of the value, which goes
                // through the checks below and may open a quote.
                i = value - 1;
                continue;
            }
        }
        if (c == '"') {
            inQuote = true;
        } else if (c == '[' || c == '{' || c == '<') {
            return std::nullopt;
        } else if (c == ',') {
            atFieldStart = true;
        }
        out += c;
    }
    return out;
}

// Carried through the untyped pointer of gst_structure_foreach. Both members point at locals of
// ParseTestCameraSpec, which outlive that synchronous call.
struct FieldContext {
    TestCameraSpec* camera;
    QString* error;
};

// Called for one field at a time; FALSE stops the walk, so the first bad field is the one
// reported. Fields read earlier have already changed the camera by then, which is why the caller
// discards it on failure.
gboolean ReadField(GQuark fieldId, const GValue* value, gpointer data) {
    auto* context = static_cast<FieldContext*>(data);
    TestCameraSpec& camera = *context->camera;
    const QString key = QString::fromUtf8(g_quark_to_string(fieldId));
    const QString text = ValueText(value);
    auto bad = [&](const QString& why) {
        *context->error =
            QStringLiteral("--test-camera: bad value \"%1\" for %2: %3").arg(text, key, why);
        return FALSE;
    };

    if (key == QLatin1String("name")) {
        if (text.isEmpty()) return bad(QStringLiteral("the name must not be empty"));
        camera.name = text;
    } else if (key == QLatin1String("size")) {
        const std::optional<std::pair<int, int>> size = DecimalText::Size(text, 5);
        if (!size) return bad(QStringLiteral("expected WIDTHxHEIGHT, e.g. 640x480"));
        const auto [width, height] = *size;
        if (width < 16 || height < 16 || width > 7680 || height > 4320)
            return bad(QStringLiteral("width must be 16 to 7680 and height 16 to 4320"));
        // 641x480 is within the limits but is refused here for its odd width.
        if (width % 2 != 0 || height % 2 != 0)
            return bad(QStringLiteral("width and height must be even"));
        camera.width = width;
        camera.height = height;
    } else if (key == QLatin1String("format")) {
        const QString format = text.toLower();
        if (format == QLatin1String("yuy2")) {
            camera.format = TestCameraSpec::Format::Yuy2;
        } else if (format == QLatin1String("mjpeg")) {
            camera.format = TestCameraSpec::Format::Mjpeg;
        } else if (format == QLatin1String("bgrx")) {
            camera.format = TestCameraSpec::Format::Bgrx;
        } else {
            return bad(QStringLiteral("expected yuy2, mjpeg or bgrx"));
        }
    } else if (key == QLatin1String("fps")) {
        int numerator = 0;
        int denominator = 1;
        // The structure parser types a bare 30 as an int, which keeps the denominator 1, and
        // 30000/1001 as a fraction. A decimal such as 29.97 is a double and is refused.
        if (G_VALUE_HOLDS_INT(value)) {
            numerator = g_value_get_int(value);
        } else if (GST_VALUE_HOLDS_FRACTION(value)) {
            numerator = gst_value_get_fraction_numerator(value);
            denominator = gst_value_get_fraction_denominator(value);
        } else {
            return bad(QStringLiteral("expected a frame rate such as 30 or 30000/1001"));
        }
        // Cross-multiplying compares exactly, and 64 bits keep the product from overflowing:
        // 30000/1001 compares 30000 with 240240 and passes, 241 compares 241 with 240 and fails.
        if (numerator <= 0 || denominator <= 0 || int64_t{numerator} > 240 * int64_t{denominator})
            return bad(QStringLiteral("the frame rate must be above 0 and at most 240"));
        camera.fpsNumerator = numerator;
        camera.fpsDenominator = denominator;
    } else if (key == QLatin1String("pattern")) {
        // Patterns go by nick only: pattern=18 is typed as an int and refused.
        if (!G_VALUE_HOLDS_STRING(value) || !IsTestPattern(text))
            return bad(
                QStringLiteral("not a test pattern name (see gst-inspect-1.0 videotestsrc)"));
        camera.pattern = text;
    } else if (key == QLatin1String("fail-after")) {
        if (!G_VALUE_HOLDS_INT(value) || g_value_get_int(value) < 0)
            return bad(QStringLiteral("expected a number of frames, 0 or more"));
        camera.failAfter = g_value_get_int(value);
    } else if (key == QLatin1String("flash")) {
        if (!G_VALUE_HOLDS_INT(value) || g_value_get_int(value) < 100 ||
            g_value_get_int(value) > 60000)
            return bad(QStringLiteral("expected milliseconds between flashes, 100 to 60000"));
        camera.flashMs = g_value_get_int(value);
    } else {
        *context->error = QStringLiteral("--test-camera: unknown key \"%1\" (known keys: %2)")
                              .arg(key, kKnownKeys);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

GstMediaServices::GstMediaServices(std::vector<TestCameraSpec> testCameras, MediaWindowsPtr windows,
                                   CameraSettingsStorePtr cameraSettings)
    : testCameras_(std::move(testCameras)),
      windows_(std::move(windows)),
      cameraSettings_(std::move(cameraSettings)) {
    InitGStreamer();
}

void GstMediaServices::InitGStreamer() {
    // If GStreamer is already running, the environment is left alone too. The FALSE given to
    // g_setenv below lets a value already set there stand.
    if (gst_is_initialized()) return;
    // A V4L2 camera that can orphan its buffers (every videobuf2 driver, UVC webcams
    // among them) would have v4l2src orphan its buffer pool at each stop, and in this
    // GStreamer such a pool is never freed: the source element, its pool and a duplicate
    // of the device's descriptor stay behind at every camera switch. A drained pool is
    // released whole once its last buffer is back.
    g_setenv("GST_V4L2_FORCE_DRAIN", "1", FALSE);
    gst_init(nullptr, nullptr);
}

FilgraphManagerPtr GstMediaServices::CreateFilgraphManager() {
    return std::make_shared<GstFilgraphManager>(testCameras_, windows_, cameraSettings_);
}

std::unique_ptr<DeviceEnumerator> GstMediaServices::CreateDeviceEnumerator() {
    return std::make_unique<GstDeviceEnumerator>(testCameras_);
}

std::unique_ptr<DeviceWatch> GstMediaServices::CreateDeviceWatch(DeviceWatch::Follows follows) {
    return std::make_unique<GstDeviceWatch>(follows);
}

std::unique_ptr<FilterPropertyPages> GstMediaServices::CreateFilterPropertyPages() {
    // Having no windows is a valid setup, so it fails only when pages are asked for.
    if (!windows_)
        throw RaisedError::FromHResult(hr::E_NOINTERFACE, QStringLiteral("FilterPropertyPages"),
                                       QStringLiteral("There are no windows to show pages in."));
    return windows_->CreateFilterPropertyPages();
}

std::unique_ptr<PinPropertyPages> GstMediaServices::CreatePinPropertyPages() {
    if (!windows_)
        throw RaisedError::FromHResult(hr::E_NOINTERFACE, QStringLiteral("PinPropertyPages"),
                                       QStringLiteral("There are no windows to show pages in."));
    return windows_->CreatePinPropertyPages();
}

std::optional<TestCameraSpec> GstMediaServices::ParseTestCameraSpec(const QString& spec,
                                                                    QString& errorMessage) {
    // This method is static and may run before any instance exists, while the structure parser and
    // IsTestPattern need GStreamer started.
    InitGStreamer();
    TestCameraSpec camera;
    // A blank SPEC gives the default camera, as a bare --test-camera does.
    if (spec.trimmed().isEmpty()) return camera;

    const std::optional<QByteArray> fields = WithNamesAsText(spec.toUtf8());
    if (!fields) {
        errorMessage = QStringLiteral(
                           "--test-camera: cannot read \"%1\": no key takes a list, array or range "
                           "(quote a value that holds {, [ or <)")
                           .arg(spec);
        return std::nullopt;
    }
    // A serialized structure begins with its name, so fps=30 is parsed as testcamera, fps=30.
    const QByteArray text = QByteArray("testcamera, ") + *fields;
    gchar* end = nullptr;
    GstStructurePtr structure(gst_structure_from_string(text.constData(), &end));
    // The parser reports where it stopped; text left after that point would otherwise go
    // unnoticed.
    if (!structure || (end && *end != '\0')) {
        errorMessage = QStringLiteral(
                           "--test-camera: cannot read \"%1\": expected comma-separated "
                           "key=value pairs (keys: %2; quote a value that holds commas or blanks)")
                           .arg(spec, kKnownKeys);
        return std::nullopt;
    }
    QString error;
    FieldContext context{&camera, &error};
    if (!gst_structure_foreach(structure.get(), &ReadField, &context)) {
        errorMessage = error;
        return std::nullopt;
    }
    return camera;
}

// One bad SPEC gives up the whole list, including cameras already read. Without any option the
// result is an empty list, which is not an error.
std::optional<std::vector<TestCameraSpec>> GstMediaServices::ParseTestCameraArgs(
    const QStringList& args, QString& errorMessage) {
    std::vector<TestCameraSpec> cameras;
    for (const QString& arg : args) {
        if (arg == kOption) {
            cameras.emplace_back();
        } else if (arg.startsWith(kOption + QLatin1Char('='))) {
            // Skips the option and its '=', so --test-camera=fps=30 leaves fps=30.
            auto camera = ParseTestCameraSpec(arg.mid(kOption.size() + 1), errorMessage);
            if (!camera) return std::nullopt;
            cameras.push_back(std::move(*camera));
        }
    }
    return cameras;
}
