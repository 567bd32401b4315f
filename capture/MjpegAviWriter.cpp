// SPDX-License-Identifier: GPL-3.0-or-later
#include "MjpegAviWriter.h"

#include "JpegFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <system_error>

// Layout of the file (all numbers little-endian):
//   RIFF 'AVI '
//     LIST 'hdrl'
//       avih                        main header
//       LIST 'strl'
//         strh, strf                the video stream: Motion-JPEG, BGR, 24 bits
//         indx                      OpenDML super index: every standard index chunk
//       LIST 'odml' (dmlh)          total frame count
//     LIST 'movi'  00dc chunks (one JPEG each), with an ix00 (standard index) after the
//                  frames of each checkpoint and at the part's end
//     idx1                          plain AVI index of the first part, written at its end
//   RIFF 'AVIX'                     further parts, each with LIST 'movi' and its ix00s
// Bytes are only ever appended, except for the header's counts, the super index's
// entries and the parts' sizes, which each checkpoint brings up to date. Readers that know
// OpenDML find the frames through the super index, the others through idx1.

namespace nembra {

namespace {

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyframe = 0x10;
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
constexpr std::uint32_t kSuperIndexHeader = 24;
constexpr std::uint32_t kSuperIndexEntry = 16;
// Standard index chunks kept free for the ends of parts.
constexpr std::uint32_t kPartEndChunks = 64;
constexpr std::uint32_t kDmlhSize = 248;
constexpr std::uint32_t kOdmlListSize = 4 + 8 + kDmlhSize;
// Bytes an index needs per frame: 8 in a standard index, 16 in the plain index.
constexpr std::uint64_t kStandardIndexEntry = 8;
constexpr std::uint64_t kPlainIndexEntry = 16;
constexpr std::uint64_t kStandardIndexHeader = 8 + 24;

// Little-endian bytes of the header fields.
class Bytes {
public:
    std::vector<std::uint8_t> data;
    std::uint64_t size() const { return data.size(); }
    void fourcc(const char* code)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(code[i]));
    }
    void u8(std::uint8_t value) { data.push_back(value); }
    void u16(std::uint16_t value)
    {
        for (int i = 0; i < 2; ++i)
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u64(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void zeros(std::size_t count) { data.insert(data.end(), count, 0); }
};

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

int seekTo(std::FILE* file, std::uint64_t position)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET);
#endif
}

} // namespace

MjpegAviWriter::~MjpegAviWriter()
{
    close();
}

bool MjpegAviWriter::fail(const std::string& message)
{
    last_error = message;
    return false;
}

bool MjpegAviWriter::failedIo(const std::string& what)
{
    return fail(what + " (" + errnoText(errno) + ")");
}

bool MjpegAviWriter::open(const std::string& path, double fps, cv::Size size)
{
    return open(path, fps, size, Options{});
}

bool MjpegAviWriter::open(const std::string& path, double fps, cv::Size size, const Options& given)
{
    if (file)
        return fail("the writer is already open");
    if (size.width <= 0 || size.height <= 0 || size.width > 65500 || size.height > 65500)
        return fail("a frame size of " + std::to_string(size.width) + " x " + std::to_string(size.height)
                    + " pixels cannot be written");
    // The rate as `rate` frames per `scale` seconds: a whole number of milliseconds per
    // frame when the rate is one (an increment the user typed), otherwise thousandths of
    // frames per second.
    const double thousandths = std::isfinite(fps) ? std::round(fps * 1000.0) : 0.0;
    if (thousandths < 1.0 || thousandths > 1.0e9)
        return fail("a frame rate of " + std::to_string(fps) + " frames per second cannot be written");
    const double milliseconds = 1000.0 / fps;
    if (std::abs(milliseconds - std::round(milliseconds)) < 1e-9 * milliseconds && milliseconds <= 4.0e9) {
        const auto per_frame = static_cast<std::uint32_t>(std::round(milliseconds));
        const std::uint32_t divisor = std::gcd(per_frame, 1000u);
        rate = 1000u / divisor;
        scale = per_frame / divisor;
    } else {
        const auto scaled = static_cast<std::uint32_t>(thousandths);
        const std::uint32_t divisor = std::gcd(scaled, 1000u);
        rate = scaled / divisor;
        scale = 1000u / divisor;
    }
    options = given;
    options.riff_limit = std::min<std::uint64_t>(std::max<std::uint64_t>(options.riff_limit, 4096),
                                                 std::uint64_t(1) << 31);
    index_capacity = static_cast<std::uint32_t>(std::clamp(options.index_chunks, 256, 1 << 20)) + kPartEndChunks;
    frame_size = size;

    errno = 0;
    // "x": the file is created here and never replaces an existing one.
    file = std::fopen(path.c_str(), "wbx");
    if (!file)
        return failedIo("could not create the file");
    // Unbuffered, so that a failed write leaves no bytes behind to be written later.
    std::setvbuf(file, nullptr, _IONBF, 0);
    path_ = path;
    failed = false;
    last_error.clear();
    end = 0;
    chunks.clear();
    part_count = 0;
    part_index.clear();
    part_indexed = 0;
    first_part_frames = 0;
    frames_total = 0;
    frames_indexed = 0;
    largest_chunk = 0;
    if (!writeHeader() || !beginPart(true)) {
        std::fclose(file);
        file = nullptr;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        return false;
    }
    return true;
}

