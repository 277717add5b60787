// The aspect-ratio rule and its units, the video window's frame, BorderStyle, BackColor,
// the border shape and the persisted properties.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include "PreviewFixture.h"
#include "common/RaisedError.h"
#include "common/Twips.h"
#include "preview/BorderShape.h"
#include "preview/OleColor.h"

namespace {

// Starts under this name succeed only while the fixture's script has a camera registered that
// matches it.
const QString kCam = QStringLiteral("Test Cam");

// One row gives the control width, camera size and units, followed by everything a start must
// derive from them. The ratio is video height divided by video width, so 1280 by 720 gives 0.5625.
struct GeometryCase {
    const char* title;
    int controlWidthPx;
    int32_t videoWidth, videoHeight;
    int16_t scaleMode;
    double containerUnitsPerPixel;  // 0: twips, following the screen
    double ratio;
    // Read back after the control was placed on whole pixels, so it is the rounded pixel height
    // times the units per pixel: 238 px gives 238 * 15 = 3570, not the unrounded 3577.5.
    float outerHeight;  // container units, as read back from the placed control
    int controlHeightPx;
    int32_t windowWidth, windowHeight;  // pixels
};

class GeometryTest : public PreviewFixture, public ::testing::WithParamInterface<GeometryCase> {};

// Scales, scale mode, width and video size must all be set before StartCamera, because the start
// works out the height from them. The initial height of 240 is arbitrary: the HD case must shrink
// it to 180 and the portrait case must grow it to 267.
TEST_P(GeometryTest, AspectRatioSizesTheControlAndTheVideoWindow) {
    // Twips per pixel is 1440 divided by the DPI. At another DPI the expected twip heights in the
    // table would be wrong, so the test stops here instead of reporting misleading mismatches.
    ASSERT_DOUBLE_EQ(Twips::PerPixelX(control), 15.0) << "the cases assume 96 DPI";
    const GeometryCase& c = GetParam();
    control->SetContainerScale(c.containerUnitsPerPixel, c.containerUnitsPerPixel);
    control->SetScaleMode(c.scaleMode);
    control->setGeometry(0, 0, c.controlWidthPx, 240);
    Script().SetVideoSize(c.videoWidth, c.videoHeight);
    // The spy has to exist before the start, since it records only signals emitted after it is
    // connected.
    QSignalSpy aspect(control, &DSPreview::AspectChanged);

    ASSERT_TRUE(control->StartCamera(kCam));

    EXPECT_DOUBLE_EQ(control->AspectRatio(), c.ratio);
    // Fatal, because the next line indexes the first recorded signal.
    ASSERT_EQ(aspect.count(), 1);
    EXPECT_DOUBLE_EQ(aspect[0][0].toDouble(), c.ratio);
    EXPECT_FLOAT_EQ(control->Height(), c.outerHeight);
    EXPECT_EQ(control->height(), c.controlHeightPx);
    // The video window is placed in pixels at the control's corner, whatever the scale mode or
    // container units.
    auto graph = Graph();
    EXPECT_EQ(graph->Left(), 0);
    EXPECT_EQ(graph->Top(), 0);
    EXPECT_EQ(graph->Width(), c.windowWidth);
    EXPECT_EQ(graph->Height(), c.windowHeight);
    // The border shape follows the new height.
    EXPECT_EQ(control->Border()->geometry(), QRect(0, 0, c.controlWidthPx, c.controlHeightPx));
}

// Worked through for the HD case: 320 px * 15 = 4800 twips, * 0.5625 = 2700 twips, / 15 = 180 px.
// With a container scale of 1.0 the outer height is simply the pixel height, 240. The portrait
// camera gives 200 * 4 / 3 = 266.67 px, rounded to 267, which reads back as 267 * 15 = 4005 twips.
INSTANTIATE_TEST_SUITE_P(Cases, GeometryTest,
                         ::testing::Values(
                             // Inner width 4800 twips at 96 DPI, a 640 by 480 camera.
                             GeometryCase{"vga_in_4800_twips", 320, 640, 480, DSPreview::vbTwips, 0,
                                          0.75, 3600.0f, 240, 320, 240},
                             GeometryCase{"hd_in_4800_twips", 320, 1280, 720, DSPreview::vbTwips, 0,
                                          0.5625, 2700.0f, 180, 320, 180},
                             // 318 px * 0.75 = 238.5 px: halves go to the even neighbour.
                             GeometryCase{"halves_to_even", 318, 640, 480, DSPreview::vbTwips, 0,
                                          0.75, 3570.0f, 238, 318, 238},
                             GeometryCase{"scale_mode_pixels", 320, 640, 480, DSPreview::vbPixels,
                                          0, 0.75, 3600.0f, 240, 320, 240},
                             GeometryCase{"scale_mode_centimetres", 320, 640, 480,
                                          DSPreview::vbCentimeters, 0, 0.75, 3600.0f, 240, 320,
                                          240},
                             GeometryCase{"container_in_pixels", 320, 640, 480, DSPreview::vbTwips,
                                          1.0, 0.75, 240.0f, 240, 320, 240},
                             GeometryCase{"portrait_camera", 200, 480, 640, DSPreview::vbTwips, 0,
                                          640.0 / 480.0, 4005.0f, 267, 200, 267}),
                         [](const auto& info) { return std::string(info.param.title); });

// Width follows the container scale while ScaleWidth follows the scale mode, and neither may
// affect the other. The control stays 320 px wide throughout: 4800 twips, 640 units at two per
// pixel, or 4800 / 20 = 240 points.
TEST_F(PreviewFixture, InnerAndOuterSizesKeepTheirUnits) {
    control->setGeometry(0, 0, 320, 240);
    EXPECT_FLOAT_EQ(control->Width(), 4800.0f);
    EXPECT_FLOAT_EQ(control->ScaleWidth(), 4800.0f);
    control->SetContainerScale(2.0, 2.0);  // a container counting half pixels
    EXPECT_FLOAT_EQ(control->Width(), 640.0f);
    EXPECT_FLOAT_EQ(control->ScaleWidth(), 4800.0f);
    control->SetScaleMode(DSPreview::vbPoints);
    EXPECT_FLOAT_EQ(control->ScaleWidth(), 240.0f);
    // The inverse conversion uses the current scale mode, so 240 points give back the 320 px.
    EXPECT_FLOAT_EQ(control->ScaleXToPixels(240.0f), 320.0f);
    try {
        // Mode 4 is refused with error 380. FAIL records a failure and returns, so a missing error
        // cannot pass unnoticed.
        control->SetScaleMode(4);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 380);
    }
}

