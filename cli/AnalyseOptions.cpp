// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalyseOptions.h"

#include "CommandLine.h"
#include "CsvReader.h"
#include "MediaKinds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace nembra::cli {

namespace {

// The help text; "@PICTURES@" and "@VIDEOS@" stand for the accepted extensions.
const char* const kHelpTemplate = R"HELP(Usage: nembra-ca analyse INPUT... [options]
       nembra-ca analyse --manifest LIST.csv [--row N] [options]

Measures every frame of its inputs the way the application does: grey conversion,
rotation, optional binary threshold, 3 x 3 blur, inversion, ROI cut, then the
contact-angle fit or the pendant-drop search. 16-bit pictures and stacks are measured at
their full depth. An INPUT is
  - a picture (@PICTURES@): one frame;
  - a multi-page TIFF file: a frame per page;
  - a video FFmpeg reads (@VIDEOS@; .cine is a Phantom camera's);
  - a numbered image sequence, given as its folder (which holds one sequence) or as a
    pattern for its names, quoted so that the shell leaves it alone: "drop_%04d.png" or
    "drop_*.png"; its pictures are taken in the order of their numbers, and a gap in the
    numbering is named on standard error.
Extensions in any letter case. A sequence's or a stack's times come from a time table
beside it (drop.times.csv for drop.tif or drop_0001.png ..., else times.csv in the
sequence's folder; a CSV file with a "time" column, "time (s)", "time (ms)" ..., and for a
sequence optionally a "file" column) or from --fps; without either every time is 0. A
video's come from its frame rate, or from the time table a recording keeps beside it when
its camera could not fill every slot (Video 1.times.csv for Video 1.avi).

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
                           needs the drop's size in millimetres); gives a refined
                           contact angle's drop volume and base diameter
  --refine                 refined measurement: edges placed to a fraction of a pixel;
                           for contact angles the substrate line found within 10 rows
                           of the ROI's bottom edge (tilted up to 3 degrees), the
                           angles relative to it with their uncertainties; for pendant
                           drops a continuous fit of apex radius, B and apex position
                           that starts from the grid's best point
  --fps RATE               frames per second of sequences and stacks that have no time
                           table beside them
  --frames FIRST:LAST      frames to measure, inclusive, counted from 0; either
                           side may be left out (default: all)
  --format csv|jsonl       output format (default csv)
  --output PATH            output file (default: standard output); an existing file
                           is replaced only with --force
  --output-dir DIR         one result file per input in DIR (made if missing), named
                           after the input: drop.avi gives DIR/drop.avi.csv (or
                           .jsonl); an existing one is refused unless --resume or
                           --force
  --resume                 with --output-dir: skip the inputs whose result file is
                           already there (result files appear only when complete)
  --manifest LIST.csv      the inputs and how to measure each, one row per input
                           (see Manifest below)
  --row N                  only row N of the manifest (counted from 1 after its
                           header), as a cluster job measuring one input does
  --jobs N                 frames measured at once (default: one per processor)
  --force                  replace an existing output file
  --help                   this text

Manifest: a CSV file whose first line names its columns: "file" (required: the
input's path, relative to the manifest's folder) and any of type, roi, rotation,
binary, canny, drop-density, air-density, mm-per-pixel, which take the values
of the options of the same name. An empty cell keeps the command line's value
(or the default). A value holding a comma is quoted, as spreadsheets write it:
  file,type,roi,mm-per-pixel
  drop1.avi,contact,"480,270,960,540",
  pendant/water.png,pendant,,0.0066
A bad row is a usage error that names the row. Without --output-dir, every row
must have the same type (one table holds one analysis).

Output: one table for all inputs, frames in order, one line per frame. A file is
written under a temporary name beside it and renamed into place when complete.
  csv    The application's analysis file: its column titles and number writing,
         comma-separated, CR LF line ends, its column "Method" saying which
         measurement produced the row (Standard or Refined; a pendant-drop fit that
         does not settle keeps the grid's Standard values), the refined measurement's
         own columns after it (empty for the standard one); a last column "Error" holds the failure
         text of a frame that could not be measured (its value fields stay empty).
         With more than one input, a manifest or --output-dir a first column "File"
         names the input of the line (as the manifest writes it). In --output-dir,
         whole numbers are always written without a decimal part, so that
         nembra-ca merge can join the files into the table one run would write.
  jsonl  One JSON object per line: "file", "framenum", "time" and the measured
         values under the application's names (contact: "angle1", "angle2",
         "average_angle", "left rmse", "right rmse", "fit_type",
         "left contact point", "right contact point", "drop width",
         "baseintercepts"; refined also "left uncertainty", "right uncertainty",
         "baseline height", "baseline tilt", with a scale "drop volume", "base diameter";
         pendant: "surface tension", "rmse", "best rad", "best b", "drop volume", refined
         also "surface tension uncertainty"), "method", or "error" with the failure text. Coordinates are frame
         pixels. Lines are written as the frames are done, in frame order.
When frames could not be measured, standard error ends with how many, out of how
many.

Ctrl+C (SIGINT), SIGTERM or SIGHUP (the terminal closed) stops the decoding; the
frames already decoded are finished and written as a complete table, standard
error names the output and the frame reached, and the exit status is 130. A
second one stops at once. In --output-dir, the input being measured then gets no
result file (--resume measures it again); its finished rows are kept in
DIR/NAME.partial.csv (or .jsonl), which standard error names. When standard
output is a pipe that closes (its reader ended, as tee does on Ctrl+C), the run
stops the same way and every finished row, also those written to the pipe
before, is kept in a file in the current folder, nembra-ca-kept.csv or .jsonl
(nembra-ca-kept (2).csv and so on when taken), which standard error names; the
exit status is then 3 (130 when a signal came too).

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
)HELP";

} // namespace