bool MjpegAviWriter::writeHeader()
{
    const auto width = static_cast<std::uint32_t>(frame_size.width);
    const auto height = static_cast<std::uint32_t>(frame_size.height);
    Bytes h;
    h.fourcc("RIFF");
    riff_size_field = h.size();
    h.u32(0);
    h.fourcc("AVI ");

    const std::uint32_t super_index_size = kSuperIndexHeader + kSuperIndexEntry * index_capacity;
    const std::uint32_t strl_size = 4 + (8 + 56) + (8 + 40) + (8 + super_index_size);
    const std::uint32_t hdrl_size = 4 + (8 + 56) + (8 + strl_size) + (8 + kOdmlListSize);
    h.fourcc("LIST");
    h.u32(hdrl_size);
    h.fourcc("hdrl");

    h.fourcc("avih");
    h.u32(56);
    h.u32(static_cast<std::uint32_t>(std::llround(1.0e6 * scale / rate)));
    h.u32(0); // maximum bytes per second
    h.u32(0); // padding granularity
    avih_flags = h.size();
    h.u32(kAvifHasIndex);
    avih_total_frames = h.size();
    h.u32(0);
    h.u32(0); // initial frames
    h.u32(1); // streams
    avih_buffer_size = h.size();
    h.u32(0);
    h.u32(width);
    h.u32(height);
    h.zeros(16);

    h.fourcc("LIST");
    h.u32(strl_size);
    h.fourcc("strl");
    h.fourcc("strh");
    h.u32(56);
    h.fourcc("vids");
    h.fourcc("MJPG");
    h.u32(0); // flags
    h.u16(0); // priority
    h.u16(0); // language
    h.u32(0); // initial frames
    h.u32(scale);
    h.u32(rate);
    h.u32(0); // start
    strh_length = h.size();
    h.u32(0);
    strh_buffer_size = h.size();
    h.u32(0);
    h.u32(0xFFFFFFFFu); // quality: the default
    h.u32(0);           // sample size: frames vary
    h.u16(0);
    h.u16(0);
    h.u16(static_cast<std::uint16_t>(width));
    h.u16(static_cast<std::uint16_t>(height));

    h.fourcc("strf");
    h.u32(40);
    h.u32(40);
    h.u32(width);
    h.u32(height);
    h.u16(1);  // planes
    h.u16(24); // bits per pixel
    h.fourcc("MJPG");
    h.u32(width * height * 3);
    h.zeros(16);

    super_index = h.size();
    h.fourcc("indx");
    h.u32(super_index_size);
    h.u16(4); // longs per entry
    h.u8(0);
    h.u8(kIndexOfIndexes);
    h.u32(0); // entries in use
    h.fourcc("00dc");
    h.zeros(12);
    h.zeros(kSuperIndexEntry * index_capacity);

    h.fourcc("LIST");
    h.u32(kOdmlListSize);
    h.fourcc("odml");
    h.fourcc("dmlh");
    h.u32(kDmlhSize);
    dmlh_total_frames = h.size();
    h.u32(0);
    h.zeros(kDmlhSize - 4);
    return append(h.data);
}