// Pairs a border style with the complete style word expected on the video window after a start.
struct StyleCase {
    int32_t borderStyle;
    int32_t expectedStyle;
};

// Test names in ctest show the border style.
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << "BorderStyle " << c.borderStyle;
}

class WindowStyleTest : public PreviewFixture, public ::testing::WithParamInterface<StyleCase> {};

// The style is set before the start, so this covers the frame applied while the graph is being set
// up, not a later change.
TEST_P(WindowStyleTest, VideoWindowFrameFollowsBorderStyle) {
    const StyleCase& c = GetParam();
    control->SetBorderStyle(c.borderStyle);
    ASSERT_TRUE(control->StartCamera(kCam));
    // The start read the scripted window's initial style and cleared the bits.
    EXPECT_EQ(Graph()->WindowStyle(), c.expectedStyle);
    // The exact comparison above already covers these bits. Testing them one by one shows which
    // frame bit is wrong when it fails.
    const int32_t style = Graph()->WindowStyle();
    EXPECT_EQ((style & IVideoWindow::WS_BORDER) != 0, c.borderStyle == 1);
    EXPECT_EQ(style & IVideoWindow::WS_DLGFRAME, 0);
    EXPECT_EQ(style & IVideoWindow::WS_SYSMENU, 0);
    EXPECT_EQ(style & IVideoWindow::WS_THICKFRAME, 0);
}

