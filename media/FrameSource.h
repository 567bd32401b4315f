// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExperimentClass.h"
#include "FramePart.h"
#include "InputError.h"
#include "MediaKinds.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// One input as a front end names it, and how to read it.
struct MediaInput {
    // A picture, a TIFF stack or a video; for nembra-ca also the folder or the pattern
    // ("drop_%04d.png", "drop_*.png") of a numbered image sequence.
    std::string path;
    // A picture with numbered siblings opens as their sequence, as the window opens the one
    // file of a sequence the user chose. Otherwise a picture opens alone.
    bool sequenceOfSiblings = false;
    // Frames per second for a sequence or a stack that has no time table beside it.
    std::optional<double> frameRate;
    // Set by a reader that looks at a part of each frame only: its frames keep their size,
    // but the pictures and videos whose decoders can stop early (PNG, JPEG, FFmpeg's videos)
    // decode, or convert to blue-green-red, little more than the part, and the pixels outside
    // it are left undefined. The part's pixels are those of the whole frame.
    FramePart part;
};

// The frames of one input, in order and at exact positions, as the program holds frames:
// blue-green-red in the decoder's order or grey, 8-bit, or 16-bit for pictures and stacks of
// more than 8 bits per sample. One interface for every kind (MediaKinds.h); the sources of
// the kinds are its implementations.
//
// Nothing is allocated from what a header claims: a frame count is a number, frames are
// checked against kMaxPicturePixels before they are decoded.
//
// Threading: a source belongs to one thread at a time; reopen() gives another for another
// thread.
class FrameSource {
public:
    // Opens an input. Throws InputError (its text without the input's name) for a missing,
    // unreadable, unaccepted, oversized or damaged input.
    static std::unique_ptr<FrameSource> open(const MediaInput& input);
    static std::unique_ptr<FrameSource> open(const std::string& path) { return open(MediaInput{path, false, {}, {}}); }
    // Whether open(input) gives a single picture (not a sequence, a stack or a video), told
    // from the file's name and first bytes without decoding it. False when in doubt.
    static bool opensAsPicture(const MediaInput& input);
    virtual ~FrameSource() = default;

    MediaKind kind() const { return kind_; }
    bool isVideo() const { return kind_ == MediaKind::Video; }
    // Frame count: exact for pictures, sequences and stacks; as the file reports it for a
    // video (capped at the frames its index lists), 0 when unknown.
    int frameCount() const { return frameCount_; }
    // When each frame was taken (ExperimentClass.h): from a video's frame rate, a time table
    // or the frame rate given; not known otherwise.
    const FrameTimes& times() const { return times_; }
    // Seconds between frames when they are evenly spaced; 0 otherwise.
    double interval() const { return std::holds_alternative<double>(times_.interval()) ? std::get<double>(times_.interval()) : 0.0; }
    // A sequence or a stack without a time table and without a frame rate: the front end
    // asks for one (the window) or leaves the times unknown.
    bool needsFrameRate() const { return needsFrameRate_; }
    // Times from a frame rate (frames per second; 0 or less leaves them unknown). The
    // frames of a sequence whose numbering skips pictures are timed by their numbers.
    void setFrameRate(double framesPerSecond);
    // What the user is told once the input is open: what was found (a sequence's pictures,
    // a stack's pages, where the times come from) and what to look at (a gap in a sequence's
    // numbering, pictures of a folder left out, frames read at less than their depth).
    const std::vector<std::string>& notes() const { return notes_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Every frame stands alone (pictures, sequences, stacks, intra-only videos such as
    // Motion-JPEG): a seek decodes little beyond the frame sought.
    bool intraOnly() const { return intraOnly_; }

    // A second, independent source of the same input (the same files and times), at frame 0.
    virtual std::unique_ptr<FrameSource> reopen() const = 0;
    // What reopen() gives, from a function that may be called later and on any thread: it
    // holds copies of what opening needs, never this source. Only cheap checks are made
    // now (the input's file is still there and readable; InputError as open gives); a video
    // or a stack is opened by the function, so that parsing a long video's index does not
    // hold the caller.
    using Opener = std::function<std::unique_ptr<FrameSource>()>;
    virtual Opener reopener() const;
    // Moves on to frame `index` (reading and dropping the frames before it, so the position
    // is exact). Returns false when the input ends first.
    virtual bool skipTo(int index) = 0;
    // Moves to frame `index`, backwards or forwards, so that the next read returns exactly
    // that frame, also after a failed read. False when the input has no such frame (the
    // position is then unknown, and the next seek finds it again).
    virtual bool seek(int index) = 0;
    // The next frame, or false at the end of the input. A matrix of the right size and type
    // is written in place; it must not share pixels with anything still in use. Throws
    // InputError for a frame that is there but cannot be decoded (a damaged picture of a
    // sequence, a picture of another size).
    virtual bool read(cv::Mat& frame) = 0;
    // Index of the frame the next read returns.
    int position() const { return position_; }

protected:
    // A source just opened, given the frame rate and the part of `input`.
    static std::unique_ptr<FrameSource> configured(std::unique_ptr<FrameSource> source, const MediaInput& input);

    MediaKind kind_ = MediaKind::Picture;
    int frameCount_ = 0;
    FrameTimes times_;
    int position_ = 0;
    bool intraOnly_ = false;
    bool needsFrameRate_ = false;
    // The part of each frame the reader looks at (MediaInput::part), which the sources of
    // pictures, sequences and videos pass to their decoders.
    FramePart part_;
    // The numbers of a sequence's pictures, which time its frames when it skips numbers.
    std::vector<std::int64_t> frameNumbers_;
    std::vector<std::string> notes_;
    std::vector<std::string> warnings_;
};

// Frames that are all there are (a picture, the pictures of a sequence, the pages of a
// stack), each read from wherever it lies: seeking is setting the position.
class IndexedFrameSource : public FrameSource {
public:
    bool skipTo(int index) override { return seek(index); }
    bool seek(int index) override;
    bool read(cv::Mat& frame) override;

protected:
    // Decodes frame `index` (0 .. frameCount() - 1).
    virtual cv::Mat decode(int index) = 0;
    // Text naming frame `index` in a failure ("drop_0012.png", "page 12").
    virtual std::string frameName(int index) const = 0;

private:
    // The first frame's size and type, which every later frame must have.
    std::optional<std::pair<cv::Size, int>> shape_;
};

} // namespace nembra