std::string analyseHelp()
{
    std::string text = kHelpTemplate;
    for (const auto& [mark, family] : {std::pair{"@PICTURES@", FileFamily::Picture}, std::pair{"@VIDEOS@", FileFamily::Video}})
        text.replace(text.find(mark), std::string(mark).size(), acceptedExtensions(family));
    return text;
}

namespace {

namespace fs = std::filesystem;

// X and Y have no limits here, since no frame has been opened yet whose size they could be held
// against. "480,270,960,540" gives a region 960 wide and 540 high whose bottom edge, the baseline,
// lies at 270 + 540 = 810.
RoiRect parseRoi(const std::string& text)
{
    const auto parts = splitList(text, ',');
    // The count is checked before the parts are indexed; "480,270,960" has three parts and stops
    // here.
    if (parts.size() != 4)
        throw UsageError("--roi: expected X,Y,W,H");
    RoiRect roi{parseReal("--roi", parts[0]), parseReal("--roi", parts[1]), parseReal("--roi", parts[2]),
                parseReal("--roi", parts[3])};
    if (roi.width <= 0.0 || roi.height <= 0.0)
        throw UsageError("--roi: width and height must be positive");
    return roi;
}

// The options that say how an input is measured; a manifest's columns bear their names.
const char* const kInputOptions[] = {"--type",         "--roi",          "--rotation",    "--binary", "--canny",
                                     "--drop-density", "--air-density", "--mm-per-pixel"};

// Comparing with a string_view compares the text, not the pointers. Callers pass the name with its
// dashes, so a manifest column "type" has to be asked for as "--type".
bool isInputOption(std::string_view option)
{
    return std::find(std::begin(kInputOptions), std::end(kInputOptions), option) != std::end(kInputOptions);
}

// Sets one of kInputOptions.
void applyInputOption(const std::string& arg, const std::string& v, FrameSettings& o)
{
    // This chain needs a branch for each entry of kInputOptions. It has no final else, so a name
    // added to the list alone would be accepted on the command line and in a manifest header, and
    // its value silently ignored.
    if (arg == "--type") {
        if (v == "contact")
            o.type = AnalysisType::Contact;
        else if (v == "pendant")
            o.type = AnalysisType::Pendant;
        else
            throw UsageError("--type: expected contact or pendant, not '" + v + "'");
    } else if (arg == "--roi") {
        o.roi = parseRoi(v);
    } else if (arg == "--rotation") {
        // Fractions of a degree are accepted, and both ends of the range belong to it: 360 passes,
        // 360.5 does not.
        o.rotation = parseReal(arg, v);
        if (std::abs(o.rotation) > 360.0)
            throw UsageError("--rotation: expected degrees between -360 and 360");
    } else if (arg == "--binary") {
        // Storing a value is what switches the threshold on, since an empty optional means off.
        // That makes 0 a real threshold and not a way to turn the step off.
        o.binaryThreshold = parseInteger(arg, v);
        if (*o.binaryThreshold < 0 || *o.binaryThreshold > 255)
            throw UsageError("--binary: expected 0 to 255");
    } else if (arg == "--canny") {
        const auto parts = splitList(v, ',');
        if (parts.size() != 2)
            throw UsageError("--canny: expected T1,T2");
        // The order of the two thresholds is not checked: "200,100" and "100,200" both pass and
        // are stored as given.
        o.threshold1 = parseInteger(arg, parts[0]);
        o.threshold2 = parseInteger(arg, parts[1]);
        if (o.threshold1 < 0 || o.threshold1 > 255 || o.threshold2 < 0 || o.threshold2 > 255)
            throw UsageError("--canny: thresholds must lie between 0 and 255");
    } else if (arg == "--drop-density") {
        // Neither density is compared here, because the other one may still follow on the command
        // line or in a later column. checkSettings compares them once both are final.
        o.dropDensity = parseReal(arg, v);
    } else if (arg == "--air-density") {
        o.airDensity = parseReal(arg, v);
    } else if (arg == "--mm-per-pixel") {
        // An empty optional means that no scale was given, which checkSettings relies on; a stored
        // scale of 0 or less is therefore refused at once.
        o.mmPerPixel = parseReal(arg, v);
        if (*o.mmPerPixel <= 0.0)
            throw UsageError("--mm-per-pixel must be positive");
    }
}

// What a pendant-drop measurement needs besides the options' own checks.
void checkSettings(const FrameSettings& o)
{
    // This must run on finished settings, not while options are still being read. With a manifest
    // it runs per row, so `--type pendant` without a scale is fine on the command line as long as
    // each row brings its own mm-per-pixel.
    if (o.type == AnalysisType::Pendant && !o.mmPerPixel)
        throw UsageError("--type pendant needs --mm-per-pixel (the image scale; surface tensions scale with its square)");
    // Equal densities are refused as well. The negated form also catches a NaN, for which every
    // ordering comparison is false.
    if (o.type == AnalysisType::Pendant && !(o.dropDensity > o.airDensity))
        throw UsageError("--drop-density must exceed --air-density");
}

// The inputs of a manifest: a header naming the columns ("file" and any of the input
// options without their dashes), then one row per input; an empty cell keeps the command
// line's value. Paths are relative to the manifest's folder.
void readManifest(AnalyseOptions& o)
{
    // Binary mode hands the bytes to readCsv unchanged, so line ends are left for the CSV reader
    // to interpret.
    std::ifstream in(o.manifest, std::ios::binary);
    if (!in)
        throw UsageError("--manifest " + o.manifest + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<CsvRecord> records;
    try {
        // A format error is rethrown as a UsageError, the exception that callers of
        // parseAnalyseOptions are told to expect, with the manifest's path in front.
        records = readCsv(text.str());
    } catch (const CsvFormatError& e) {
        throw UsageError(o.manifest + ": " + e.what());
    }
    if (records.empty())
        throw UsageError(o.manifest + ": empty (the first line names the columns, see --help)");
    const std::vector<std::string>& header = records.front().fields;
    // -1 stands for "not found". "file" may be any column of the header, so its position has to be
    // remembered for reading the rows.
    int fileColumn = -1;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& name = header[c];
        if (name == "file") {
            fileColumn = static_cast<int>(c);
        } else if (!isInputOption("--" + name)) {
            // Adding the dashes lets one list serve both uses. A column "jobs" is refused because
            // --jobs applies to the whole run and is not in kInputOptions, and a column written
            // "--type" fails because it would be looked up as "----type".
            throw UsageError(o.manifest + ": unknown column '" + name
                             + "' (columns: file, type, roi, rotation, binary, canny, drop-density, air-density, "
                               "mm-per-pixel)");
        }
        // A repeated column would make the later cell override the earlier one without notice. The
        // count covers the whole header, so the first of the two already triggers the error.
        if (std::count(header.begin(), header.end(), name) > 1)
            throw UsageError(o.manifest + ": column '" + name + "' appears twice");
    }
    if (fileColumn < 0)
        throw UsageError(o.manifest + ": no column 'file' in its first line");
    // The header is records[0], so data row N is records[N] and rows count from 1 without further
    // shifting. A manifest holding nothing but its header gives 0.
    const int rows = static_cast<int>(records.size()) - 1;
    if (o.row && *o.row > rows)
        throw UsageError("--row " + std::to_string(*o.row) + ": " + o.manifest + " has "
                         + std::to_string(rows) + (rows == 1 ? " row" : " rows"));
    // For a manifest named without a folder, such as "list.csv", this path is empty, and joining
    // it with a name leaves the name as it is.
    const fs::path folder = fs::path(o.manifest).parent_path();
    std::map<std::string, int> rowOfName; // result files must not collide
    for (int row = 1; row <= rows; ++row) {
        const CsvRecord& record = records[static_cast<std::size_t>(row)];
        // Both numbers are given because they differ: the header takes up a line but is not
        // counted as a row.
        const std::string where = o.manifest + " row " + std::to_string(row) + " (line "
                                  + std::to_string(record.line) + ")";
        try {
            // Equal field counts are what make it valid to index record.fields with the header's
            // column numbers below; a short row would be read past its end.
            if (record.fields.size() != header.size())
                throw UsageError("has " + std::to_string(record.fields.size()) + " fields, the header "
                                 + std::to_string(header.size()));
            // Copies just the FrameSettings part of the options. Each row starts again from the
            // command line's values, so nothing set by one row carries over to the next.
            FrameSettings settings = o;
            for (std::size_t c = 0; c < header.size(); ++c)
                if (static_cast<int>(c) != fileColumn && !record.fields[c].empty())
                    applyInputOption("--" + header[c], record.fields[c], settings);
            // Checked after all cells are applied, as the type, the scale and the densities may
            // come from different columns or from the command line.
            checkSettings(settings);
            const std::string& name = record.fields[static_cast<std::size_t>(fileColumn)];
            if (name.empty())
                throw UsageError("no file");
            // Result files are named after the last path component, so "a/drop.avi" and
            // "b/drop.avi" both count as "drop.avi" here and the second is refused. This holds for
            // a manifest even when --output-dir is not given.
            const std::string resultName = fs::path(name).filename().string();
            // emplace leaves an existing entry alone, so `earlier` still holds the first row's
            // number for the message.
            const auto [earlier, fresh] = rowOfName.emplace(resultName, row);
            if (!fresh)
                throw UsageError("the file name " + resultName + " is also row " + std::to_string(earlier->second)
                                 + "'s: their results would share a name");
            // The skip comes after the checks on purpose: a fault in any row stops the run
            // whichever row was chosen, so jobs that share a manifest agree on whether it is
            // valid.
            if (o.row && row != *o.row)
                continue;
            // `files` gets the path to open, while `names` keeps the text of the manifest for
            // tables and messages. The three lists grow together, so one index means one input in
            // all of them.
            o.files.push_back(fs::path(name).is_absolute() ? name : (folder / name).string());
            o.names.push_back(name);
            o.fileSettings.push_back(settings);
        } catch (const UsageError& e) {
            // Errors thrown above, including those from applyInputOption, do not know their row;
            // it is put in front here, once for all of them.
            throw UsageError(where + ": " + e.what());
        }
    }
    // Reached with a header and no rows. A --row number cannot lead here, since one beyond the
    // last row was refused before the loop.
    if (o.files.empty())
        throw UsageError(o.manifest + ": no rows after its header");
}

} // namespace

