/*
 * Turns the text that describes the simulated cameras into a SimConfig, reading it line by line.
 * Each device= line starts a new entry and the settings after it go to that entry, so the order of
 * the lines matters. Small helpers read sizes and controls and only report success or failure;
 * Parse adds the line number and the reason. The first bad line ends the parse and leaves the
 * result partly filled. After the last line, devices that named no format or no controls get
 * defaults.
 */
#include "SimConfig.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

// The text, one setting a line ('#' starts a comment):
//   record=/tmp/asked.txt            what was asked, one line each (S_FMT, S_CTRL ...)
//   device=/dev/video40              starts a device; the settings below are its own
//   card=Desk Cam                    card name (also the name in sysfs)
//   bus=usb-0000:00:14.0-3
//   usb=046d:0825  serial=A1B2C3  port=pci-0000:00:14.0-usb-0:3:1.0
//                                    what udev says of it (vendor:product, serial, ID_PATH)
//   format=YUYV 640x480@30,15 1280x720@10     sizes with their frame rates (fps or n/d)
//   format=MJPG 1280x720@30
//   buffers=2                        most buffers granted
//   unplug-after=N  stall-after=N  slow-first-ms=N  busy=1  denied=1
//   ramp=N                           automatic exposure: YUYV brightness rises over the
//                                    first N frames of a stream (from a quarter to full)
//   noise=A                          YUYV luma noise, uniform in -A..A, new each frame
//   control=int|ID|Name|min|max|step|default
//   control=bool|ID|Name|default[|manual=ID]      manual=ID: that control is inactive while on
//   control=menu|ID|Name|default|Item 0;Item 1;Item 2
//   control=button|ID|Name
//   controls=none                    no controls (otherwise a UVC-like set when none given)
//   control-flags=ID|read-only,grabbed,inactive   the control's flags at the start
//   refuse=ID[|ERRNO]                every set of that control fails (EIO unless given)
namespace {

// Carriage returns count as blanks, so text with Windows line ends parses the same. A string of
// nothing but blanks comes back empty.
std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Empty parts in the middle are kept, but one after a final separator is not: "a,,b" gives three
// parts, "a," gives one and an empty string gives none. The field counts checked by the callers
// depend on this.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(Trim(part));
    return parts;
}

// Base 0 lets control IDs be written in hex, as 0x00980900, next to plain decimals. The whole
// string must be a number, so "30fps" fails. The value may be overwritten even when the result is
// false.
bool ToInt(const std::string& s, long& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, 0);
    return end && *end == '\0';
}

uint32_t FourccOf(const std::string& s) {
    // A wrong length gives 0, which is neither of the two formats Parse accepts, so it is rejected
    // there.
    if (s.size() != 4) return 0;
    return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

// "640x480@30,15,30000/1001"
bool ParseSize(const std::string& text, SimFrameSize& size) {
    const auto at = text.find('@');
    const auto x = text.find('x');
    // The x must come before the @, so that both lengths taken below are valid; "640@30x480" is
    // refused here.
    if (at == std::string::npos || x == std::string::npos || x > at) return false;
    long w = 0, h = 0;
    if (!ToInt(text.substr(0, x), w) || !ToInt(text.substr(x + 1, at - x - 1), h)) return false;
    // The width must be even because YUYV stores pixels in pairs that share their colour samples.
    // The rule is applied to MJPG as well, while an odd height passes.
    if (w <= 0 || h <= 0 || w % 2 || w > 8192 || h > 8192) return false;
    size.width = static_cast<uint32_t>(w);
    size.height = static_cast<uint32_t>(h);
    for (const std::string& rate : Split(text.substr(at + 1), ',')) {
        long num = 0, den = 1;
        const auto slash = rate.find('/');
        if (slash == std::string::npos) {
            if (!ToInt(rate, num)) return false;
        } else if (!ToInt(rate.substr(0, slash), num) || !ToInt(rate.substr(slash + 1), den)) {
            return false;
        }
        // A zero or negative part would make no usable frame time. For "30000/1001" num is 30000
        // and den is 1001, which is stored swapped as the interval 1001/30000; a plain "15" keeps
        // den at 1 and becomes 1/15.
        if (num <= 0 || den <= 0) return false;
        // A rate of num/den frames a second is a frame every den/num seconds.
        size.intervals.push_back(
            SimInterval{static_cast<uint32_t>(den), static_cast<uint32_t>(num)});
    }
    // Nothing after the @ gives no rates at all, which counts as a failure.
    return !size.intervals.empty();
}

// Expects a fresh SimControl: fields that a kind does not set keep their defaults, such as minimum
// 0 and step 1 for a bool. On failure c may be half filled and should be dropped. The first three
// fields are kind, ID and name for every kind; the rest depends on the kind.
bool ParseControl(const std::string& text, SimControl& c) {
    const auto f = Split(text, '|');
    if (f.size() < 3) return false;
    long id = 0;
    if (!ToInt(f[1], id) || id <= 0) return false;
    c.id = static_cast<uint32_t>(id);
    c.name = f[2];
    long v[4] = {};
    if (f[0] == "int") {
        if (f.size() != 7) return false;
        for (int i = 0; i < 4; ++i)
            if (!ToInt(f[3 + i], v[i])) return false;
        c.type = V4L2_CTRL_TYPE_INTEGER;
        c.minimum = int32_t(v[0]);
        c.maximum = int32_t(v[1]);
        c.step = int32_t(v[2]);
        c.defaultValue = int32_t(v[3]);
        return c.minimum <= c.maximum && c.step > 0;
    }
    if (f[0] == "bool") {
        if (f.size() < 4 || !ToInt(f[3], v[0])) return false;
        c.type = V4L2_CTRL_TYPE_BOOLEAN;
        c.maximum = 1;
        c.defaultValue = v[0] ? 1 : 0;
        // The optional fifth field names the control that is inactive while this one is on. The
        // prefix "manual=" is 7 characters, so "manual=0x0098091a" leaves 0x0098091a. The UPDATE
        // flag tells applications that changing this control can affect others, so they should
        // read those again.
        if (f.size() == 5) {
            if (f[4].rfind("manual=", 0) != 0 || !ToInt(f[4].substr(7), v[1])) return false;
            c.manualPartner = static_cast<uint32_t>(v[1]);
            c.flags |= V4L2_CTRL_FLAG_UPDATE;
        }
        return f.size() <= 5;
    }
    if (f[0] == "menu") {
        if (f.size() != 5 || !ToInt(f[3], v[0])) return false;
        c.type = V4L2_CTRL_TYPE_MENU;
        c.menu = Split(f[4], ';');
        // A menu's value is an index into its items, so the maximum is the last index.
        // "Disabled;50 Hz;60 Hz" gives a maximum of 2, and a default of 1 selects "50 Hz".
        c.maximum = static_cast<int32_t>(c.menu.size()) - 1;
        c.defaultValue = int32_t(v[0]);
        return !c.menu.empty() && c.defaultValue >= 0 && c.defaultValue <= c.maximum;
    }
    if (f[0] == "button") {
        c.type = V4L2_CTRL_TYPE_BUTTON;
        c.flags = V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
        return f.size() == 3;
    }
    return false;
}

}  // namespace