bool MjpegAviWriter::beginPart(bool first)
{
    Bytes h;
    if (!first) {
        h.fourcc("RIFF");
        riff_size_field = end + h.size();
        h.u32(0);
        h.fourcc("AVIX");
    }
    h.fourcc("LIST");
    movi_size_field = end + h.size();
    h.u32(0);
    movi_type = end + h.size();
    h.fourcc("movi");
    part_index.clear();
    part_indexed = 0;
    ++part_count;
    return append(h.data);
}

bool MjpegAviWriter::write(const cv::Mat& frame)
{
    if (!file)
        return fail("the video file is not open");
    if (failed)
        return false;
    if (frame.empty())
        return fail("the frame is empty");
    if (frame.size() != frame_size)
        return fail("the frame is " + std::to_string(frame.cols) + " x " + std::to_string(frame.rows)
                    + " pixels, the video " + std::to_string(frame_size.width) + " x "
                    + std::to_string(frame_size.height));
    if (frame.depth() != CV_8U || frame.channels() != 3)
        return fail("the frame is not an 8-bit colour picture");

    std::vector<std::uint8_t> jpeg;
    try {
        jpeg = encodeJpeg(frame, options.jpeg_quality);
    } catch (const std::exception& error) {
        return fail(std::string("the frame could not be encoded: ") + error.what());
    }
    if (jpeg.size() > 0x7FFFFFF0u)
        return fail("the frame is too large to be written");
    const auto size = static_cast<std::uint32_t>(jpeg.size());
    const std::uint64_t chunk = 8 + size + (size & 1u);

    // A new part when this frame and the part's indexes would pass the limit.
    const std::uint64_t part_start = riff_size_field - 4;
    const std::uint64_t entries = part_index.size() + 1;
    const std::uint64_t indexes = kStandardIndexHeader + kStandardIndexEntry * (entries - part_indexed)
        + (part_count == 1 ? 8 + kPlainIndexEntry * entries : 0);
    if (!part_index.empty() && end + chunk + indexes - part_start > options.riff_limit) {
        if (chunks.size() + 2 >= index_capacity) {
            failed = true;
            return fail("the video file has reached its largest size");
        }
        if (!endPart() || !beginPart(false)) {
            failed = true;
            return false;
        }
        frames_indexed = frames_total;
        if (!patchCounts()) {
            failed = true;
            return false;
        }
    }

    Bytes h;
    h.fourcc("00dc");
    h.u32(size);
    h.data.insert(h.data.end(), jpeg.begin(), jpeg.end());
    if (size & 1u)
        h.u8(0);
    const std::uint64_t position = end;
    if (!append(h.data)) {
        failed = true;
        return false;
    }
    part_index.push_back({position + 8, size});
    if (part_count == 1)
        ++first_part_frames;
    ++frames_total;
    largest_chunk = std::max(largest_chunk, size);
    return true;
}

bool MjpegAviWriter::indexPending()
{
    if (part_indexed >= part_index.size())
        return true;
    if (chunks.size() >= index_capacity)
        return fail("the index of the video is full");
    Bytes ix;
    const std::size_t count = part_index.size() - part_indexed;
    ix.fourcc("ix00");
    ix.u32(static_cast<std::uint32_t>(24 + kStandardIndexEntry * count));
    ix.u16(2); // longs per entry
    ix.u8(0);
    ix.u8(kIndexOfChunks);
    ix.u32(static_cast<std::uint32_t>(count));
    ix.fourcc("00dc");
    ix.u64(movi_type); // offsets count from the movi list's type code
    ix.u32(0);
    for (std::size_t i = part_indexed; i < part_index.size(); ++i) {
        ix.u32(static_cast<std::uint32_t>(part_index[i].data_position - movi_type));
        ix.u32(part_index[i].size); // top bit clear: every frame is a key frame
    }
    const std::uint64_t position = end;
    if (!append(ix.data))
        return false;
    const IndexChunk listed{position, static_cast<std::uint32_t>(ix.size()), static_cast<std::uint32_t>(count)};
    // The entry first, then the count that makes readers take it.
    Bytes entry;
    entry.u64(listed.position);
    entry.u32(listed.size);
    entry.u32(listed.frames);
    Bytes in_use;
    in_use.u32(static_cast<std::uint32_t>(chunks.size() + 1));
    if (!writeAt(super_index + 8 + kSuperIndexHeader + kSuperIndexEntry * chunks.size(), entry.data.data(),
                 entry.data.size())
        || !writeAt(super_index + 12, in_use.data.data(), in_use.data.size()))
        return false;
    chunks.push_back(listed);
    part_indexed = part_index.size();
    return true;
}

