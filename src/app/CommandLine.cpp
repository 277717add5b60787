/*
 * Turns the program's arguments into one CommandLine value that says which command to run and with
 * which options, and produces the texts for help, version and usage errors. Read first takes out
 * the test camera and test microphone arguments, lets QCommandLineParser read the rest, then
 * checks which options may go together and finally the values. The first thing found wrong ends
 * the reading with a UsageError value; nothing here prints or exits. One table, Options, feeds
 * both the parser and the help text.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cmath>
#include <optional>

#include "AppId.h"
#include "common/DecimalText.h"
#include "preview/gst/ExposureSettle.h"
#include "preview/gst/FrameAverage.h"
#include "preview/gst/GstMediaServices.h"

#ifndef QUENSEL_VERSION
// Used when the build defines no version, so that --version still prints a line.
#define QUENSEL_VERSION "unknown"
#endif

namespace {

// These two names are shared by the table and by Read, which picks such arguments out by comparing
// with them.
const QString kTestCamera = QStringLiteral("test-camera");
const QString kTestMicrophone = QStringLiteral("test-microphone");

// One option as the parser reads it and as --help lists it.
struct OptionEntry {
    // The long name must come last: Read uses names.back() to look for repeated options and to
    // name them in its message.
    QStringList names;
    QString valueName;  // empty for a flag
    QString description;
    bool optionalValue = false;  // --name or --name=VALUE, read outside the parser
};

// Every option, in the order --help lists them.
std::vector<OptionEntry> Options() {
    // An entry added here is parsed and listed by --help, but its allowed combinations and its
    // value are checked in Read, and the synopsis in HelpText is written by hand. Limits filled in
    // with arg() come from named constants, so the text follows when those change.
    return {
        {{QStringLiteral("h"), QStringLiteral("help")},
         {},
         QStringLiteral("Print this help and exit.")},
        {{QStringLiteral("version")}, {}, QStringLiteral("Print the version and exit.")},
        {{QStringLiteral("user-data")},
         {},
         QStringLiteral("Keep Settings.txt in the user's data folder, $XDG_DATA_HOME/%1 "
                        "(made when first needed), instead of the current directory. The "
                        "desktop entry starts Quensel with it. --snap and --list-cameras take it "
                        "too: --snap then uses the camera that window last ran.")
             .arg(AppId())},
        {{QStringLiteral("list-cameras")},
         {},
         QStringLiteral("Print the video capture devices, one a line, in the order the "
                        "\"Add new camera...\" chooser lists them: the name, a tab, then what "
                        "tells two cameras of the same name apart (the device node of a V4L2 "
                        "camera, \"test camera N\" for the Nth --test-camera). Prints nothing "
                        "(and says so on standard error) when there is none; exits 0 either way.")},
        {{QStringLiteral("verbose")},
         {},
         QStringLiteral("With --list-cameras: under each camera, one line a format it can "
                        "deliver (size, frame rate, pixel format), starting with a tab, in the "
                        "order and words of its capture format page.")},
        {{QStringLiteral("snap")},
         QStringLiteral("FILE"),
         QStringLiteral("Take one picture without a window (no display needed) and save it, "
                        "through the same steps as \"Snap+Save\": a JPEG file when FILE ends "
                        "in .jpg or .jpeg, a lossless PNG file when it ends in .png (no other "
                        "ending is taken). FILE may hold strftime(3) fields, filled in with the "
                        "picture's time: --snap '%Y%m%d-%H%M%S.jpg'. FILE \"-\" writes the JPEG "
                        "to standard output. The file appears only once it is complete: an "
                        "existing file is replaced by a complete new one, or left as it was.")},
        {{QStringLiteral("every")},
         QStringLiteral("SECONDS"),
         QStringLiteral(
             "With --snap: a picture every SECONDS (a whole number), on the clock: at "
             "the times whose seconds since 1970 (UTC) SECONDS divides (--every 60 "
             "takes one at the start of each minute), until --count pictures are saved or "
             "SIGINT or SIGTERM ends the series, with the file being written "
             "completed. SIGUSR1 takes one at once. Up to %1 seconds the camera "
             "keeps running between pictures; above, it is started for each picture "
             "shortly before its time and stopped after it.")
             .arg(SnapOptions::kKeepOpenUpTo.count())},
        {{QStringLiteral("count")},
         QStringLiteral("N"),
         QStringLiteral("With --every: the number of pictures to take (default: no end).")},
        {{QStringLiteral("average")},
         QStringLiteral("N"),
         QStringLiteral("With --snap: the picture is the mean of N successive frames (1 to %1), "
                        "for less noise in dim light. Only what does not move stays sharp.")
             .arg(FrameAverage::kMaxFrames)},
        {{QStringLiteral("record")},
         QStringLiteral("FILE"),
         QStringLiteral("Record a video without a window (no display needed) until --duration "
                        "ends or until SIGINT (Ctrl+C) or SIGTERM, which finish the file as "
                        "well: H.264 with Opus sound in MP4, or with --copy an MJPEG camera's "
                        "own JPEG frames in Matroska. The file is written in fragments of "
                        "about a second, so that it plays even when the program is killed; "
                        "an existing file is never replaced.")},
        {{QStringLiteral("duration")},
         QStringLiteral("SECONDS"),
         QStringLiteral("With --record: how long to record, e.g. 10 or 2.5.")},
        {{QStringLiteral("no-sound")},
         {},
         QStringLiteral("With --record: no sound track. By default the sound comes from the "
                        "default microphone of the desktop's sound server (PulseAudio or "
                        "PipeWire); without one the video is recorded alone, and said.")},
        {{QStringLiteral("copy")},
         {},
         QStringLiteral("With --record: keep an MJPEG camera's JPEG frames as they come "
                        "(Matroska), for full quality at almost no processor time. Another "
                        "camera is encoded all the same.")},
        {{QStringLiteral("camera")},
         QStringLiteral("NAME"),
         QStringLiteral(
             "With --snap or --record: the camera to use, by its name or, for one of two "
             "cameras of the same name, by what tells them apart (its device node, "
             "e.g. /dev/video2), as --list-cameras prints them. By default the "
             "camera that Settings.txt in the current directory names as running, "
             "else the first camera listed.")},
        {{QStringLiteral("size")},
         QStringLiteral("WxH"),
         QStringLiteral(
             "With --snap or --record: the capture size, e.g. 1280x720. The camera's nearest "
             "size is used, and said on standard error when it differs. By default "
             "the size the window would start the camera with.")},
        {{QStringLiteral("skip")},
         QStringLiteral("N"),
         QStringLiteral("With --snap: frames to let pass before the one kept, a fixed count "
                        "(0 for the first frame). Without it the picture is taken once it has "
                        "settled: a webcam adjusts its exposure and white balance only once it "
                        "streams, so its first frames are often dark or tinted, and the frame "
                        "kept is the first after which brightness and colour stop changing "
                        "(%1 frames in a row within %2 of 255 levels), at most %3 s after the "
                        "start; after that the latest frame is kept and a warning printed.")
             .arg(ExposureSettle::kWindow)
             .arg(ExposureSettle::kLumaSpread)
             .arg(ExposureSettle::kLimit.count() / 1000)},
        {{QStringLiteral("quality")},
         QStringLiteral("Q"),
         QStringLiteral("With --snap: JPEG quality, 0 to 100 (default %1, as \"Snap+Save\").")
             .arg(SnapOptions::kDefaultQuality)},
        {{QStringLiteral("timeout")},
         QStringLiteral("SECONDS"),
         QStringLiteral("With --snap: the longest the whole run may take (default %1). A camera "
                        "that delivers no picture in time ends the run with exit status 1. With "
                        "--every it bounds each picture, from its camera start or its time.")
             .arg(SnapOptions::kDefaultTimeout.count() / 1000)},
        {{kTestCamera},
         QStringLiteral("SPEC"),
         QStringLiteral("Add a built-in test camera beside the real ones (repeatable). SPEC is "
                        "a comma-separated list of key=value pairs: name (default \"Test "
                        "Camera\"), size (WxH, default 640x480), format (yuy2, mjpeg, bgrx), fps, "
                        "pattern (a videotestsrc pattern, e.g. ball), fail-after (frames "
                        "delivered before it fails as an unplugged camera would), flash (a white "
                        "frame every this many milliseconds, where the test microphone of that "
                        "interval clicks). Quote a value "
                        "holding commas or blanks: --test-camera='name=\"Desk cam, left\"'."),
         true},
        {{kTestMicrophone},
         QStringLiteral("SPEC"),
         QStringLiteral("Record sound from a built-in test microphone instead of the real one: "
                        "a short click of a tone at a steady interval. SPEC: freq (Hz, default "
                        "440), interval (milliseconds between clicks, default 1000)."),
         true},
    };
}

// Gives "-h, --help" for a flag, "--snap FILE" for a needed value and "--test-camera[=SPEC]" for
// an optional one; one-letter names get one dash.
QString Syntax(const OptionEntry& entry) {
    QStringList names;
    for (const QString& name : entry.names)
        names.push_back((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString text = names.join(QStringLiteral(", "));
    if (entry.optionalValue) {
        text += QStringLiteral("[=%1]").arg(entry.valueName);
    } else if (!entry.valueName.isEmpty()) {
        text += QLatin1Char(' ') + entry.valueName;
    }
    return text;
}

// `text` broken into lines of at most `width` characters, each indented by `indent`.
QString Wrap(const QString& text, int indent, int width = 79) {
    const QString pad(indent, QLatin1Char(' '));
    QString out;
    QString line;
    // The width counts the indent: with 11 blanks, 68 of 79 characters are left for text. A longer
    // word is not broken but gets a line of its own, and runs of blanks in the text shrink to one.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += pad + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty()) out += pad + line + QLatin1Char('\n');
    return out;
}

// The one reader of every whole number an option holds: plain digits, with spaces
// around them taken, no sign; within [low, high], or nothing.
std::optional<int> WholeNumber(QStringView text, int low, int high) {
    // The digit limit follows from the upper bound: 16384 allows five digits, 100 allows three.
    // The bound 100000000 allows nine, which an int still holds.
    const int maxDigits = static_cast<int>(QString::number(high).size());
    const std::optional<int> value = DecimalText::Number(text.trimmed(), maxDigits);
    // Out of range means refused, not clamped: a quality of 101 gives nothing and the caller
    // reports it.
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Starts from a fresh object, so options read before the error do not travel with it.
CommandLine UsageError(QString message) {
    CommandLine line;
    line.command = CommandLine::Command::UsageError;
    line.errorMessage = std::move(message);
    return line;
}

}  // namespace

// Reads the test camera specifications at once; a bad one makes the result a usage error.
CommandLine CommandLine::Parse(const QStringList& arguments) {
    return Read(arguments, true);
}

// Leaves the test camera arguments unread in testCameraArgs_, for a later call of ReadTestCameras.
// The other options are checked in full.
CommandLine CommandLine::ParseCommand(const QStringList& arguments) {
    return Read(arguments, false);
}

void CommandLine::ReadTestCameras() {
    // A line that already failed keeps its first error.
    if (command == Command::UsageError) return;
    QString error;
    const auto cameras = GstMediaServices::ParseTestCameraArgs(testCameraArgs_, error);
    // The arguments are used up here, so call this once: a second call would hand over an empty
    // list and replace testCameras with its result.
    testCameraArgs_.clear();
    // A bad specification replaces the whole object, the command included, so check command again
    // after the call.
    if (!cameras) {
        *this = UsageError(error);
        return;
    }
    testCameras = *cameras;
}

CommandLine CommandLine::Read(const QStringList& arguments, bool readTestCameras) {
    // --test-camera takes its SPEC only after "=", which the parser cannot express; those
    // arguments are taken out first (up to a "--", after which nothing is an option).
    QStringList rest;
    QStringList testCameraArgs;
    QStringList testMicrophoneArgs;
    bool optionsEnded = false;
    // Index 0 is the program's name and is passed on whatever it reads. The "--" itself goes to
    // rest as well, since the parser needs it to stop reading options.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (i > 0 && arg == QLatin1String("--")) optionsEnded = true;
        // Only the exact name or the name followed by "=" matches. "--test-cameras" falls through
        // to the parser, which reports it as unknown, and in "--test-camera ball" the word "ball"
        // stays behind as an unexpected argument.
        if (i > 0 && !optionsEnded &&
            (arg == QLatin1String("--") + kTestCamera ||
             arg.startsWith(QLatin1String("--") + kTestCamera + QLatin1Char('=')))) {
            testCameraArgs.push_back(arg);
        } else if (i > 0 && !optionsEnded &&
                   (arg == QLatin1String("--") + kTestMicrophone ||
                    arg.startsWith(QLatin1String("--") + kTestMicrophone + QLatin1Char('=')))) {
            testMicrophoneArgs.push_back(arg);
        } else {
            rest.push_back(arg);
        }
    }
    // The parser takes the first element as the program's name, so the list must not be empty.
    if (rest.isEmpty()) rest.push_back(QStringLiteral("quensel"));

    QCommandLineParser parser;
    // A word after one dash is a row of one-letter options: "-help" means -h, -e, -l and -p and
    // fails at the unknown -e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionEntry& entry : Options()) {
        // Arguments for these entries have been taken out above, so the parser need not know them.
        if (entry.optionalValue) continue;
        parser.addOption(QCommandLineOption(entry.names, entry.description, entry.valueName));
    }
    // parse only reports failure, whereas process would print a message and end the program
    // itself.
    if (!parser.parse(rest)) return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().front()));

    CommandLine line;
    // Help wins over version, and both return before the checks of combinations, so "--help
    // --count 3" gives the help. Unknown options have been refused by then.
    if (parser.isSet(QStringLiteral("help"))) {
        line.command = Command::Help;
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.command = Command::Version;
        return line;
    }

    // Stored on the line in either case; with readTestCameras false they wait there for
    // ReadTestCameras.
    line.testCameraArgs_ = testCameraArgs;
    if (readTestCameras) {
        line.ReadTestCameras();
        if (line.command == Command::UsageError) return line;
    }

    // Options that take a value are given once at most.
    for (const OptionEntry& entry : Options()) {
        // A flag given twice means the same as once, so flags are passed over. The two options
        // read outside the parser are passed over because it knows nothing of them.
        if (entry.valueName.isEmpty() || entry.optionalValue) continue;
        if (parser.values(entry.names.back()).size() > 1)
            return UsageError(
                QStringLiteral("--%1 is given more than once").arg(entry.names.back()));
    }

    if (testMicrophoneArgs.size() > 1)
        return UsageError(QStringLiteral("--%1 is given more than once").arg(kTestMicrophone));
    if (!testMicrophoneArgs.isEmpty()) {
        // Cut at the first "=", so "--test-microphone=freq=880" hands over "freq=880" with its own
        // sign intact. Without one the text handed over is empty.
        const qsizetype equals = testMicrophoneArgs.front().indexOf(QLatin1Char('='));
        QString error;
        line.testMicrophone = TestMicrophoneSpec::Parse(
            equals < 0 ? QString() : testMicrophoneArgs.front().mid(equals + 1), error);
        if (!line.testMicrophone) return UsageError(error);
    }

    const bool list = parser.isSet(QStringLiteral("list-cameras"));
    const bool snap = parser.isSet(QStringLiteral("snap"));
    const bool record = parser.isSet(QStringLiteral("record"));
    // Each bool counts as 0 or 1, so a sum above 1 means that at least two of the commands were
    // given.
    if (int(list) + int(snap) + int(record) > 1)
        return UsageError(QStringLiteral("--list-cameras, --snap and --record exclude each other"));
    line.userData = parser.isSet(QStringLiteral("user-data"));
    if (line.userData && record)
        return UsageError(
            QStringLiteral("--user-data goes with the window, --snap or --list-cameras"));
    line.verbose = parser.isSet(QStringLiteral("verbose"));
    if (line.verbose && !list)
        return UsageError(QStringLiteral("--verbose goes with --list-cameras"));
    // An option that the chosen command would not use is refused instead of ignored, so a mistaken
    // command line does not run with other settings than asked for. --count is not listed here, as
    // it hangs on --every, which is.
    for (const char* name : {"skip", "quality", "timeout", "every", "average"}) {
        if (!snap && parser.isSet(QLatin1String(name)))
            return UsageError(QStringLiteral("--%1 goes with --snap").arg(QLatin1String(name)));
    }
    for (const char* name : {"camera", "size"}) {
        if (!snap && !record && parser.isSet(QLatin1String(name)))
            return UsageError(
                QStringLiteral("--%1 goes with --snap or --record").arg(QLatin1String(name)));
    }
    for (const char* name : {"duration", "no-sound", "copy"}) {
        if (!record && parser.isSet(QLatin1String(name)))
            return UsageError(QStringLiteral("--%1 goes with --record").arg(QLatin1String(name)));
    }
    if (parser.isSet(QStringLiteral("count")) && !parser.isSet(QStringLiteral("every")))
        return UsageError(QStringLiteral("--count goes with --every"));
    // Neither this command nor the window needs the values read below: the options that carry them
    // have been refused above unless --snap or --record is given.
    if (list) {
        line.command = Command::ListCameras;
        return line;
    }
    if (!snap && !record) {
        line.command = Command::Window;
        return line;
    }

    // The camera and size of a recording are kept in here too; line.record gets its file,
    // duration, sound and copy.
    SnapOptions& options = line.snap;
    // Makes texts such as "--size: bad value '0x5': expected WIDTHxHEIGHT, e.g. 1280x720", already
    // wrapped as the usage error to return.
    auto bad = [](const char* option, const QString& value, const QString& expected) {
        return UsageError(
            QStringLiteral("--%1: bad value '%2': %3").arg(QLatin1String(option), value, expected));
    };
    if (record) {
        line.record.file = parser.value(QStringLiteral("record"));
        // Unlike a picture, a recording cannot go to standard output, so "-" is refused here.
        if (line.record.file.isEmpty() || line.record.file == QLatin1String("-"))
            return bad("record", line.record.file, QStringLiteral("expected a file name"));
        if (parser.isSet(QStringLiteral("duration"))) {
            const QString text = parser.value(QStringLiteral("duration"));
            bool ok = false;
            const double seconds = text.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 7 * 86400)
                return bad("duration", text,
                           QStringLiteral("expected seconds above 0, e.g. 10 or 2.5"));
            line.record.seconds = seconds;
        }
        line.record.sound = !parser.isSet(QStringLiteral("no-sound"));
        line.record.copy = parser.isSet(QStringLiteral("copy"));
    } else {
        options.file = parser.value(QStringLiteral("snap"));
        if (options.file.isEmpty())
            return bad("snap", options.file,
                       QStringLiteral("expected a file name, or - for standard output"));
    }
    if (parser.isSet(QStringLiteral("camera"))) {
        options.camera = parser.value(QStringLiteral("camera"));
        // An empty value, as an unset shell variable gives, is refused rather than taken as no
        // camera named.
        if (options.camera.isEmpty())
            return bad("camera", options.camera, QStringLiteral("expected a camera name"));
    }
    if (parser.isSet(QStringLiteral("size"))) {
        const QString text = parser.value(QStringLiteral("size"));
        // Spaces around the numbers and a capital X are taken too.
        const qsizetype x = text.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive);
        const QStringView view(text);
        // For "1280 X 720" the letter is at index 5, and the parts "1280 " and " 720" are trimmed
        // to 1280 and 720. In "1280x720x2" the second part is "720x2", no plain number, so the
        // size is refused.
        const auto w = x < 0 ? std::nullopt : WholeNumber(view.left(x), 1, 16384);
        const auto h = x < 0 ? std::nullopt : WholeNumber(view.mid(x + 1), 1, 16384);
        if (!w || !h)
            return bad("size", text, QStringLiteral("expected WIDTHxHEIGHT, e.g. 1280x720"));
        options.size = QSize(*w, *h);
    }
    if (parser.isSet(QStringLiteral("skip"))) {
        const QString text = parser.value(QStringLiteral("skip"));
        const auto skip = WholeNumber(text, 0, 100000);
        if (!skip)
            return bad("skip", text, QStringLiteral("expected a number of frames, 0 or more"));
        options.skip = *skip;
        // Zero is a valid count, so the number alone could not tell "--skip 0" from no --skip,
        // which waits for the picture to settle instead.
        options.skipGiven = true;
    }
    if (parser.isSet(QStringLiteral("average"))) {
        const QString text = parser.value(QStringLiteral("average"));
        const auto average = WholeNumber(text, 1, FrameAverage::kMaxFrames);
        if (!average)
            return bad("average", text,
                       QStringLiteral("expected a number of frames from 1 to %1")
                           .arg(FrameAverage::kMaxFrames));
        options.average = *average;
    }
    if (parser.isSet(QStringLiteral("every"))) {
        const QString text = parser.value(QStringLiteral("every"));
        // Whole seconds only, because the picture times are those that the interval divides; "2.5"
        // is refused. The upper bound is 604800, seven days.
        const auto every = WholeNumber(text, 1, 7 * 86400);
        if (!every) return bad("every", text, QStringLiteral("expected whole seconds, 1 or more"));
        options.every = std::chrono::seconds(*every);
        // A series on standard output would run its pictures together in one stream. options.file
        // is set already, since --every is refused without --snap.
        if (options.ToStandardOutput())
            return UsageError(QStringLiteral("--every needs a file name, not -"));
    }
    if (parser.isSet(QStringLiteral("count"))) {
        const QString text = parser.value(QStringLiteral("count"));
        const auto count = WholeNumber(text, 1, 100000000);
        if (!count) return bad("count", text, QStringLiteral("expected a number, 1 or more"));
        options.count = *count;
    }
    if (parser.isSet(QStringLiteral("quality"))) {
        const QString text = parser.value(QStringLiteral("quality"));
        const auto quality = WholeNumber(text, 0, 100);
        if (!quality)
            return bad("quality", text, QStringLiteral("expected a whole number from 0 to 100"));
        options.quality = *quality;
    }
    if (parser.isSet(QStringLiteral("timeout"))) {
        const QString text = parser.value(QStringLiteral("timeout"));
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        // The checks work as for --duration, with a limit of one day; fractions of a second are
        // allowed here too.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
            return bad("timeout", text, QStringLiteral("expected seconds above 0, e.g. 5 or 0.5"));
        // Rounded to whole milliseconds but never to zero: 0.5 becomes 500, while 0.0004 would
        // round to 0 and becomes 1.
        options.timeout =
            std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
    }
    // The ending decides the format, so it is checked for a named file only; for "-"
    // options.format keeps its initial value. The check comes last, so a bad value of another
    // option is reported first.
    if (snap && !options.ToStandardOutput()) {
        const std::optional<SnapOptions::Format> format = SnapOptions::FormatOf(options.file);
        if (!format)
            return bad("snap", options.file,
                       QStringLiteral("expected a file name ending in .jpg, .jpeg or .png"));
        options.format = *format;
    }
    // Reached only when the checks have passed. A failed one above returned a separate usage error
    // object, not this partly filled line.
    line.command = record ? Command::Record : Command::Snap;
    return line;
}

// Both lines end in a line break, so the text can be written out as it is.
QString CommandLine::UsageErrorText() const {
    return QStringLiteral("quensel: %1\nTry 'quensel --help' for more information.\n")
        .arg(errorMessage);
}

QString CommandLine::VersionText() {
    return QStringLiteral("quensel %1\n").arg(QLatin1String(QUENSEL_VERSION));
}

QString CommandLine::HelpText() {
    QString text;
    auto section = [&](const char* title) { text += QLatin1String(title) + QLatin1Char('\n'); };
    // The extra line break leaves an empty line after the paragraph, because Wrap already closes
    // its last line.
    auto paragraph = [&](const QString& body) { text += Wrap(body, 7) + QLatin1Char('\n'); };

    section("NAME");
    paragraph(QStringLiteral("quensel - webcam viewer and snapshot tool"));

    section("SYNOPSIS");
    // Set by hand rather than through Wrap, which would join the lines and drop their alignment. A
    // new option has to be added here as well as to the table.
    text += QStringLiteral(
        "       quensel [--user-data] [--test-camera[=SPEC]]...\n"
        "       quensel --list-cameras [--verbose] [--user-data]\n"
        "       quensel --snap FILE [--camera NAME] [--size WxH] [--skip N] [--quality Q]\n"
        "               [--average N] [--every SECONDS [--count N]] [--timeout SECONDS]\n"
        "               [--user-data]\n"
        "       quensel --record FILE [--duration SECONDS] [--camera NAME] [--size WxH]\n"
        "               [--no-sound] [--copy] [--test-microphone[=SPEC]]\n"
        "       quensel --help | --version\n\n");

    section("DESCRIPTION");
    paragraph(QStringLiteral(
        "Without a command option Quensel opens its window: a list of known cameras in the "
        "\"Cameras\" menu, one of them in a live preview, still snapshots beside it, and "
        "\"Snap+Save\" to keep one as a JPEG file. The camera list, the running camera and the "
        "option \"Configure capture properties on start\" are kept in Settings.txt in the "
        "current directory (with --user-data, in the user's data folder)."));
    paragraph(QStringLiteral(
        "--list-cameras, --snap and --record need no window and no display, so they work over "
        "ssh and from cron."));

    section("OPTIONS");
    // Names are indented by 7 and not wrapped; descriptions are indented by 11 and followed by an
    // empty line.
    for (const OptionEntry& entry : Options()) {
        text += QStringLiteral("       ") + Syntax(entry) + QLatin1Char('\n');
        text += Wrap(entry.description, 11) + QLatin1Char('\n');
    }

    section("EXIT STATUS");
    // Written out like the synopsis: Wrap would collapse the blanks that line up the columns.
    text += QStringLiteral(
        "       0      success (with --snap: the picture was saved; with --record: the\n"
        "              video was recorded and its file finished)\n"
        "       1      the camera was not found, failed or timed out, or the picture\n"
        "              could not be saved; a message says which and why\n"
        "       2      the command line cannot be used\n\n");

    section("EXAMPLES");
    // No arg() follows, so the "%" fields of the file names stay as typed. In a crontab a bare "%"
    // ends the command, so the last example shows "\%", for which the literal needs "\\%".
    text += QStringLiteral(
        "       quensel --list-cameras --verbose\n"
        "       quensel --snap shot.jpg --size 1280x720\n"
        "       quensel --snap '%Y%m%d-%H%M%S.jpg' --every 60 --average 8\n"
        "       quensel --snap shot.png --user-data\n"
        "       quensel --snap - --camera \"HD Webcam C270\" --quality 90 > shot.jpg\n"
        "       quensel --test-camera --snap test.jpg\n"
        "       quensel --record clip.mp4 --duration 10 --size 1280x720\n"
        "       * * * * * cd ~/webcam && quensel --snap \"$(date +\\%H\\%M).jpg\"   (crontab)\n");
    return text;
}