// Written in the syntax of control= lines and read by the same parser. The parser's result is not
// looked at here, so a changed line must be valid or a half-filled control joins the list.
std::vector<SimControl> SimConfig::DefaultControls() {
    std::vector<SimControl> controls;
    for (const char* line : {
             "int|0x00980900|Brightness|-64|64|1|0",
             "int|0x00980901|Contrast|0|95|1|32",
             "bool|0x0098090c|White Balance, Automatic|1|manual=0x0098091a",
             "menu|0x00980918|Power Line Frequency|1|Disabled;50 Hz;60 Hz",
             "int|0x0098091a|White Balance Temperature|2800|6500|10|4600",
             "button|0x009a0904|Pan, Reset",
         }) {
        SimControl c;
        ParseControl(line, c);
        controls.push_back(c);
    }
    return controls;
}

bool SimConfig::Parse(const std::string& text, SimConfig& config, std::string& error) {
    // Anything the caller had in config is dropped first, so settings from an earlier parse cannot
    // remain.
    config = SimConfig{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Runs parallel to config.devices, with one entry pushed for each device. It separates a
    // device that asked for no controls from one that just named none.
    std::vector<bool> noControls;
    while (std::getline(in, line)) {
        ++number;
        // The comment is cut before the key is looked for, so no value can contain a '#':
        // "card=Cam #2" gives the card name "Cam".
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // Only the first '=' separates key and value. Later ones stay in the value, as the manual=
        // part of a bool control needs.
        const auto eq = line.find('=');
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        if (eq == std::string::npos) return fail("expected key=value");
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // Handled before the check for a current device, so it may stand anywhere, also above the
        // first device= line.
        if (key == "record") {
            config.recordPath = value;
            continue;
        }
        if (key == "device") {
            SimDeviceConfig device;
            device.path = value;
            // Finds the last character that is not a digit. In "/dev/video40" that is index 9, so
            // the number is what starts at index 10, "40". A bare "/dev/video" has nothing there
            // and is refused.
            const auto digits = value.find_last_not_of("0123456789");
            long minor = 0;
            if (value.rfind("/dev/video", 0) != 0 || digits + 1 >= value.size() ||
                !ToInt(value.substr(digits + 1), minor) || minor > 255)
                return fail("a device is /dev/videoN");
            device.minor = static_cast<uint32_t>(minor);
            config.devices.push_back(device);
            noControls.push_back(false);
            continue;
        }
        if (config.devices.empty()) return fail("a device= line comes first");
        // Taken anew for each line, because adding a device can move the vector's elements and
        // leave an older reference dangling.
        SimDeviceConfig& d = config.devices.back();
        long n = 0;
        if (key == "card") {
            d.card = value;
        } else if (key == "bus") {
            d.busInfo = value;
        } else if (key == "usb") {
            // SimCamera cuts the value at these same positions, the first four characters for the
            // vendor and those after the colon for the product.
            if (value.size() != 9 || value[4] != ':') return fail("usb=VID:PID in hex");
            d.usb = value;
        } else if (key == "serial") {
            d.serial = value;
        } else if (key == "port") {
            d.port = value;
        } else if (key == "format") {
            auto words = Split(value, ' ');
            // Several spaces in a row leave empty words, which would otherwise be read as sizes
            // and fail.
            std::erase(words, std::string());
            SimPixelFormat format;
            format.fourcc = words.empty() ? 0 : FourccOf(words[0]);
            if (format.fourcc != V4L2_PIX_FMT_YUYV && format.fourcc != V4L2_PIX_FMT_MJPEG)
                return fail("formats are YUYV or MJPG");
            for (size_t i = 1; i < words.size(); ++i) {
                SimFrameSize size;
                if (!ParseSize(words[i], size)) return fail("a size is WxH@fps[,fps...]");
                format.sizes.push_back(size);
            }
            if (format.sizes.empty()) return fail("a format needs a size");
            d.formats.push_back(format);
        } else if (key == "control") {
            SimControl control;
            if (!ParseControl(value, control)) return fail("cannot read the control");
            // Explicit controls placed before any refuse= or control-flags= line keep the default
            // set out. Placed after such a line, they are added to the defaults it brought in.
            d.controls.push_back(control);
        } else if (key == "control-flags" || key == "refuse") {
            // Given after the controls they change (the default set comes first when
            // none was given).
            if (d.controls.empty() && !noControls.back()) d.controls = DefaultControls();
            const auto f = Split(value, '|');
            long id = 0;
            if (f.empty() || f.size() > 2 || !ToInt(f[0], id)) return fail("ID|...");
            SimControl* target = nullptr;
            for (SimControl& c : d.controls)
                if (c.id == uint32_t(id)) target = &c;
            if (!target) return fail("no such control");
            if (key == "refuse") {
                // This local hides the error string, but fail still writes to the string because
                // it captured it earlier. Zero is refused below since a refuse value of 0 means
                // that sets succeed.
                long error = EIO;
                if (f.size() == 2 && (!ToInt(f[1], error) || error <= 0))
                    return fail("an errno is a positive number");
                target->refuse = int(error);
            } else {
                // Flags are added to those the control already has, so UPDATE on an automatic
                // control survives. An ID alone gives an empty list and changes nothing.
                for (const std::string& flag : Split(f.size() == 2 ? f[1] : "", ',')) {
                    if (flag == "read-only") {
                        target->flags |= V4L2_CTRL_FLAG_READ_ONLY;
                    } else if (flag == "grabbed") {
                        target->flags |= V4L2_CTRL_FLAG_GRABBED;
                    } else if (flag == "inactive") {
                        target->flags |= V4L2_CTRL_FLAG_INACTIVE;
                    } else if (!flag.empty()) {
                        return fail("flags are read-only, grabbed, inactive");
                    }
                }
            }
        } else if (key == "controls" && value == "none") {
            // Only keeps the defaults away; controls already read for the device stay.
            noControls.back() = true;
        } else if (key == "buffers" && ToInt(value, n) && n >= 1 && n <= 32) {
            d.maxBuffers = static_cast<uint32_t>(n);
        } else if (key == "unplug-after" && ToInt(value, n)) {
            d.unplugAfter = int(n);
        } else if (key == "stall-after" && ToInt(value, n)) {
            d.stallAfter = int(n);
        } else if (key == "slow-first-ms" && ToInt(value, n) && n >= 0) {
            d.slowFirstMs = int(n);
        } else if (key == "ramp" && ToInt(value, n) && n >= 0) {
            d.rampFrames = int(n);
        } else if (key == "noise" && ToInt(value, n) && n >= 0 && n <= 100) {
            d.noise = int(n);
        } else if (key == "busy" && ToInt(value, n)) {
            d.busy = n != 0;
        } else if (key == "denied" && ToInt(value, n)) {
            d.denied = n != 0;
        } else {
            // Known keys with a bad value end up here too, because their ranges are part of the
            // conditions above: buffers=33, noise=101 and controls=all all fail this way.
            return fail("unknown key or bad value");
        }
    }
    // Done after the last line, since a device's format or control lines may come anywhere in its
    // block. The index pairs each device with its noControls entry.
    for (size_t i = 0; i < config.devices.size(); ++i) {
        SimDeviceConfig& d = config.devices[i];
        if (d.formats.empty()) {
            SimPixelFormat yuyv{V4L2_PIX_FMT_YUYV, {}};
            SimFrameSize size;
            ParseSize("640x480@30,15", size);
            yuyv.sizes.push_back(size);
            d.formats.push_back(yuyv);
        }
        if (d.controls.empty() && !noControls[i]) d.controls = DefaultControls();
    }
    return true;
}
