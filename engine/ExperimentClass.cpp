// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExperimentClass.h"

#include "EngineError.h"

#include <algorithm>
#include <cmath>

namespace nembra {

namespace {

const char* const kRoiVid = "roi vid";
// Only a refined fit gives it, so a result is complete without it.
const char* const kTensionUncertainty = "surface tension uncertainty";

std::string frameOutsideText(int frame, int frameCount)
{
    if (frameCount <= 0)
        return "Frame " + std::to_string(frame) + " cannot be stored: the record has no frames";
    return "Frame " + std::to_string(frame) + " lies outside the record's frames 0 to " +
           std::to_string(frameCount - 1);
}

// Callers run this before their first write, so a rejected frame leaves the record unchanged. With
// 3 frames, 0 to 2 pass; with a count of zero or less, no frame does.
void checkFrame(int frame, int frameCount)
{
    if (frame < 0 || frame >= frameCount)
        throw EngineError(frameOutsideText(frame, frameCount));
}

// The frame range `stored` widened by `frame`.
void widen(std::optional<std::pair<int, int>>& stored, int frame)
{
    stored = stored ? std::make_pair(std::min(stored->first, frame), std::max(stored->second, frame))
                    : std::make_pair(frame, frame);
}

// Empties the entries of frames first .. last of a column.
void clearEntries(NumberColumn& column, const std::pair<int, int>& frames)
{
    const auto first = static_cast<std::size_t>(std::max(frames.first, 0));
    const auto end = std::min(column.size(), static_cast<std::size_t>(std::max(frames.second, 0)) + 1);
    for (std::size_t i = first; i < end; ++i)
        column[i].reset();
}

// Grows a number column to `frames` entries; new entries of "framenum" are counted, new
// entries of "time" (when `times` is given) come from the times, all others are empty.
void growNumbers(NumberColumn& column, std::string_view name, int frames, const FrameTimes* times)
{
    const std::size_t before = column.size();
    const std::size_t size = static_cast<std::size_t>(std::max(frames, 0));
    if (size <= before)
        return;
    column.resize(size);
    for (std::size_t i = before; i < size; ++i) {
        if (name == "framenum")
            column[i] = static_cast<std::int64_t>(i);
        else if (name == "time" && times)
            column[i] = times->at(static_cast<std::int64_t>(i));
    }
}

// A value that the contact-angle fit produces as a whole number for flat drops.
RecordNumber wholeIf(bool whole, double value)
{
    // Infinity equals its own floor, so without the isfinite test it would reach the integer
    // conversion, which is undefined for it. For a flat drop 12.0 is held as the whole number 12,
    // while 12.5 stays real.
    if (whole && std::isfinite(value) && std::floor(value) == value)
        return static_cast<std::int64_t>(value);
    return value;
}

template <std::size_t N>
std::vector<cv::Point2d> toVector(const std::array<cv::Point2d, N>& points)
{
    return std::vector<cv::Point2d>(points.begin(), points.end());
}

} // namespace

double toDouble(const RecordNumber& number)
{
    return std::visit([](auto value) { return static_cast<double>(value); }, number);
}

CsvNumber toCsvNumber(const std::optional<RecordNumber>& entry)
{
    if (!entry)
        return std::monostate{};
    if (const auto* whole = std::get_if<std::int64_t>(&*entry))
        return static_cast<long long>(*whole);
    return std::get<double>(*entry);
}

// The held type carries meaning as well as the value: frameTime tests for the whole-number
// alternative, so a zero interval must not be held as the real 0.0.
RecordNumber recordInterval(double seconds)
{
    return seconds == 0.0 ? RecordNumber{std::int64_t{0}} : RecordNumber{seconds};
}

RecordNumber frameTime(std::int64_t frame, const RecordNumber& interval)
{
    // Any whole interval gives 0 here, whatever its value, so a real interval of 2 seconds has to
    // be held as the double 2.0. Frame 3 at 0.5 seconds gives 1.5.
    if (std::holds_alternative<std::int64_t>(interval))
        return std::int64_t{0};
    return static_cast<double>(frame) * std::get<double>(interval);
}

FrameTimes FrameTimes::everyInterval(double seconds)
{
    FrameTimes times;
    if (std::isfinite(seconds) && seconds > 0.0)
        times.interval_ = seconds;
    return times;
}

FrameTimes FrameTimes::listed(const std::vector<double>& seconds, double thenEvery)
{
    FrameTimes times;
    times.listed_.reserve(seconds.size());
    for (const double t : seconds)
        times.listed_.push_back(t - seconds.front());
    if (!times.listed_.empty() && std::isfinite(thenEvery) && thenEvery > 0.0)
        times.interval_ = thenEvery;
    return times;
}

RecordNumber FrameTimes::at(std::int64_t frame) const
{
    if (listed_.empty())
        return frameTime(frame, interval());
    if (frame < 0)
        return std::int64_t{0};
    const auto rows = static_cast<std::int64_t>(listed_.size());
    if (frame < rows)
        return listed_[static_cast<std::size_t>(frame)];
    if (interval_ > 0.0)
        return listed_.back() + static_cast<double>(frame - rows + 1) * interval_;
    return std::int64_t{0};
}

ContactAngleResult toFrameCoordinates(ContactAngleResult result, cv::Point2d origin)
{
    const cv::Point wholeOrigin(static_cast<int>(origin.x), static_cast<int>(origin.y));
    for (cv::Point& p : result.edge)
        p += wholeOrigin;
    for (auto* points : {&result.leftFit, &result.rightFit})
        for (cv::Point2d& p : *points)
            p += origin;
    for (auto* points : {&result.baseintercepts, &result.leftLine, &result.rightLine})
        for (cv::Point2d& p : *points)
            p += origin;
    result.leftContactPoint += origin.x;
    result.rightContactPoint += origin.x;
    if (result.baseline)
        for (cv::Point2d& p : *result.baseline)
            p += origin;
    if (result.baselineHeight)
        *result.baselineHeight += origin.y;
    return result;
}

RecordNumber methodNumber(MeasurementMethod method)
{
    return std::int64_t{method == MeasurementMethod::Refined ? 1 : 0};
}

MeasurementMethod methodFromNumber(const RecordNumber& number)
{
    // Only exactly 1, whole or real, reads as refined; any other number falls back to the standard
    // method.
    return toDouble(number) == 1.0 ? MeasurementMethod::Refined : MeasurementMethod::Standard;
}

std::vector<std::pair<std::string_view, RecordNumber>> pendantNumbers(const PendantRunResult& result)
{
    std::vector<std::pair<std::string_view, RecordNumber>> numbers{
        {"framenum", std::int64_t{result.framenum}}, {"surface tension", result.surface_tension},
        {"rmse", result.rmse},                         {"best rad", result.best_rad},
        {"best b", result.best_b},                     {"drop volume", result.drop_volume},
        {"method", methodNumber(result.method)}};
    if (result.surface_tension_uncertainty)
        numbers.emplace_back(kTensionUncertainty, *result.surface_tension_uncertainty);
    return numbers;
}

std::vector<std::pair<std::string_view, RecordNumber>> contactNumbers(const ContactAngleResult& result)
{
    // Flatness decides only whether the RMSEs and the width may be held as whole numbers; the
    // values themselves are the same either way.
    const bool flat = result.fitType == 0;
    return {{"framenum", std::int64_t{result.framenum}},
            {"left contact point", result.leftContactPoint},
            {"right contact point", result.rightContactPoint},
            {"angle1", result.angle1},
            {"angle2", result.angle2},
            {"average_angle", result.averageAngle},
            {"left rmse", wholeIf(flat, result.leftRmse)},
            {"right rmse", wholeIf(flat, result.rightRmse)},
            {"drop width", wholeIf(flat, result.dropWidth)},
            {"fit_type", std::int64_t{result.fitType}},
            {"method", methodNumber(result.method)}};
}

std::vector<std::pair<std::string_view, std::optional<RecordNumber>>> refinedContactNumbers(
    const ContactAngleResult& result)
{
    const auto entry = [](const std::optional<double>& value) {
        return value ? std::optional<RecordNumber>(*value) : std::nullopt;
    };
    return {{"left uncertainty", entry(result.leftUncertainty)},
            {"right uncertainty", entry(result.rightUncertainty)},
            {"baseline height", entry(result.baselineHeight)},
            {"baseline tilt", entry(result.baselineTilt)},
            {"drop volume", entry(result.dropVolume)},
            {"base diameter", entry(result.baseDiameter)}};
}

// ---- RoiImageStore ----

RoiImageStore::RoiImageStore(int frameCount, std::size_t keepFrames)
    : frames(std::max(frameCount, 0)), images(keepFrames)
{
}

void RoiImageStore::setKeepFrames(std::size_t keepFrames)
{
    images.setKeep(keepFrames);
}

void RoiImageStore::set(int frame, const cv::Mat& image)
{
    checkFrame(frame, frames);
    images.put(frame, image);
}

cv::Mat RoiImageStore::get(int frame) const
{
    const cv::Mat* image = images.find(frame);
    return image ? *image : cv::Mat();
}

bool RoiImageStore::has(int frame) const
{
    return images.find(frame) != nullptr;
}

// ---- contExperiment ----

const std::vector<std::string> contExperiment::dataname{
    "framenum",   "time",         "roi vid",      "edge",           "fit_type",  "left fit",
    "right fit",  "left rmse",    "right rmse",   "drop width",     "angle1",    "angle2",
    "average_angle", "left line", "right line",   "baseintercepts", "left contact point",
    "right contact point", "method", "baseline", "left uncertainty", "right uncertainty",
    "baseline height", "baseline tilt", "drop volume", "base diameter"};

void contExperiment::createData(const std::string& fileName, int frameCount, int frameWidth, int frameHeight,
                                double frameInterval, const cv::Mat& /*firstFrame*/, int fileType)
{
    createData(fileName, frameCount, frameWidth, frameHeight, FrameTimes::everyInterval(frameInterval), fileType);
}

void contExperiment::createData(const std::string& fileName, int frameCount, int frameWidth, int frameHeight,
                                const FrameTimes& frameTimes, int fileType)
{
    file_name = fileName;
    length = frameCount;
    width = frameWidth;
    height = frameHeight;
    times = frameTimes;
    interval = times.interval();
    file_type = fileType;
    held = std::min(std::max(length, 0), 1);
    buildColumns();
}

void contExperiment::createDataDict()
{
    const auto framenum = columns.find("framenum");
    const bool built = framenum != columns.end() &&
                       std::get<NumberColumn>(framenum->second).size() == static_cast<std::size_t>(held);
    if (!built) {
        buildColumns();
        return;
    }
    // Frame numbers and times stay as they are; results go, for the frames that have them.
    for (auto& [name, column] : columns) {
        if (name == "framenum" || name == "time")
            continue;
        if (auto* numbers = std::get_if<NumberColumn>(&column)) {
            if (stored)
                clearEntries(*numbers, *stored);
        } else if (std::holds_alternative<PointsColumn>(column)) {
            column = PointsColumn(held);
        } else {
            column = RoiImageStore(length, roiImageRetention);
        }
    }
    stored.reset();
}

void contExperiment::buildColumns()
{
    stored.reset();
    columns.clear();
    for (const std::string& name : dataname)
        columns.emplace(name, NumberColumn());
    columns[kRoiVid] = RoiImageStore(length, roiImageRetention);
    for (const char* name : {"edge", "left fit", "right fit", "left line", "right line", "baseintercepts", "baseline"})
        columns[name] = PointsColumn();
    const int frames = held;
    held = 0;
    if (frames > 0)
        holdFrame(frames - 1);
}

void contExperiment::holdFrame(int frame)
{
    checkFrame(frame, length);
    if (frame < held)
        return;
    held = frame + 1;
    for (auto& [name, column] : columns) {
        if (auto* numbers = std::get_if<NumberColumn>(&column))
            growNumbers(*numbers, name, held, &times);
        else if (auto* points = std::get_if<PointsColumn>(&column))
            points->grow(static_cast<std::size_t>(held));
    }
}

cv::Point2d contExperiment::cutOrigin() const
{
    return roiCutOrigin({roidata[0], roidata[1], roidata[2], roidata[3]});
}

// The shift uses the ROI in force at this call. If the ROI has changed since the image was cut,
// the caller must shift the result with the old origin and pass it to storeFrameResult.
void contExperiment::setMeasurement(const ContactAngleResult& result)
{
    storeFrameResult(toFrameCoordinates(result, cutOrigin()));
}

void contExperiment::storeFrameResult(const ContactAngleResult& framed)
{
    const int frame = framed.framenum;
    checkFrame(frame, length);
    if (columns.empty())
        throw EngineError("The contact-angle record has no columns");
    holdFrame(frame);
    const std::size_t i = static_cast<std::size_t>(frame);

    const auto setPoints = [&](const char* name, StoredPoints points) {
        std::get<PointsColumn>(columns.at(name)).set(frame, std::move(points));
    };
    setPoints("edge", StoredPoints::whole(framed.edge));
    setPoints("left fit", StoredPoints::singlePrecision(framed.leftFit));
    setPoints("right fit", StoredPoints::singlePrecision(framed.rightFit));
    setPoints("baseintercepts", StoredPoints::exact(toVector(framed.baseintercepts)));
    setPoints("left line", StoredPoints::exact(toVector(framed.leftLine)));
    setPoints("right line", StoredPoints::exact(toVector(framed.rightLine)));
    setPoints("baseline", framed.baseline ? StoredPoints::exact(toVector(*framed.baseline)) : StoredPoints());
    for (const auto& [name, value] : contactNumbers(framed))
        std::get<NumberColumn>(columns.find(name)->second)[i] = value;
    // A standard result stored over a refined one leaves these empty.
    for (const auto& [name, value] : refinedContactNumbers(framed))
        std::get<NumberColumn>(columns.find(name)->second)[i] = value;
    widen(stored, frame);
}

RoiImageStore& contExperiment::roiStore()
{
    const auto it = columns.find(kRoiVid);
    if (it == columns.end())
        throw EngineError("The contact-angle record has no columns");
    return std::get<RoiImageStore>(it->second);
}

void contExperiment::setRoiImage(int frame, const cv::Mat& image)
{
    roiStore().set(frame, image);
    holdFrame(frame);
}

cv::Mat contExperiment::roiImage(int frame) const
{
    return roiImages().get(frame);
}

// May be called before the columns exist: the limit is then only remembered, and createDataDict
// hands it to the store it builds. An existing store is trimmed immediately.
void contExperiment::setRoiImageRetention(std::size_t keepFrames)
{
    roiImageRetention = keepFrames;
    if (columns.contains(kRoiVid))
        roiStore().setKeepFrames(keepFrames);
}

const RecordColumn& contExperiment::column(std::string_view name) const
{
    const auto it = columns.find(name);
    if (it == columns.end())
        throw EngineError("The contact-angle record has no column \"" + std::string(name) + "\"");
    return it->second;
}

const NumberColumn& contExperiment::numbers(std::string_view name) const
{
    const RecordColumn& found = column(name);
    // Testing the kind first turns a mismatch into an EngineError naming the column, in place of
    // std::bad_variant_access. So "angle1" is returned here, while "edge" is refused.
    if (!std::holds_alternative<NumberColumn>(found))
        throw EngineError("Column \"" + std::string(name) + "\" does not hold numbers");
    return std::get<NumberColumn>(found);
}

const PointsColumn& contExperiment::points(std::string_view name) const
{
    const RecordColumn& found = column(name);
    if (!std::holds_alternative<PointsColumn>(found))
        throw EngineError("Column \"" + std::string(name) + "\" does not hold points");
    return std::get<PointsColumn>(found);
}

const RoiImageStore& contExperiment::roiImages() const
{
    // createDataDict builds this column as an image store, so the std::get matches. Before the
    // columns are built, column() throws.
    return std::get<RoiImageStore>(column(kRoiVid));
}

// ---- pendExperiment ----

const std::vector<std::string> pendExperiment::dataname{"framenum", "surface tension", "rmse",
                                                        "best rad", "best b",          "drop volume",
                                                        "method",   "surface tension uncertainty"};

void pendExperiment::createData(int frameCount, double mmPerPixel)
{
    framecount = frameCount;
    setCal(mmPerPixel);
    held = std::min(std::max(framecount, 0), 1);
    buildColumns();
}

void pendExperiment::createDataDict()
{
    const auto framenum = columns.find("framenum");
    if (framenum == columns.end() || framenum->second.size() != static_cast<std::size_t>(held)) {
        buildColumns();
        return;
    }
    for (auto& [name, column] : columns)
        if (name != "framenum" && stored)
            clearEntries(column, *stored);
    stored.reset();
}

void pendExperiment::buildColumns()
{
    stored.reset();
    columns.clear();
    for (const std::string& name : dataname)
        columns.emplace(name, NumberColumn());
    const int frames = held;
    held = 0;
    if (frames > 0)
        holdFrame(frames - 1);
}

void pendExperiment::holdFrame(int frame)
{
    checkFrame(frame, framecount);
    if (frame < held)
        return;
    held = frame + 1;
    for (auto& [name, column] : columns)
        growNumbers(column, name, held, nullptr);
}

void pendExperiment::setMeasurement(const PendantRunResult& result)
{
    checkFrame(result.framenum, framecount);
    if (columns.empty())
        throw EngineError("The pendant-drop record has no columns");
    holdFrame(result.framenum);
    const std::size_t i = static_cast<std::size_t>(result.framenum);
    columns.find(kTensionUncertainty)->second[i].reset();
    for (const auto& [name, value] : pendantNumbers(result))
        columns.find(name)->second[i] = value;
    widen(stored, result.framenum);
}

void pendExperiment::setMeasurement(const std::optional<PendantRunResult>& result)
{
    if (result)
        setMeasurement(*result);
}

std::optional<PendantRunResult> pendExperiment::resultAt(int frame) const
{
    if (frame < 0 || frame >= held || columns.empty())
        return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(frame);
    for (const auto& [name, entries] : columns)
        if (name != kTensionUncertainty && (i >= entries.size() || !entries[i]))
            return std::nullopt;
    PendantRunResult result;
    result.framenum = static_cast<int>(toDouble(*columns.at("framenum")[i]));
    result.surface_tension = toDouble(*columns.at("surface tension")[i]);
    result.rmse = toDouble(*columns.at("rmse")[i]);
    result.best_rad = toDouble(*columns.at("best rad")[i]);
    result.best_b = toDouble(*columns.at("best b")[i]);
    result.drop_volume = toDouble(*columns.at("drop volume")[i]);
    result.method = methodFromNumber(*columns.at("method")[i]);
    if (const auto& u = columns.at(kTensionUncertainty)[i])
        result.surface_tension_uncertainty = toDouble(*u);
    return result;
}

const NumberColumn& pendExperiment::column(std::string_view name) const
{
    const auto it = columns.find(name);
    if (it == columns.end())
        throw EngineError("The pendant-drop record has no column \"" + std::string(name) + "\"");
    return it->second;
}

} // namespace nembra
