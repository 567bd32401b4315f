// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two experiment records of a loaded file: everything known about its frames, one
// column per quantity with one entry per frame, keyed by the program's column names
// ("framenum", "time", "roi vid", "angle1", "surface tension", ...). The CSV export and
// the results graph look columns up by these names.
//
// Threading: a record has no lock and is read and written on the user-interface thread
// only. A worker receives copies of what it reads when it is started (the ROI image from
// roiImage(), which shares the pixels by reference count, the ROI origin, the calibration)
// and hands its result back to the user-interface thread, which stores it with
// setMeasurement.

#include "ContactAngleAnalyser.h"
#include "ImageProcessing.h"
#include "NumberFormat.h"
#include "PendantRun.h"
#include "StoredPoints.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nembra {

// A number of a record: whole (frame numbers, fit types, the zeros of images and flat
// drops) or real. The CSV export writes whole numbers without a decimal part.
using RecordNumber = std::variant<std::int64_t, double>;
double toDouble(const RecordNumber& number);
// An entry as the CSV tables take it: empty when absent, whole or real as held.
CsvNumber toCsvNumber(const std::optional<RecordNumber>& entry);

// The time between frames as the record holds it: the whole number 0 when there is no
// frame rate, otherwise the seconds.
RecordNumber recordInterval(double seconds);
// The "time" entry of a frame: frame x interval, the whole number 0 when the interval is.
RecordNumber frameTime(std::int64_t frame, const RecordNumber& interval);

// When each frame of a file was taken, in seconds after its first frame, as the "time"
// column holds it: not known (every frame at the whole number 0), a fixed interval between
// frames, or a time of its own for every frame (a time table beside the files, or a
// numbered sequence whose numbering skips frames).
class FrameTimes {
public:
    FrameTimes() = default;
    // Frame i at i x seconds; not known when seconds is not a positive finite number.
    static FrameTimes everyInterval(double seconds);
    // Frame i at seconds[i] - seconds[0]. Frames past the list's end (a recording cut off
    // before the time of its last frame reached its table) follow the last listed time at
    // `thenEvery` seconds a frame, or are not known when that is not a positive finite
    // number.
    static FrameTimes listed(const std::vector<double>& seconds, double thenEvery = 0.0);

    // The "time" entry of a frame: the whole number 0 when times are not known, and for a
    // frame past the end of a list that nothing follows.
    RecordNumber at(std::int64_t frame) const;
    // The record's "interval": the fixed interval, or the whole number 0 (none, or a list).
    RecordNumber interval() const { return recordInterval(listed_.empty() ? interval_ : 0.0); }
    bool known() const { return interval_ > 0.0 || !listed_.empty(); }
    bool isListed() const { return !listed_.empty(); }

private:
    // Between frames; for a list, between the frames past its end.
    double interval_ = 0.0;
    std::vector<double> listed_;
};

// A contact-angle result moved from ROI to frame coordinates: every point, and the two
// contact-point x values, shifted by `origin`, the frame position of the ROI image's pixel
// (0, 0) (roiCutOrigin of the ROI the image was cut with; whole pixels).
ContactAngleResult toFrameCoordinates(ContactAngleResult result, cv::Point2d origin);

// The "method" column's entries: the whole number 0 for the standard measurement, 1 for the
// refined one.
RecordNumber methodNumber(MeasurementMethod method);
MeasurementMethod methodFromNumber(const RecordNumber& number);

// The number columns a contact-angle result fills, with their entries as the record holds
// them: "framenum", "fit_type" and "method" whole, and the flat-drop case's (fit type 0) RMSEs and
// drop width whole as the fit gives them; everything else real. Give it the result in the
// coordinates it is to be stored in.
std::vector<std::pair<std::string_view, RecordNumber>> contactNumbers(const ContactAngleResult& result);
// The columns only the refined measurement fills, with their entries (empty for the standard
// measurement, or without a scale for the volume and base diameter).
std::vector<std::pair<std::string_view, std::optional<RecordNumber>>> refinedContactNumbers(
    const ContactAngleResult& result);
// The columns of the pendant-drop record a search result fills, with their entries.
std::vector<std::pair<std::string_view, RecordNumber>> pendantNumbers(const PendantRunResult& result);

// One entry per frame, index = frame number; an empty entry means no value for that frame.
using NumberColumn = std::vector<std::optional<RecordNumber>>;
// The point lists of a frame ("edge", the fitted curves, the tangent lines and contact
// points), held compactly (StoredPoints).
using PointsColumn = std::vector<std::optional<StoredPoints>>;

// The "roi vid" column: the prepared ROI image of each frame. Only the images of the
// most recently stored frames are kept (by default the current frame's alone), so that
// playing a long video through does not hold every frame's image; 0 keeps every image.
// Images are shared, never written to: one handed out stays valid and unchanged after
// the store has dropped it or received a newer one.
class RoiImageStore {
public:
    explicit RoiImageStore(int frameCount = 0, std::size_t keepFrames = 1);

    int frameCount() const { return frames; }
    std::size_t keepFrames() const { return keep; }
    // Changes how many frames keep their image, dropping the oldest beyond it.
    void setKeepFrames(std::size_t keepFrames);

    // Stores a frame's image, replacing an earlier one of that frame. Throws EngineError
    // for a frame outside 0 .. frameCount() - 1.
    void set(int frame, const cv::Mat& image);
    // The frame's image, or an empty image when none is held.
    cv::Mat get(int frame) const;
    bool has(int frame) const;
    // Number of images held.
    std::size_t held() const { return images.size(); }

private:
    void dropOldest();

