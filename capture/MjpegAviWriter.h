// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nembra {

// Writes a Motion-JPEG AVI file frame by frame, as the camera recorder needs it: every
// write is checked, so a frame that could not be stored is reported at once and the
// file keeps exactly the frames stored before it, readable like any finished video.
// Files past `riff_limit` bytes continue in further RIFF parts with OpenDML indexes,
// as large AVI files do, so long recordings neither overflow the 32-bit sizes of a
// plain AVI file nor lose seeking.
//
// A file cut off at any moment (a crash, kill -9, a logout) stays readable: every byte
// reaches the file when it is written, and checkpoint() indexes the frames written since
// the one before in a standard index chunk inside the movi list, adds it to the OpenDML
// super index in the header and brings the header's counts and sizes up to date. A
// reader then finds every frame up to the last checkpoint. close() adds the plain AVI
// index that readers without OpenDML need.
//
// One writer is used by one thread at a time.
class MjpegAviWriter {
public:
    struct Options {
        int jpeg_quality = 95;
        // Size at which the file continues in a new RIFF part.
        std::uint64_t riff_limit = std::uint64_t(1) << 30;
        // Standard index chunks the super index can list (16 bytes of header each): one per
        // checkpoint and one per part; 8192 hold a checkpoint a second for over two hours.
        // Once they are used up, the frames after are indexed at the end of their part.
        int index_chunks = 8192;
    };

    MjpegAviWriter() = default;
    // Closes the file as close() does.
    ~MjpegAviWriter();
    MjpegAviWriter(const MjpegAviWriter&) = delete;
    MjpegAviWriter& operator=(const MjpegAviWriter&) = delete;

    // Creates `path` for frames of `size` played at `fps` frames per second, kept as the
    // ratio the file can hold exactly: a whole number of milliseconds per frame
    // (1 / 120 s is 120 s a frame) or thousandths of frames per second (6.993). An
    // existing file is never replaced: opening it fails. False with error() when the
    // file cannot be created or the arguments are unusable.
    bool open(const std::string& path, double fps, cv::Size size);
    bool open(const std::string& path, double fps, cv::Size size, const Options& options);
    bool isOpened() const { return file != nullptr; }

    // Encodes and appends one 8-bit, 3-channel (BGR) frame of the writer's size. False
    // with error() when the frame is refused or could not be stored; the file then
    // holds the frames before it, and every later write is refused.
    bool write(const cv::Mat& frame);

    // Indexes the frames written since the last checkpoint and brings the header up to
    // date, so that a reader finds them all even if the file ends right after. False
    // with error() when that could not be written (the frames stay in the file); the
    // writing goes on.
    bool checkpoint();
    // Frames written and not yet indexed by a checkpoint.
    int framesSinceCheckpoint() const { return frames_total - frames_indexed; }

    // Completes the headers and indexes and closes the file, which then holds
    // frameCount() frames. False with error() when an index could not be stored (the
    // frames stay readable in order) or the file could not be closed cleanly.
    // Closing a writer that is not open does nothing and returns true.
    bool close();

    // Frames stored so far.
    int frameCount() const { return frames_total; }
    // Why the last failing call failed.
    const std::string& error() const { return last_error; }

private:
    struct IndexEntry {
        std::uint64_t data_position; // absolute offset of the frame's data
        std::uint32_t size;
    };
    // A standard index chunk as the super index lists it.
    struct IndexChunk {
        std::uint64_t position;
        std::uint32_t size;
        std::uint32_t frames;
    };

    bool fail(const std::string& message);
    bool failedIo(const std::string& what);
    bool writeAt(std::uint64_t position, const void* data, std::size_t size);
    bool append(const std::vector<std::uint8_t>& bytes);
    bool patch32(std::uint64_t position, std::uint32_t value);
    bool truncateTo(std::uint64_t size);
    bool writeHeader();
    // Starts the movi list of a part; every part after the first starts a RIFF 'AVIX'.
    bool beginPart(bool first);
    // Appends a standard index chunk for the frames of the part not indexed yet and lists
    // it in the super index; false when it could not be written.
    bool indexPending();
    // Writes the part's remaining indexes and completes its sizes; false when an index is
    // missing.
    bool endPart();
    // The movi list's and the RIFF part's sizes as far as the file goes now.
    bool patchPartSizes();
    bool patchCounts();

    std::FILE* file = nullptr;
    std::string path_;
    Options options;
    cv::Size frame_size;
    std::uint32_t rate = 0;  // frames per `scale` seconds
    std::uint32_t scale = 1;
    std::uint32_t index_capacity = 0;
    std::string last_error;
    bool failed = false;

    // Byte count of the file as far as it has been stored.
    std::uint64_t end = 0;
    // Positions of the fields completed at the end.
    std::uint64_t avih_flags = 0;
    std::uint64_t avih_total_frames = 0;
    std::uint64_t avih_buffer_size = 0;
    std::uint64_t strh_length = 0;
    std::uint64_t strh_buffer_size = 0;
    std::uint64_t super_index = 0;
    std::uint64_t dmlh_total_frames = 0;
    // The RIFF part being written: its size field, the movi list's size field and the
    // position of the movi list's type code (offsets in the indexes count from there).
    std::uint64_t riff_size_field = 0;
    std::uint64_t movi_size_field = 0;
    std::uint64_t movi_type = 0;
    // The frames of the part being written, and how many of them a standard index chunk
    // holds already.
    std::vector<IndexEntry> part_index;
    std::size_t part_indexed = 0;
    // Every standard index chunk, in file order; and the RIFF parts begun.
    std::vector<IndexChunk> chunks;
    int part_count = 0;
    // Frames of the first part, which the plain AVI index and header describe.
    std::uint32_t first_part_frames = 0;
    int frames_total = 0;
    int frames_indexed = 0;
    std::uint32_t largest_chunk = 0;
};

} // namespace nembra