bool MjpegAviWriter::patchPartSizes()
{
    return patch32(movi_size_field, static_cast<std::uint32_t>(end - movi_size_field - 4))
        && patch32(riff_size_field, static_cast<std::uint32_t>(end - riff_size_field - 4));
}

bool MjpegAviWriter::endPart()
{
    bool indexed = indexPending();
    if (!patch32(movi_size_field, static_cast<std::uint32_t>(end - movi_size_field - 4)))
        indexed = false;

    if (part_count == 1 && !part_index.empty()) {
        Bytes idx1;
        idx1.fourcc("idx1");
        idx1.u32(static_cast<std::uint32_t>(kPlainIndexEntry * part_index.size()));
        for (const IndexEntry& entry : part_index) {
            idx1.fourcc("00dc");
            idx1.u32(kAviifKeyframe);
            // Offsets of the chunk headers from the movi list's type code.
            idx1.u32(static_cast<std::uint32_t>(entry.data_position - 8 - movi_type));
            idx1.u32(entry.size);
        }
        if (!append(idx1.data)) {
            indexed = false;
            // Without the plain index the file says so, and readers scan the frames.
            patch32(avih_flags, 0);
        }
    }
    if (!patch32(riff_size_field, static_cast<std::uint32_t>(end - riff_size_field - 4)))
        indexed = false;
    return indexed;
}

bool MjpegAviWriter::patchCounts()
{
    // The counts of what a reader finds: the frames indexed so far.
    const std::uint32_t first_part = part_count == 1 ? static_cast<std::uint32_t>(frames_indexed) : first_part_frames;
    return patch32(avih_total_frames, first_part) && patch32(avih_buffer_size, largest_chunk)
        && patch32(strh_length, static_cast<std::uint32_t>(frames_indexed)) && patch32(strh_buffer_size, largest_chunk)
        && patch32(dmlh_total_frames, static_cast<std::uint32_t>(frames_indexed));
}

bool MjpegAviWriter::checkpoint()
{
    if (!file)
        return fail("the video file is not open");
    if (failed)
        return false;
    if (frames_indexed == frames_total)
        return true;
    // The last chunks are kept for the ends of parts: once the others are used up the
    // frames wait for the part's end to be indexed.
    if (chunks.size() + kPartEndChunks < index_capacity) {
        if (!indexPending())
            return false;
        frames_indexed = frames_total;
    }
    return patchPartSizes() && patchCounts();
}

bool MjpegAviWriter::close()
{
    if (!file)
        return true;
    const std::string earlier = failed ? last_error : std::string();
    bool ok = endPart();
    if (!ok && last_error.empty())
        last_error = "the index of the video could not be written";
    // Readers that find no index scan the frames: the counts are every frame's.
    frames_indexed = frames_total;
    ok = patchCounts() && ok;
    errno = 0;
    if (std::fclose(file) != 0 && ok)
        ok = failedIo("could not close the file");
    file = nullptr;
    // The failure that stopped the writing stays the one reported.
    if (!earlier.empty())
        last_error = earlier;
    return ok && earlier.empty();
}

bool MjpegAviWriter::writeAt(std::uint64_t position, const void* data, std::size_t size)
{
    errno = 0;
    if (seekTo(file, position) != 0)
        return failedIo("could not complete the file");
    const bool written = std::fwrite(data, 1, size, file) == size;
    const int error = errno;
    seekTo(file, end);
    if (!written) {
        errno = error;
        std::clearerr(file);
        return failedIo("could not complete the file");
    }
    return true;
}

bool MjpegAviWriter::patch32(std::uint64_t position, std::uint32_t value)
{
    Bytes bytes;
    bytes.u32(value);
    return writeAt(position, bytes.data.data(), bytes.data.size());
}

bool MjpegAviWriter::append(const std::vector<std::uint8_t>& bytes)
{
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
        end += bytes.size();
        return true;
    }
    const int error = errno;
    std::clearerr(file);
    // What part of the bytes reached the file is cut off again.
    truncateTo(end);
    errno = error;
    return failedIo("could not write to the file");
}

bool MjpegAviWriter::truncateTo(std::uint64_t size)
{
    std::error_code error;
    std::filesystem::resize_file(path_, size, error);
    seekTo(file, size);
    return !error;
}

} // namespace nembra