// The byte 0xCF holds border 0x80, dialog frame 0x40, system menu 0x08, thick frame 0x04 and the
// two box bits 0x03. Clearing 0x40, 0x08 and 0x04 leaves 0x83 for style 1; style 0 loses 0x80 as
// well and leaves 0x03.
INSTANTIATE_TEST_SUITE_P(Styles, WindowStyleTest,
                         ::testing::Values(
                             // The scripted window starts as an overlapped window (0x06CF0000):
                             // min/max boxes and clipping bits stay.
                             StyleCase{1, 0x06830000}, StyleCase{0, 0x06030000}));

// The values just outside the range 0 to 1 must be refused before the property, the border shape
// or the notification is touched.
TEST_F(PreviewFixture, BorderStyleOutOfRangeRaises5AndChangesNothing) {
    QSignalSpy changed(control, &DSPreview::PropertyChanged);
    for (int32_t value : {-1, 2}) {
        try {
            control->SetBorderStyle(value);
            // ADD_FAILURE does not return, so the second value is still tried when the first
            // raises nothing.
            ADD_FAILURE() << "no error raised for " << value;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), 5);
            EXPECT_EQ(e.Source(), "DSPreview");
            EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
        }
        EXPECT_EQ(control->BorderStyle(), 1);
        EXPECT_TRUE(BorderShown());
    }
    EXPECT_EQ(changed.count(), 0);
    // A valid change through the same spy shows that the zero count above was not due to a dead
    // connection.
    control->SetBorderStyle(0);
    EXPECT_FALSE(BorderShown());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "BorderStyle");
}

// A start hides the border shape even with border style 1, since the video window then carries the
// frame. Setting the style during a run acts on the shape at once, without a restart.
TEST_F(PreviewFixture, BorderStyleWhileRunningShowsAndHidesTheBorder) {
    ASSERT_TRUE(control->StartCamera(kCam));
    EXPECT_FALSE(BorderShown());
    control->SetBorderStyle(1);
    EXPECT_TRUE(BorderShown());
    control->SetBorderStyle(0);
    EXPECT_FALSE(BorderShown());
}

TEST_F(PreviewFixture, ResizeWhileRunningMovesTheBorderButNotTheVideoWindow) {
    ASSERT_TRUE(control->StartCamera(kCam));
    // Drops the calls made by the start, so the log can only hold what the resize causes.
    Script().ClearLog();
    control->resize(400, 300);
    // Lets pending layout and resize events run before the geometry is checked.
    QApplication::processEvents();
    EXPECT_EQ(control->Border()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(Script().CallLog(), QStringList());
    // Still the size set by the start: the ratio is not applied again when the control is resized.
    EXPECT_EQ(Graph()->Width(), 320);
    EXPECT_EQ(Graph()->Height(), 240);
}

// ReadProperties also saves the current outer height, even from an empty bag, so the geometry must
// be set first: 300 px * 15 = 4500 twips. The start then shrinks the control to 320 * 0.75 = 240
// px, and the stop brings back the saved height, not the camera's.
TEST_F(PreviewFixture, StopRestoresTheSavedHeight) {
    control->setGeometry(0, 0, 320, 300);
    PropertyBag bag;
    control->ReadProperties(bag);
    EXPECT_FLOAT_EQ(control->SavedOuterHeight(), 4500.0f);
    ASSERT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->height(), 240);
    control->StopCamera();
    EXPECT_EQ(control->height(), 300);
    EXPECT_FLOAT_EQ(control->Height(), 4500.0f);
}