std::string resultFileName(const std::string& input, OutputFormat format)
{
    // A sequence's folder given as "frames/" is named by its last part.
    fs::path path(input);
    if (path.filename().empty() && path.has_parent_path())
        path = path.parent_path();
    return path.filename().string() + (format == OutputFormat::Csv ? ".csv" : ".jsonl");
}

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
        } else if (isInputOption(arg)) {
            applyInputOption(arg, args.value(arg), o);
        } else if (arg == "--fps") {
            o.frameRate = parseReal(arg, args.value(arg));
            if (!(*o.frameRate > 0.0))
                throw UsageError("--fps must be positive");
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
        } else if (arg == "--output-dir") {
            o.outputDir = args.value(arg);
            if (o.outputDir.empty())
                throw UsageError("--output-dir: empty path");
        } else if (arg == "--manifest") {
            o.manifest = args.value(arg);
            if (o.manifest.empty())
                throw UsageError("--manifest: empty path");
        } else if (arg == "--row") {
            o.row = parseInteger(arg, args.value(arg));
            if (*o.row < 1)
                throw UsageError("--row: rows are counted from 1");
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
        } else if (arg == "--resume") {
            args.noValue(arg);
            o.resume = true;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (o.help)
        return o;
    if (!o.manifest.empty() && !o.files.empty())
        throw UsageError("give the inputs either as files or in --manifest, not both");
    if (o.row && o.manifest.empty())
        throw UsageError("--row needs --manifest");
    if (!o.output.empty() && !o.outputDir.empty())
        throw UsageError("--output and --output-dir exclude each other");
    if (o.resume && o.outputDir.empty())
        throw UsageError("--resume needs --output-dir (it skips inputs whose result file is there)");
    if (o.resume && o.force)
        throw UsageError("--resume keeps the results there, --force replaces them: give one");
    if (!o.manifest.empty()) {
        readManifest(o);
    } else {
        if (o.files.empty())
            throw UsageError("no input files");
        checkSettings(o);
        o.names = o.files;
        o.fileSettings.assign(o.files.size(), o);
    }
    // One table has the columns of one analysis.
    if (o.outputDir.empty())
        for (std::size_t i = 1; i < o.fileSettings.size(); ++i)
            if (o.fileSettings[i].type != o.fileSettings[0].type)
                throw UsageError("one table holds one analysis, but " + o.names[0] + " is measured as "
                                 + (o.fileSettings[0].type == AnalysisType::Contact ? "contact" : "pendant")
                                 + " and " + o.names[i] + " as "
                                 + (o.fileSettings[i].type == AnalysisType::Contact ? "contact" : "pendant")
                                 + " (use --output-dir for a result file per input)");
    if (!o.outputDir.empty()) {
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            const auto [earlier, fresh] = seen.emplace(resultFileName(o.files[i], o.format), i);
            if (!fresh)
                throw UsageError(o.names[earlier->second] + " and " + o.names[i]
                                 + " would share a result file in --output-dir");
        }
    }
    // The analysis of the table (the first input's, which the check above makes every input's).
    o.type = o.fileSettings.front().type;
    return o;
}

} // namespace nembra::cli