    int frames = 0;
    std::size_t keep = 1;
    std::deque<std::pair<int, cv::Mat>> images; // oldest first
};

using RecordColumn = std::variant<NumberColumn, PointsColumn, RoiImageStore>;
using RecordColumns = std::map<std::string, RecordColumn, std::less<>>;

// The contact-angle record: file facts, the current ROI and the per-frame columns.
//
// The columns hold the frames read so far, not every frame the file reports: they start
// with frame 0 (read by every load) and grow when a later frame's ROI image or result is
// stored. A header that claims a hundred million frames therefore costs nothing until
// those frames are really read.
class contExperiment {
public:
    // Column names in their fixed order.
    static const std::vector<std::string> dataname;

    contExperiment() = default;

    std::string file_name;
    int file_type = 0; // 0 = video file, 1 = still image
    int width = 0;     // frame size in pixels
    int height = 0;
    int length = 0;    // number of frames
    // Seconds between frames; the whole number 0 for images, for videos without a frame
    // rate and for files whose frames have times of their own (`times`).
    RecordNumber interval = std::int64_t{0};
    // The "time" of every frame: from the interval, or a time of each frame's own (a time
    // table beside a sequence, a stack or a recording whose camera could not fill every
    // slot).
    FrameTimes times;
    // Current ROI: origin x, origin y, width, height in frame pixels.
    std::array<double, 4> roidata{0.0, 0.0, 0.0, 0.0};

    // Sets the file facts and rebuilds the columns, which then hold frame 0. The first
    // frame is not kept.
    void createData(const std::string& fileName, int frameCount, int frameWidth, int frameHeight,
                    double frameInterval, const cv::Mat& firstFrame, int fileType);
    void createData(const std::string& fileName, int frameCount, int frameWidth, int frameHeight,
                    const FrameTimes& frameTimes, int fileType);
    // Rebuilds every column with its initial entries for the frames held: "framenum"
    // counted, "time" from `times`, everything else empty, every ROI image dropped.
    void createDataDict();
    // Frames the columns hold: 0 up to the last frame read.
    int heldFrames() const { return held; }
    // Grows the columns to hold `frame` (framenum and time counted, the rest empty). Throws
    // EngineError for a frame outside 0 .. length - 1.
    void holdFrame(int frame);
    void setROI(const std::array<double, 4>& roi) { roidata = roi; }
    cv::Point2d cutOrigin() const;
    // Stores a result (ROI coordinates) at its frame, in frame coordinates of the current
    // ROI (toFrameCoordinates, contactNumbers). Throws EngineError for a frame number outside
    // the columns; nothing is written then.
    void setMeasurement(const ContactAngleResult& result);
    // Stores a result already in frame coordinates at its frame, as setMeasurement does.
    void storeFrameResult(const ContactAngleResult& framed);

    // The frame pipeline's ROI image of a frame ("roi vid").
    void setRoiImage(int frame, const cv::Mat& image);
    cv::Mat roiImage(int frame) const;
    // How many frames keep their ROI image (default 1: the current frame); 0 keeps all.
    // Survives createDataDict.
    void setRoiImageRetention(std::size_t keepFrames);

    // Columns by name. Throw EngineError for an unknown name or a column of another kind.
    const RecordColumns& alldata() const { return columns; }
    const RecordColumn& column(std::string_view name) const;
    const NumberColumn& numbers(std::string_view name) const;
    const PointsColumn& points(std::string_view name) const;
    const RoiImageStore& roiImages() const;

private:
    RoiImageStore& roiStore();

    RecordColumns columns;
    std::size_t roiImageRetention = 1;
    int held = 0;
};

// The pendant-drop record: the calibration and the pendant results per frame.
class pendExperiment {
public:
    // "framenum", "surface tension", "rmse", "best rad", "best b", "drop volume", "method",
    // "surface tension uncertainty".
    static const std::vector<std::string> dataname;

    pendExperiment() = default;

    int framecount = 0;
    double m_per_pixel = 0.0; // calibration, metres per pixel

    // Sets the frame count and the calibration (millimetres per pixel) and rebuilds the
    // columns, which then hold frame 0; like the contact-angle record's they grow as later
    // frames are measured.
    void createData(int frameCount, double mmPerPixel);
    // Rebuilds the columns for the frames held: "framenum" counted, all others empty.
    void createDataDict();
    int heldFrames() const { return held; }
    // Grows the columns to hold `frame`. Throws EngineError for a frame outside the count.
    void holdFrame(int frame);
    void setCal(double mmPerPixel) { m_per_pixel = mmPerPixel / 1000.0; }
    // Stores a search result at its frame. Throws EngineError for a frame number outside
    // the columns; nothing is written then.
    void setMeasurement(const PendantRunResult& result);
    // An empty result (the search found nothing) changes nothing.
    void setMeasurement(const std::optional<PendantRunResult>& result);

    // The stored result of a frame; empty when any column has no entry for it or the
    // frame lies outside the columns.
    std::optional<PendantRunResult> resultAt(int frame) const;

    // Columns by name. Throws EngineError for an unknown name.
    const std::map<std::string, NumberColumn, std::less<>>& alldata() const { return columns; }
    const NumberColumn& column(std::string_view name) const;

private:
    std::map<std::string, NumberColumn, std::less<>> columns;
    int held = 0;
};

} // namespace nembra