// Before InitProperties a new control has border style 0 and a hidden border. InitProperties
// raises a single notification and saves the height, 240 px * 15 = 3600 twips.
TEST_F(PreviewFixture, NewInstanceShowsTheBorderAndKeepsItsHeight) {
    auto* fresh = new DSPreview(services, host.get());
    EXPECT_EQ(fresh->BorderStyle(), 0);
    // isHidden looks at the shape's own state. isVisible would also depend on its parents being
    // shown.
    EXPECT_TRUE(fresh->Border()->isHidden());
    QSignalSpy changed(fresh, &DSPreview::PropertyChanged);
    fresh->InitProperties();
    EXPECT_EQ(fresh->BorderStyle(), 1);
    EXPECT_FALSE(fresh->Border()->isHidden());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fresh->BackColor(), OleColor::kButtonFace);
    // Design size 4800 by 3600 twips.
    EXPECT_EQ(fresh->size(), QSize(320, 240));
    EXPECT_FLOAT_EQ(fresh->SavedOuterHeight(), 3600.0f);
}

// The rows combine default and changed values, so each property is tested both kept and left out.
struct PropertyCase {
    uint32_t backColor;
    int32_t borderStyle;
    QStringList stored;  // names kept in the store (a default value is not kept)
};

// Test names in ctest show the values written.
void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << "BackColor " << std::hex << std::showbase << c.backColor << std::dec << " BorderStyle "
        << c.borderStyle;
}

class PropertyRoundTripTest : public PreviewFixture,
                              public ::testing::WithParamInterface<PropertyCase> {};

// Writes from one control and reads into a fresh one, so nothing left in the first control can
// make the round trip succeed.
TEST_P(PropertyRoundTripTest, WrittenPropertiesReadBackTheSame) {
    const PropertyCase& c = GetParam();
    control->SetBackColor(c.backColor);
    control->SetBorderStyle(c.borderStyle);
    PropertyBag bag;
    control->WriteProperties(bag);
    EXPECT_EQ(bag.Names(), c.stored);
    // A system colour has its top bit set and does not fit a positive int, so the store holds the
    // same 32 bits as a signed number and the expected value is cast to match.
    if (bag.Contains("BackColor")) {
        EXPECT_EQ(bag.ReadProperty("BackColor").toInt(), static_cast<int32_t>(c.backColor));
    }

    auto* other = new DSPreview(services, host.get());
    // Attached before the read, so it catches the notification that the read itself causes.
    QSignalSpy changed(other, &DSPreview::PropertyChanged);
    other->ReadProperties(bag);
    EXPECT_EQ(other->BackColor(), c.backColor);
    EXPECT_EQ(other->BorderStyle(), c.borderStyle);
    EXPECT_EQ(other->Border()->isHidden(), c.borderStyle == 0);
    // Reading notifies BorderStyle (through its setter) but not BackColor.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "BorderStyle");
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyRoundTripTest,
                         ::testing::Values(PropertyCase{0x8000000Fu, 1, {}},
                                           PropertyCase{0x8000000Fu, 0, {"BorderStyle"}},
                                           PropertyCase{0x000000FFu, 1, {"BackColor"}},
                                           PropertyCase{
                                               0x80000005u, 0, {"BackColor", "BorderStyle"}}));

// A new control starts with border style 0, so the 1 seen here must come from the default used by
// the read.
TEST_F(PreviewFixture, EmptyStoreGivesTheDefaults) {
    auto* other = new DSPreview(services, host.get());
    other->ReadProperties(PropertyBag());
    EXPECT_EQ(other->BackColor(), 0x8000000Fu);
    EXPECT_EQ(other->BorderStyle(), 1);
    EXPECT_FALSE(other->Border()->isHidden());
}

