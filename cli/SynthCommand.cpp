// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthCommand.h"

#include "CommandLine.h"
#include "Json.h"
#include "MjpegAviWriter.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "SyntheticDrop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

namespace nembra::cli {

namespace {

namespace fs = std::filesystem;

// Draws synthetic drops and writes them as one PNG or as a video, with a JSON file beside it that
// holds the true values. parse() turns the arguments into a checked SynthOptions; runSynth() then
// renders frame by frame, with step() giving the changing angle or shape factor and combine()
// merging the frames' ROIs into one. The picture and the JSON file each go through an OutputFile,
// so both stay under temporary names until all the drawing and encoding is done.
constexpr const char* kSynthHelp = R"(Usage: nembra-ca synth contact|pendant --output FILE [options]

Draws a drop whose shape is known from physics: dark drop on a light background,
anti-aliased. FILE ending in .png gives one picture, .avi a Motion-JPEG video.
The truth and the ROI to measure it with go to FILE's name with the extension
.json ("roi" is in the picture turned back by "rotation"; "analyse arguments"
holds the matching nembra-ca analyse options).

Sessile drop (contact): a spherical cap on a substrate band.
  --angle DEG          contact angle (default 90)
  --base-width PX      distance between the contact points (default 400)
  --substrate-y ROW    row of the substrate line (default 70 % of the height)
  --reflectivity R     share of the scene a glossy substrate mirrors below the line,
                       0 to 1 (default 0: matt)
  --shear K            shear the cap about the substrate line: a point h pixels above
                       it moves K h pixels to the right, so the two sides' angles part
                       (cot left = cot angle + K, cot right = cot angle - K; default 0)
Pendant drop (pendant): a Young-Laplace profile hanging from a needle.
  --b B                shape factor delta-rho g R0^2 / surface tension (default 0.25)
  --apex-radius PX     apex radius of curvature R0 (default 150)
  --needle-width PX    outer diameter of the needle (default: --needle)
  --needle FRACTION    needle width / the drop's widest width (default 0.5)
  --needle-in-roi PX   length of needle the suggested ROI takes in above the
                       drop (default 0: the ROI starts just below the needle)
  --mm-per-pixel MM    scale used for the true surface tension (default 0.01)
  --drop-density G_PER_ML, --air-density G_PER_ML   (defaults 0.998, 0.00126)
Picture:
  --size WxH           (default 1920x1080)
  --blur SIGMA         Gaussian blur in pixels (default 0)
  --noise SIGMA        Gaussian noise in grey levels (default 0)
  --tilt DEG           turn the picture, positive counter-clockwise (default 0)
  --seed N             noise seed (default 1)
  --background L, --foreground L   grey levels (defaults 230, 40)
Video:
  --frame-count N      number of frames (default 30)
  --fps F              frame rate (default 25)
  --angle-end DEG, --b-end B   last frame's value; frames step linearly from the first
  --force              replace existing files

Exit status: 0 written; 2 usage error, an impossible drop, or a file that may
not be replaced; 3 a file could not be written.
)";

// Holds the settings of both drop types side by side; `type` decides which of them are
// range-checked and drawn.
struct SynthOptions {
    std::string type;
    fs::path output;
    bool force = false;
    synth::RenderStyle style;
    synth::SessileDrop sessile;
    synth::PendantDrop pendant;
    // Without a last value, this and bEnd leave the angle or b the same in all frames.
    std::optional<double> angleEnd;
    std::optional<double> bEnd;
    double mmPerPixel = 0.01;
    double dropDensity = 0.998;
    double airDensity = 0.00126;
    int frameCount = 30;
    double fps = 25.0;
};

// Goes through unsigned char because std::tolower is undefined for negative values, which a plain
// char can have for non-ASCII bytes.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

SynthOptions parse(int argc, char** argv, int first)
{
    SynthOptions o;
    ArgumentReader args(argc, argv, first);
    while (!args.done()) {
        const std::string arg = args.next();
        if (arg == "contact" || arg == "pendant") {
            if (!o.type.empty())
                throw UsageError("synth: the drop type is given twice");
            o.type = arg;
        } else if (arg == "--output" || arg == "-o") {
            o.output = args.value(arg);
        } else if (arg == "--force") {
            args.noValue(arg);
            o.force = true;
        } else if (arg == "--angle") {
            o.sessile.contactAngleDeg = parseReal(arg, args.value(arg));
        } else if (arg == "--angle-end") {
            o.angleEnd = parseReal(arg, args.value(arg));
        } else if (arg == "--base-width") {
            o.sessile.baseWidthPx = parseReal(arg, args.value(arg));
        } else if (arg == "--substrate-y") {
            o.sessile.substrateY = parseReal(arg, args.value(arg));
        } else if (arg == "--reflectivity") {
            o.sessile.reflectivity = parseReal(arg, args.value(arg));
            if (!(o.sessile.reflectivity >= 0.0 && o.sessile.reflectivity <= 1.0))
                throw UsageError("--reflectivity must lie between 0 and 1");
        } else if (arg == "--shear") {
            o.sessile.shear = parseReal(arg, args.value(arg));
        } else if (arg == "--b") {
            o.pendant.b = parseReal(arg, args.value(arg));
        } else if (arg == "--b-end") {
            o.bEnd = parseReal(arg, args.value(arg));
        } else if (arg == "--apex-radius") {
            o.pendant.apexRadiusPx = parseReal(arg, args.value(arg));
        } else if (arg == "--needle") {
            o.pendant.needleFraction = parseReal(arg, args.value(arg));
        } else if (arg == "--needle-width") {
            o.pendant.needleWidthPx = parseReal(arg, args.value(arg));
            if (!(o.pendant.needleWidthPx > 0.0))
                throw UsageError("--needle-width must be positive");
        } else if (arg == "--needle-in-roi") {
            o.pendant.needleInRoiPx = parseReal(arg, args.value(arg));
            if (o.pendant.needleInRoiPx < 0.0)
                throw UsageError("--needle-in-roi cannot be negative");
        } else if (arg == "--mm-per-pixel") {
            o.mmPerPixel = parseReal(arg, args.value(arg));
        } else if (arg == "--drop-density") {
            o.dropDensity = parseReal(arg, args.value(arg));
        } else if (arg == "--air-density") {
            o.airDensity = parseReal(arg, args.value(arg));
        } else if (arg == "--size") {
            const auto parts = splitList(lower(args.value(arg)), 'x');
            if (parts.size() != 2)
                throw UsageError("--size: expected WIDTHxHEIGHT");
            o.style.width = parseInteger(arg, parts[0]);
            o.style.height = parseInteger(arg, parts[1]);
            if (o.style.width < 16 || o.style.height < 16 || o.style.width > 16384 || o.style.height > 16384)
                throw UsageError("--size: each side must lie between 16 and 16384 pixels");
        } else if (arg == "--blur") {
            o.style.blurSigma = parseReal(arg, args.value(arg));
        } else if (arg == "--noise") {
            o.style.noiseSigma = parseReal(arg, args.value(arg));
        } else if (arg == "--tilt") {
            o.style.tiltDegrees = parseReal(arg, args.value(arg));
        } else if (arg == "--seed") {
            o.style.seed = static_cast<std::uint64_t>(parseInteger(arg, args.value(arg)));
        } else if (arg == "--background") {
            o.style.background = parseReal(arg, args.value(arg));
        } else if (arg == "--foreground") {
            o.style.foreground = parseReal(arg, args.value(arg));
        } else if (arg == "--supersample") {
            o.style.supersample = parseInteger(arg, args.value(arg));
        } else if (arg == "--frame-count") {
            o.frameCount = parseInteger(arg, args.value(arg));
        } else if (arg == "--fps") {
            o.fps = parseReal(arg, args.value(arg));
        } else {
            throw UsageError("synth: unknown argument '" + arg + "'");
        }
    }
    if (o.type.empty())
        throw UsageError("synth: say which drop to draw: contact or pendant");
    if (o.output.empty())
        throw UsageError("synth: --output FILE is required");
    const std::string extension = lower(o.output.extension().string());
    if (extension != ".png" && extension != ".avi")
        throw UsageError("synth: --output must end in .png or .avi");
    if (o.frameCount < 1 || o.frameCount > 100000)
        throw UsageError("--frame-count must lie between 1 and 100000");
    if (!(o.fps > 0.0))
        throw UsageError("--fps must be positive");
    if (o.style.blurSigma < 0.0 || o.style.noiseSigma < 0.0)
        throw UsageError("--blur and --noise cannot be negative");
    if (o.style.supersample < 1 || o.style.supersample > 64)
        throw UsageError("--supersample must lie between 1 and 64");
    if (!(o.mmPerPixel > 0.0))
        throw UsageError("--mm-per-pixel must be positive");
    const bool contact = o.type == "contact";
    auto checkAngle = [](double a) {
        if (!(a > 0.0 && a < 180.0))
            throw UsageError("--angle must lie between 0 and 180 degrees (exclusive)");
    };
    auto checkB = [](double b) {
        if (!(b >= 0.0 && b < 1.0))
            throw UsageError("--b must lie in [0, 1)");
    };
    if (contact) {
        checkAngle(o.sessile.contactAngleDeg);
        if (o.angleEnd)
            checkAngle(*o.angleEnd);
        if (!(o.sessile.baseWidthPx > 0.0))
            throw UsageError("--base-width must be positive");
    } else {
        checkB(o.pendant.b);
        if (o.bEnd)
            checkB(*o.bEnd);
        if (!(o.pendant.apexRadiusPx > 0.0))
            throw UsageError("--apex-radius must be positive");
        if (!(o.pendant.needleFraction > 0.0 && o.pendant.needleFraction < 1.0))
            throw UsageError("--needle must lie between 0 and 1 (exclusive)");
    }
    return o;
}

// Linear from first to last with both ends reached: 60 to 120 over 4 frames gives 60, 80, 100 and
// 120. `index` runs from 0 to count - 1. A single frame keeps the first value, which also avoids
// dividing by zero.
double step(double first, std::optional<double> last, int index, int count)
{
    if (!last || count < 2)
        return first;
    return first + (*last - first) * index / (count - 1);
}

// Order x, y, width, height, in pixels.
std::string roiJson(const synth::Roi& roi)
{
    return "[" + jsonNumber(roi.x) + "," + jsonNumber(roi.y) + "," + jsonNumber(roi.width) + ","
           + jsonNumber(roi.height) + "]";
}

// Smallest ROI that suits every frame: widest sideways; vertically the tightest guard
// towards the substrate (sessile) or the needle (pendant).
synth::Roi combine(const synth::Roi& a, const synth::Roi& b, bool contact)
{
    // Sideways the union of both: x 100 with width 300 and x 80 with width 300 give 80 to 400, a
    // width of 320.
    const double left = std::min(a.x, b.x);
    const double right = std::max(a.x + a.width, b.x + b.width);
    double top = 0.0;
    double bottom = 0.0;
    // Rows grow downwards, so a smaller y is higher. Take one ROI over rows 100 to 600 and another
    // over 150 to 570. For a sessile drop the result is 100 to 570, the higher bottom keeping it
    // off the substrate; for a pendant drop it is 150 to 600, the lower top keeping to the tighter
    // limit at the needle.
    if (contact) {
        top = std::min(a.y, b.y);
        bottom = std::min(a.y + a.height, b.y + b.height);
    } else {
        top = std::max(a.y, b.y);
        bottom = std::max(a.y + a.height, b.y + b.height);
    }
    // If the rows do not overlap under these rules, the height becomes 0 instead of negative.
    return {left, top, right - left, std::max(0.0, bottom - top)};
}

} // namespace

