// SPDX-License-Identifier: GPL-3.0-or-later
#include "MjpegAviWriter.h"

#include <opencv2/imgcodecs.hpp>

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
//         JUNK -> indx              OpenDML super index, filled in only when the file
//                                   has more than one RIFF part
//       JUNK -> LIST 'odml' (dmlh)  total frame count, likewise
//     LIST 'movi'  00dc chunks (one JPEG each), then ix00 (standard index)
//     idx1                          plain AVI index of the first part
//   RIFF 'AVIX'                     further parts, each with LIST 'movi' and its ix00
// A file of one part is therefore a plain AVI file that every reader knows.

namespace nembra {

namespace {

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyframe = 0x10;
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
constexpr int kSuperIndexEntries = 256;
constexpr std::uint32_t kSuperIndexSize = 24 + 16 * kSuperIndexEntries;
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
    // The rate is kept as thousandths of frames per second.
    const double thousandths = std::isfinite(fps) ? std::round(fps * 1000.0) : 0.0;
    if (thousandths < 1.0 || thousandths > 1.0e9)
        return fail("a frame rate of " + std::to_string(fps) + " frames per second cannot be written");
    const auto scaled = static_cast<std::uint32_t>(thousandths);
    const std::uint32_t divisor = std::gcd(scaled, 1000u);
    rate = scaled / divisor;
    scale = 1000u / divisor;
    options = given;
    options.riff_limit = std::min<std::uint64_t>(std::max<std::uint64_t>(options.riff_limit, 4096),
                                                 std::uint64_t(1) << 31);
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
    parts.clear();
    part_index.clear();
    first_part_frames = 0;
    frames_total = 0;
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

    const std::uint32_t strl_size = 4 + (8 + 56) + (8 + 40) + (8 + kSuperIndexSize);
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
    h.fourcc("JUNK");
    h.u32(kSuperIndexSize);
    h.zeros(kSuperIndexSize);

    dmlh_total_frames = h.size(); // the reserved odml list; see patchCounts()
    h.fourcc("JUNK");
    h.u32(kOdmlListSize);
    h.zeros(kOdmlListSize);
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
        if (!cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, options.jpeg_quality}) || jpeg.empty())
            return fail("the frame could not be encoded");
    } catch (const cv::Exception& error) {
        return fail(std::string("the frame could not be encoded: ") + error.what());
    }
    if (jpeg.size() > 0x7FFFFFF0u)
        return fail("the frame is too large to be written");
    const auto size = static_cast<std::uint32_t>(jpeg.size());
    const std::uint64_t chunk = 8 + size + (size & 1u);

    // A new part when this frame and the part's indexes would pass the limit.
    const std::uint64_t part_start = riff_size_field - 4;
    const std::uint64_t entries = part_index.size() + 1;
    const std::uint64_t indexes = kStandardIndexHeader + kStandardIndexEntry * entries
        + (parts.empty() ? 8 + kPlainIndexEntry * entries : 0);
    if (!part_index.empty() && end + chunk + indexes - part_start > options.riff_limit) {
        if (parts.size() + 1 >= static_cast<std::size_t>(kSuperIndexEntries)) {
            failed = true;
            return fail("the video file has reached its largest size");
        }
        if (!endPart() || !beginPart(false)) {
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
    if (parts.empty())
        ++first_part_frames;
    ++frames_total;
    largest_chunk = std::max(largest_chunk, size);
    return true;
}

bool MjpegAviWriter::endPart()
{
    bool indexed = true;
    if (!part_index.empty()) {
        Bytes ix;
        ix.fourcc("ix00");
        ix.u32(static_cast<std::uint32_t>(24 + kStandardIndexEntry * part_index.size()));
        ix.u16(2); // longs per entry
        ix.u8(0);
        ix.u8(kIndexOfChunks);
        ix.u32(static_cast<std::uint32_t>(part_index.size()));
        ix.fourcc("00dc");
        ix.u64(movi_type); // offsets count from the movi list's type code
        ix.u32(0);
        for (const IndexEntry& entry : part_index) {
            ix.u32(static_cast<std::uint32_t>(entry.data_position - movi_type));
            ix.u32(entry.size); // top bit clear: every frame is a key frame
        }
        const std::uint64_t position = end;
        if (append(ix.data))
            parts.push_back({position, static_cast<std::uint32_t>(ix.size()),
                             static_cast<std::uint32_t>(part_index.size())});
        else
            indexed = false;
    }
    if (!patch32(movi_size_field, static_cast<std::uint32_t>(end - movi_size_field - 4)))
        indexed = false;

    const bool first = riff_size_field == 4;
    if (first && !part_index.empty()) {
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
    bool ok = patch32(avih_total_frames, first_part_frames) && patch32(avih_buffer_size, largest_chunk)
        && patch32(strh_length, static_cast<std::uint32_t>(frames_total)) && patch32(strh_buffer_size, largest_chunk);
    if (parts.size() > 1) {
        Bytes indx;
        indx.fourcc("indx");
        indx.u32(kSuperIndexSize);
        indx.u16(4); // longs per entry
        indx.u8(0);
        indx.u8(kIndexOfIndexes);
        indx.u32(static_cast<std::uint32_t>(parts.size()));
        indx.fourcc("00dc");
        indx.zeros(12);
        for (const RiffPart& part : parts) {
            indx.u64(part.index_position);
            indx.u32(part.index_size);
            indx.u32(part.frames);
        }
        Bytes odml;
        odml.fourcc("LIST");
        odml.u32(kOdmlListSize);
        odml.fourcc("odml");
        odml.fourcc("dmlh");
        odml.u32(kDmlhSize);
        odml.u32(static_cast<std::uint32_t>(frames_total));
        ok = writeAt(super_index, indx.data.data(), indx.data.size())
            && writeAt(dmlh_total_frames, odml.data.data(), odml.data.size()) && ok;
    }
    return ok;
}

bool MjpegAviWriter::close()
{
    if (!file)
        return true;
    const std::string earlier = failed ? last_error : std::string();
    bool ok = endPart();
    if (!ok && last_error.empty())
        last_error = "the index of the video could not be written";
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