TEST_F(PreviewFixture, StoredValuesAreTakenAs32BitIntegers) {
    PropertyBag bag;
    // Written without a default, so the value is stored whatever it is. An unsigned value above
    // the signed maximum must keep its bits and not count as an overflow.
    bag.WriteProperty("BackColor", QVariant::fromValue<uint32_t>(0x80000005u));  // unsigned
    bag.WriteProperty("BorderStyle", QStringLiteral("0"));
    auto* other = new DSPreview(services, host.get());
    other->ReadProperties(bag);
    EXPECT_EQ(other->BackColor(), 0x80000005u);
    EXPECT_EQ(other->BorderStyle(), 0);

    // Text that is not a number raises an error and does not fall back to the default.
    bag.WriteProperty("BorderStyle", QStringLiteral("none"));
    try {
        other->ReadProperties(bag);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 13);  // type mismatch
    }
}

// A stored fraction is rounded to the nearest whole number, halves to even, whether it
// is stored as a number or as text.
TEST_F(PreviewFixture, StoredFractionsRoundHalvesToEven) {
    const struct {
        QVariant stored;
        int32_t border;
    } cases[] = {
        {0.5, 0}, {-0.5, 0}, {QVariant::fromValue(0.5f), 0}, {QStringLiteral("0.5"), 0},
        {0.6, 1}, {1.4, 1},  {QStringLiteral("-0.4"), 0},
    };
    // One control serves all cases. The expected style goes from 0 to 1 and back to 0, so a read
    // that left the old value in place would be noticed.
    auto* other = new DSPreview(services, host.get());
    for (const auto& c : cases) {
        PropertyBag bag;
        bag.WriteProperty("BackColor", 0x0000FF00, static_cast<int32_t>(0x8000000F));
        bag.WriteProperty("BorderStyle", c.stored);
        other->ReadProperties(bag);
        EXPECT_EQ(other->BorderStyle(), c.border) << c.stored.toString().toStdString();
    }
    PropertyBag bag;
    // 2.5 lies halfway and goes to the even 2, while 1.5 also becomes 2 and is refused as a border
    // style. The colour is read first, so it keeps its new value although the read throws.
    bag.WriteProperty("BackColor", 2.5);
    bag.WriteProperty("BorderStyle", 1.5);  // 2: not a border style
    EXPECT_THROW(other->ReadProperties(bag), RaisedError);
    EXPECT_EQ(other->BackColor(), 2u);
}

// The read goes colour, border style, saved height, and an error in the middle neither undoes the
// first step nor reaches the last.
TEST_F(PreviewFixture, StoredBadBorderStyleEndsTheReadAfterTheColour) {
    PropertyBag bag;
    bag.WriteProperty("BackColor", 0x0000FF00, static_cast<int32_t>(0x8000000F));
    bag.WriteProperty("BorderStyle", 2, 1);
    auto* other = new DSPreview(services, host.get());
    other->setGeometry(0, 0, 100, 50);
    try {
        other->ReadProperties(bag);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 5);
    }
    EXPECT_EQ(other->BackColor(), 0x0000FF00u);
    // A completed read would have saved 50 px * 15 = 750 twips.
    EXPECT_FLOAT_EQ(other->SavedOuterHeight(), 0.0f);
}

TEST_F(PreviewFixture, BackColorIsNotifiedAndPaintsTheSurface) {
    control->SetBorderStyle(0);
    QSignalSpy changed(control, &DSPreview::PropertyChanged);
    // The red component sits in the lowest byte, so 0x12, 0x34, 0x56 become 0x00563412.
    control->SetBackColor(OleColor::FromRgb(0x12, 0x34, 0x56));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "BackColor");
    EXPECT_EQ(control->BackColor(), 0x00563412u);
    // The centre of the 320 by 240 control, well away from its edges.
    EXPECT_EQ(control->grab().toImage().pixelColor(160, 120), QColor(0x12, 0x34, 0x56));

    control->SetBackColor(OleColor::kButtonFace);
    EXPECT_EQ(control->grab().toImage().pixelColor(160, 120),
              control->palette().color(QPalette::Button));
    // An unknown system colour index is refused before the stored colour changes.
    EXPECT_THROW(control->SetBackColor(0x80000040u), RaisedError);
    EXPECT_EQ(control->BackColor(), OleColor::kButtonFace);
}

