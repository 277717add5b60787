/*
 * Checks what the device enumerator lists once GstMediaServices has been given test cameras. One
 * services object makes both the enumerator and the graph, so their lists can be compared entry by
 * entry. The machine may have devices of its own, so expectations count from the end of the list
 * or leave the number open.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "MediaTestSupport.h"
#include "preview/gst/GstMediaServices.h"

namespace {

std::vector<TestCameraSpec> Cameras(std::initializer_list<const char*> names) {
    std::vector<TestCameraSpec> cameras;
    for (const char* name : names) {
        TestCameraSpec spec;
        spec.name = QString::fromUtf8(name);
        cameras.push_back(spec);
    }
    return cameras;
}

TEST(GstDeviceEnumerator, ListsTheTestCamerasAfterTheDevicesLikeTheRegisteredFilters) {
    GstMediaServices services(Cameras({"Desk cam, left", "Test Camera"}));
    auto enumerator = services.CreateDeviceEnumerator();
    // The id goes in lower-cased, so letter case must not matter to the lookup.
    const auto items = enumerator->CreateClassEnumerator(
        QString::fromLatin1(DeviceEnumerator::kVideoInputDeviceCategory).toLower());
    // At least two, since devices may come first; this also keeps size() - 2 from wrapping around.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2].Name, "Desk cam, left");
    EXPECT_EQ(items.back().Name, "Test Camera");

    // The same names, in the same order, lead the registered filters.
    auto graph = services.CreateFilgraphManager();
    const auto filters = graph->RegFilterCollection();
    // Without devices there are 2 items and 4 filters, the fixed ones at 2 and 3.
    ASSERT_EQ(filters.size(), items.size() + 2);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(filters[i]->Name(), items[i].Name);
    EXPECT_EQ(filters[items.size()]->Name(), "AVI Decompressor");
    EXPECT_EQ(filters[items.size() + 1]->Name(), "Video Renderer");
    // Each camera has its one output pin.
    auto camera = mediatest::AddFilter(*graph, "Desk cam, left");
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->Pins().size(), 1u);
    EXPECT_EQ(camera->Pins().front()->Name(), "Capture");
}

TEST(GstDeviceEnumerator, OtherCategoriesAreEmpty) {
    GstMediaServices services(Cameras({"Test Camera"}));
    auto enumerator = services.CreateDeviceEnumerator();
    // An id with nothing to list gives an empty result, not an error.
    EXPECT_TRUE(
        enumerator->CreateClassEnumerator("{33D9A762-90C8-11D0-BD43-00A0C911CE86}").empty());
    EXPECT_TRUE(enumerator->CreateClassEnumerator("").empty());
}

TEST(GstDeviceEnumerator, AnswersAtOnceWithoutDevices) {
    GstMediaServices services;
    auto enumerator = services.CreateDeviceEnumerator();
    QElapsedTimer timer;
    timer.start();
    const auto items =
        enumerator->CreateClassEnumerator(DeviceEnumerator::kVideoInputDeviceCategory);
    // Generous: a probe that waits for a device would take far longer than this.
    EXPECT_LT(timer.elapsed(), 3000);
    // With no devices attached this loop checks nothing.
    for (const auto& item : items) EXPECT_FALSE(item.Name.isEmpty());
}

}  // namespace
