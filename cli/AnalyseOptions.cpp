// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalyseOptions.h"

#include "CommandLine.h"

#include <cmath>

namespace nembra::cli {

const char* const kAnalyseHelp = R"(Usage: nembra-ca analyse FILE... [options]

Measures every frame of pictures (.png, .jpg, .jpeg) and videos (.avi), extensions in
any letter case, the way the application does: grey conversion, rotation, optional
binary threshold, 3 x 3 blur, inversion, ROI cut, then the contact-angle fit or the
pendant-drop search.

Options:
  --type contact|pendant   analysis (default contact)
  --roi X,Y,W,H            region of interest in frame pixels; its bottom edge is the
                           baseline (default: the centred half of each frame,
                           W/4, H/4, W/2, H/2)
  --rotation DEG           baseline rotation, positive counter-clockwise (default 0);
                           the ROI is placed in the turned frame
  --binary T               binary threshold: pixels above T become white (default off)
  --canny T1,T2            edge thresholds (default 200,100)
  --drop-density G_PER_ML  (default 0.998)      pendant only
  --air-density G_PER_ML   (default 0.00126)    pendant only
  --mm-per-pixel MM        image scale; required for pendant drops (a surface tension
                           needs the drop's size in millimetres)
  --refine                 refined measurement: edges placed to a fraction of a pixel
                           and fitted up to the baseline; for pendant drops a
                           continuous fit of apex radius, B and apex position that
                           starts from the grid's best point
  --frames FIRST:LAST      frames to measure, inclusive, counted from 0; either
                           side may be left out (default: all)
  --format csv|jsonl       output format (default csv)
  --output PATH            output file (default: standard output); an existing file
                           is replaced only with --force
  --jobs N                 frames measured at once (default: one per processor)
  --force                  replace an existing output file
  --help                   this text

Output: one table for all inputs, frames in order, one line per frame. A file is
written under a temporary name beside it and renamed into place when complete.
  csv    The application's analysis file: its column titles and number writing,
         comma-separated, CR LF line ends, its column "Method" saying which
         measurement produced the row (Standard or Refined; a pendant-drop fit that
         does not settle keeps the grid's Standard values); a last column "Error" holds the failure
         text of a frame that could not be measured (its value fields stay empty).
         With more than one input a first column "File" names the input of the line.
  jsonl  One JSON object per line: "file", "framenum", "time" and the measured
         values under the application's names (contact: "angle1", "angle2",
         "average_angle", "left rmse", "right rmse", "fit_type",
         "left contact point", "right contact point", "drop width",
         "baseintercepts"; pendant: "surface tension", "rmse", "best rad", "best b",
         "drop volume"), "method", or "error" with the failure text. Coordinates are frame
         pixels. Lines are written as the frames are done, in frame order.
When frames could not be measured, standard error ends with how many, out of how
many.

Ctrl+C (SIGINT) or SIGTERM stops the decoding; the frames already decoded are
finished and written as a complete table, standard error names the output and the
frame reached, and the exit status is 130. A second one stops at once.

Exit status:
  0    every input was read
  1    an input could not be read (named on standard error; the other inputs
       are still measured)
  2    usage error, or an output that may not be replaced (also when the file
       appeared during the run: the results are then kept under the temporary
       name that standard error gives)
  3    the output could not be written (when finished results could not be put
       in place, standard error says where they are)
  130  interrupted
)";

namespace {

RoiRect parseRoi(const std::string& text)
{
    const auto parts = splitList(text, ',');
    if (parts.size() != 4)
        throw UsageError("--roi: expected X,Y,W,H");
    RoiRect roi{parseReal("--roi", parts[0]), parseReal("--roi", parts[1]), parseReal("--roi", parts[2]),
                parseReal("--roi", parts[3])};
    if (roi.width <= 0.0 || roi.height <= 0.0)
        throw UsageError("--roi: width and height must be positive");
    return roi;
}

} // namespace

AnalyseOptions parseAnalyseOptions(int argc, char** argv, int first)
{
    AnalyseOptions o;
    ArgumentReader args(argc, argv, first);
    bool onlyFiles = false;
    while (!args.done()) {
        const std::string arg = args.next();
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            if (arg == "-")
                throw UsageError("reading from standard input is not supported");
            o.files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            args.noValue(arg);
            o.help = true;
        } else if (arg == "--type") {
            const std::string v = args.value(arg);
            if (v == "contact")
                o.type = AnalysisType::Contact;
            else if (v == "pendant")
                o.type = AnalysisType::Pendant;
            else
                throw UsageError("--type: expected contact or pendant, not '" + v + "'");
        } else if (arg == "--roi") {
            o.roi = parseRoi(args.value(arg));
        } else if (arg == "--rotation") {
            o.rotation = parseReal(arg, args.value(arg));
            if (std::abs(o.rotation) > 360.0)
                throw UsageError("--rotation: expected degrees between -360 and 360");
        } else if (arg == "--binary") {
            o.binaryThreshold = parseInteger(arg, args.value(arg));
            if (*o.binaryThreshold < 0 || *o.binaryThreshold > 255)
                throw UsageError("--binary: expected 0 to 255");
        } else if (arg == "--canny") {
            const auto parts = splitList(args.value(arg), ',');
            if (parts.size() != 2)
                throw UsageError("--canny: expected T1,T2");
            o.threshold1 = parseInteger(arg, parts[0]);
            o.threshold2 = parseInteger(arg, parts[1]);
            if (o.threshold1 < 0 || o.threshold1 > 255 || o.threshold2 < 0 || o.threshold2 > 255)
                throw UsageError("--canny: thresholds must lie between 0 and 255");
        } else if (arg == "--drop-density") {
            o.dropDensity = parseReal(arg, args.value(arg));
        } else if (arg == "--air-density") {
            o.airDensity = parseReal(arg, args.value(arg));
        } else if (arg == "--mm-per-pixel") {
            o.mmPerPixel = parseReal(arg, args.value(arg));
            if (*o.mmPerPixel <= 0.0)
                throw UsageError("--mm-per-pixel must be positive");
        } else if (arg == "--frames") {
            // Both bounds are whole numbers from 0 up to the largest int; the pipeline counts
            // one past LAST in 64 bits.
            const std::string v = args.value(arg);
            const auto parts = splitList(v, ':');
            if (parts.size() > 2)
                throw UsageError("--frames: expected FIRST:LAST");
            o.firstFrame = parts[0].empty() ? 0 : parseInteger(arg, parts[0]);
            if (parts.size() == 1)
                o.lastFrame = o.firstFrame;
            else if (!parts[1].empty())
                o.lastFrame = parseInteger(arg, parts[1]);
            if (o.firstFrame < 0 || (o.lastFrame && *o.lastFrame < o.firstFrame))
                throw UsageError("--frames: expected 0 <= FIRST <= LAST");
        } else if (arg == "--format") {
            const std::string v = args.value(arg);
            if (v == "csv")
                o.format = OutputFormat::Csv;
            else if (v == "jsonl")
                o.format = OutputFormat::JsonLines;
            else
                throw UsageError("--format: expected csv or jsonl, not '" + v + "'");
        } else if (arg == "--output" || arg == "-o") {
            o.output = args.value(arg);
            if (o.output.empty())
                throw UsageError("--output: empty path");
        } else if (arg == "--jobs" || arg == "-j") {
            o.jobs = parseInteger(arg, args.value(arg));
            if (o.jobs < 1 || o.jobs > 256)
                throw UsageError("--jobs: expected 1 to 256");
        } else if (arg == "--refine") {
            args.noValue(arg);
            o.method = MeasurementMethod::Refined;
        } else if (arg == "--force") {
            args.noValue(arg);
            o.force = true;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (!o.help && o.files.empty())
        throw UsageError("no input files");
    if (o.help)
        return o;
    if (o.type == AnalysisType::Pendant && !o.mmPerPixel)
        throw UsageError("--type pendant needs --mm-per-pixel (the image scale; surface tensions scale with its square)");
    if (o.type == AnalysisType::Pendant && !(o.dropDensity > o.airDensity))
        throw UsageError("--drop-density must exceed --air-density");
    return o;
}

} // namespace nembra::cli