// shpBorder: an outline in the window-frame colour along the control's edges, no fill.
TEST_F(PreviewFixture, BorderIsAnOutlineInTheFrameColour) {
    QPalette palette = control->palette();
    // The outline comes from the Shadow role and the surface from the Button role. Two distinct
    // colours make it clear which of them painted a sampled pixel.
    palette.setColor(QPalette::Shadow, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(200, 210, 220));
    control->setPalette(palette);
    const QImage image = control->grab().toImage();
    const QColor frame(1, 2, 3);
    EXPECT_EQ(image.pixelColor(0, 0), frame);
    // The last pixel of a 320 by 240 control. An outline drawn one pixel too large would be
    // clipped here and leave the surface colour.
    EXPECT_EQ(image.pixelColor(319, 239), frame);
    EXPECT_EQ(image.pixelColor(160, 0), frame);
    EXPECT_EQ(image.pixelColor(0, 120), frame);
    // One pixel in from the corner is already surface, so the line is one pixel wide and the shape
    // has no fill.
    EXPECT_EQ(image.pixelColor(1, 1), QColor(200, 210, 220));
    EXPECT_EQ(image.pixelColor(160, 120), QColor(200, 210, 220));
}

// A valid row expects either a palette role or, when role is empty, the plain colour in rgb.
struct OleCase {
    uint32_t ole;
    std::optional<QPalette::ColorRole> role;
    QColor rgb;
    bool valid;
};

TEST(OleColorTest, ResolvesPlainAndSystemColours) {
    QPalette palette;
    // Plain colours carry red in the low byte, so 0x000000FF is red and 0x00FF0000 is blue. With
    // 0x02 in the high byte the lower three bytes are still taken as the colour; 0x01 there is
    // refused, as is a system index without a role.
    const OleCase cases[] = {
        {0x8000000Fu, QPalette::Button, {}, true},
        {0x80000005u, QPalette::Base, {}, true},
        {0x80000006u, QPalette::Shadow, {}, true},
        {0x80000012u, QPalette::ButtonText, {}, true},
        {0x8000000Du, QPalette::Highlight, {}, true},
        {0x000000FFu, {}, QColor(255, 0, 0), true},
        {0x00FF0000u, {}, QColor(0, 0, 255), true},
        {0x02008000u, {}, QColor(0, 128, 0), true},
        {0x8000001Fu, {}, {}, false},
        {0x01000000u, {}, {}, false},
        {0xFFFFFFFFu, {}, {}, false},
    };
    for (const OleCase& c : cases) {
        SCOPED_TRACE(c.ole);
        EXPECT_EQ(OleColor::IsValid(c.ole), c.valid);
        const auto resolved = OleColor::Resolve(c.ole, palette);
        ASSERT_EQ(resolved.has_value(), c.valid);
        // An invalid colour resolves to an empty optional, which must not be dereferenced below.
        if (!c.valid) continue;
        EXPECT_EQ(*resolved, c.role ? palette.color(QPalette::Active, *c.role) : c.rgb);
    }
}

// A value equal to the default passed on writing is not kept, and writing it also removes an
// earlier entry. The last read uses 9 to prove this: neither the old 3 nor the 7 given on writing
// may come back.
TEST(PropertyBagTest, DefaultsComeBackForMissingNames) {
    PropertyBag bag;
    EXPECT_EQ(bag.ReadProperty("X", 7).toInt(), 7);
    bag.WriteProperty("X", 3, 7);
    EXPECT_EQ(bag.ReadProperty("X", 7).toInt(), 3);
    bag.WriteProperty("X", 7, 7);
    EXPECT_FALSE(bag.Contains("X"));
    EXPECT_EQ(bag.ReadProperty("X", 9).toInt(), 9);
}

}  // namespace
