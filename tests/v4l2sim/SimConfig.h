#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the simulated cameras look like and how they misbehave, read from a small
// text of key=value lines (see SimConfig.cpp for the keys).
struct SimInterval {
    uint32_t numerator = 1;  // time per frame, in seconds: numerator / denominator
    uint32_t denominator = 30;
};

struct SimFrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<SimInterval> intervals;
};

struct SimPixelFormat {
    uint32_t fourcc = 0;
    std::vector<SimFrameSize> sizes;
};

struct SimControl {
    uint32_t id = 0;
    uint32_t type = 0;  // V4L2_CTRL_TYPE_*
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    uint32_t flags = 0;
    std::vector<std::string> menu;
    uint32_t manualPartner = 0;  // inactive while this (automatic) control is on
    int refuse = 0;              // the error every set of it fails with (0: none)
};

struct SimDeviceConfig {
    std::string path;  // "/dev/video40"
    uint32_t minor = 0;
    std::string card = "Simulated Camera";
    std::string busInfo = "usb-0000:00:14.0-1";
    // What udev says of the device (written to its sysfs entry, not used here).
    std::string usb;     // "046d:0825": the USB vendor and product
    std::string serial;  // its serial number
    std::string port;    // ID_PATH, the port it is plugged into
    std::vector<SimPixelFormat> formats;
    std::vector<SimControl> controls;
    uint32_t maxBuffers = 32;  // the most buffers REQBUFS grants
    int unplugAfter = -1;      // frames of a stream before the device vanishes
    int stallAfter = -1;       // frames of a stream before it delivers no more
    int slowFirstMs = 0;       // extra delay before the first frame of a stream
    int rampFrames = 0;        // YUYV brightness rises over these first frames of a stream
    int noise = 0;             // YUYV luma noise amplitude (uniform, -noise..noise)
    bool busy = false;         // another program streams it: REQBUFS, STREAMON fail EBUSY
    bool denied = false;       // open fails with EACCES (the node is not this user's)
};

struct SimConfig {
    std::vector<SimDeviceConfig> devices;
    std::string recordPath;  // what was asked of the devices is appended here

    // Reads the text; on a line it cannot read it returns false and says why.
    static bool Parse(const std::string& text, SimConfig& config, std::string& error);
    static std::vector<SimControl> DefaultControls();
};