int runSynth(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kSynthHelp;
            return ExitOk;
        }
    }
    SynthOptions o;
    try {
        o = parse(argc, argv, first);
    } catch (const UsageError& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n(see nembra-ca synth --help)\n";
        return ExitUsage;
    }
    const bool contact = o.type == "contact";
    const bool video = lower(o.output.extension().string()) == ".avi";
    const int frames = video ? o.frameCount : 1;
    fs::path sidecarPath = o.output;
    sidecarPath.replace_extension(".json");

    try {
        OutputFile picture(o.output, o.force);
        OutputFile sidecar(sidecarPath, o.force);
        // The recorder's Motion-JPEG writer. It creates its file itself and never over an
        // existing one, so the empty temporary file just made for the video gives it its name.
        MjpegAviWriter writer;
        if (video) {
            // The writer seeks back to fill in its header: a device or a pipe cannot take it.
            if (picture.inPlace())
                throw OutputError(o.output.string() + ": a video can only be written to a regular file");
            std::error_code ignored;
            fs::remove(picture.temporaryPath(), ignored);
            if (!writer.open(picture.temporaryPath().string(), o.fps, cv::Size(o.style.width, o.style.height)))
                throw OutputError(o.output.string() + ": cannot write the video: " + writer.error());
        }

        std::string frameTruths = "[";
        synth::Roi roi;
        for (int i = 0; i < frames; ++i) {
            cv::Mat image;
            JsonObject truth;
            truth.add("frame", i);
            synth::Roi frameRoi;
            if (contact) {
                synth::SessileDrop drop = o.sessile;
                drop.contactAngleDeg = step(o.sessile.contactAngleDeg, o.angleEnd, i, frames);
                synth::SessileTruth t;
                image = synth::renderSessile(drop, o.style, &t);
                truth.add("contact angle", t.contactAngleDeg)
                    .add("left contact angle", t.leftAngleDeg)
                    .add("right contact angle", t.rightAngleDeg)
                    .add("base width", t.baseWidthPx)
                    .add("cap height", t.heightPx)
                    .add("sphere radius", t.sphereRadiusPx)
                    .add("left contact x", t.leftContactX)
                    .add("right contact x", t.rightContactX)
                    .add("substrate y", t.substrateY);
                frameRoi = t.roi;
            } else {
                synth::PendantDrop drop = o.pendant;
                drop.b = step(o.pendant.b, o.bEnd, i, frames);
                synth::PendantTruth t;
                image = synth::renderPendant(drop, o.style, &t);
                truth.add("b", t.b)
                    .add("apex radius", t.apexRadiusPx)
                    .add("surface tension",
                         synth::surfaceTension(t.b, t.apexRadiusPx, o.mmPerPixel, o.dropDensity, o.airDensity))
                    .add("drop volume", synth::microlitres(t.volumePx3, o.mmPerPixel))
                    .add("apex x", t.apexX)
                    .add("apex y", t.apexY)
                    .add("max radius", t.maxRadiusPx)
                    .add("needle width", 2.0 * t.needleRadiusPx)
                    .add("needle y", t.needleY)
                    .add("drop height", t.dropHeightPx);
                frameRoi = t.roi;
            }
            roi = i == 0 ? frameRoi : combine(roi, frameRoi, contact);
            frameTruths += (i ? "," : "") + truth.str();
            if (video) {
                cv::Mat colour;
                cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
                if (!writer.write(colour))
                    throw OutputError(o.output.string() + ": cannot write the video: " + writer.error());
            } else {
                const std::vector<uchar> png = encodePng(image);
                picture.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
            }
        }
        frameTruths += "]";
        if (video && !writer.close())
            throw OutputError(o.output.string() + ": cannot write the video: " + writer.error());

        std::string arguments = "--type " + o.type + " --roi " + synth::roiArgument(roi);
        if (o.style.tiltDegrees != 0.0) {
            std::ostringstream r;
            r << -o.style.tiltDegrees;
            arguments += " --rotation " + r.str();
        }
        JsonObject doc;
        doc.add("type", o.type)
            .add("file", o.output.filename().string())
            .add("width", o.style.width)
            .add("height", o.style.height)
            .add("frame count", frames)
            .add("fps", video ? o.fps : 0.0)
            .add("blur sigma", o.style.blurSigma)
            .add("noise sigma", o.style.noiseSigma)
            .add("tilt", o.style.tiltDegrees)
            .add("rotation", o.style.tiltDegrees == 0.0 ? 0.0 : -o.style.tiltDegrees)
            .addRaw("roi", roiJson(roi));
        if (!contact) {
            std::ostringstream extra;
            extra << " --mm-per-pixel " << o.mmPerPixel << " --drop-density " << o.dropDensity
                  << " --air-density " << o.airDensity;
            arguments += extra.str();
            doc.add("mm per pixel", o.mmPerPixel)
                .add("drop density", o.dropDensity)
                .add("air density", o.airDensity);
        }
        doc.add("analyse arguments", arguments).addRaw("frames", frameTruths);
        sidecar.write(doc.str() + "\n");
        picture.commit();
        sidecar.commit();
    } catch (const std::invalid_argument& e) {
        // A drop that cannot be drawn (a needle no drop of that shape hangs from).
        std::cerr << "nembra-ca: synth: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }
    return ExitOk;
}

} // namespace nembra::cli
