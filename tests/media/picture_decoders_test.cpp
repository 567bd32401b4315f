// SPDX-License-Identifier: GPL-3.0-or-later
// The picture readers of the media layer (libpng, libjpeg-turbo, libtiff, the bitmap reader)
// against OpenCV's own readers, the independent reference: every fixture, and every real
// picture, must decode to the same pixels, and to the same grey picture for the analysis.
#include "GreyConversion.h"
#include "ImageFile.h"
#include "InputError.h"
#include "JpegFile.h"
#include "PngFile.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace nembra;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A picture of every level in every channel, different in each: the readers' channel order,
// rows and columns all show in it.
cv::Mat pattern(int rows, int cols, int type, std::uint64_t seed = 7)
{
    cv::Mat picture(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(picture, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
    // Smooth parts too, which the JPEG encoder keeps closer.
    for (int y = 0; y < rows / 2; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < picture.channels(); ++c) {
                const int level = (x * 7 + y * 3 + c * 50) % 256;
                if (picture.depth() == CV_8U)
                    picture.ptr<uchar>(y)[x * picture.channels() + c] = static_cast<uchar>(level);
                else
                    picture.ptr<std::uint16_t>(y)[x * picture.channels() + c] = static_cast<std::uint16_t>(level * 257);
            }
    return picture;
}

Bytes encoded(const std::string& extension, const cv::Mat& picture, const std::vector<int>& params = {})
{
    Bytes bytes;
    if (!cv::imencode(extension, picture, bytes, params))
        ADD_FAILURE() << "OpenCV could not write the " << extension << " fixture";
    return bytes;
}

// ---- PNG files OpenCV does not write: palettes, fewer than 8 bits, grey with alpha,
// interlacing, written with libpng.

struct PngLayout {
    int colourType = PNG_COLOR_TYPE_PALETTE;
    int bitDepth = 8;
    bool interlaced = false;
    int transparent = 0; // palette entries with a transparency, or 1 for a grey tRNS
    int filters = 0;     // the row filters libpng may choose from (PNG_FILTER_...); 0: its default
};

void pngAppend(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

Bytes pngWithLibpng(const PngLayout& layout, int width, int height)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, pngAppend, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bitDepth,
                 layout.colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    png_byte alpha[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>((i * 37) % 256)};
        alpha[i] = static_cast<png_byte>(i);
    }
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 1 << layout.bitDepth);
        if (layout.transparent > 0)
            png_set_tRNS(png, info, alpha, layout.transparent, nullptr);
    } else if (layout.transparent > 0) {
        png_color_16 grey{};
        grey.gray = 1;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (layout.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * layout.bitDepth + 7) / 8;
    cv::Mat rows = pattern(height, static_cast<int>(rowBytes), CV_8UC1, 11);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y)
        pointers.push_back(rows.ptr(y));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::uint32_t bigEndian(const Bytes& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8)
           | bytes[at + 3];
}

void putBigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// TIFF-structured EXIF data (little-endian) whose first directory holds the orientation.
Bytes exifData(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation),
            0, 0, 0, 0, 0, 0, 0};
}

// A PNG with an eXIf chunk right after its header chunk.
Bytes pngWithOrientation(const Bytes& png, int orientation)
{
    const Bytes exif = exifData(orientation);
    Bytes chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(exif.size()));
    const Bytes name = {'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), name.begin(), name.end());
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    putBigEndian(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    const std::size_t afterHeader = 8 + 12 + bigEndian(png, 8);
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(afterHeader));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(afterHeader), png.end());
    return out;
}

// A JPEG with an EXIF APP1 segment right after its start marker.
Bytes jpegWithOrientation(const Bytes& jpeg, int orientation)
{
    Bytes segment = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = exifData(orientation);
    segment.insert(segment.end(), exif.begin(), exif.end());
    segment[2] = static_cast<unsigned char>((segment.size() - 2) >> 8);
    segment[3] = static_cast<unsigned char>(segment.size() - 2);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// ---- JPEG files OpenCV does not write: other chroma sampling and CMYK, with libjpeg.

struct JpegLayout {
    int horizontal = 1; // luma sampling factors: 1 x 1 is 4:4:4, 2 x 1 is 4:2:2
    int vertical = 1;
    bool cmyk = false;
};

Bytes jpegWithLibjpeg(const JpegLayout& layout, const cv::Mat& picture)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = static_cast<JDIMENSION>(picture.cols);
    info.image_height = static_cast<JDIMENSION>(picture.rows);
    info.input_components = picture.channels();
    info.in_color_space = layout.cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (!layout.cmyk) {
        info.comp_info[0].h_samp_factor = layout.horizontal;
        info.comp_info[0].v_samp_factor = layout.vertical;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ptr<uchar>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// ---- Bitmaps of every layout the reader takes, written here byte by byte.

struct BmpLayout {
    int bits = 24;
    std::uint32_t compression = 0;
    bool topDown = false;
    bool coreHeader = false;
    bool greyPalette = false;
    std::uint32_t paletteEntries = 0; // 0: 1 << bits
    std::vector<std::uint32_t> masks;  // red, green, blue for 16-bit bit fields
    Bytes data;                        // run-length data instead of rows
};

void putLittle(Bytes& out, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes bmp(const BmpLayout& layout, int width, int height)
{
    const int headerSize = layout.coreHeader ? 12 : 40;
    Bytes palette;
    if (layout.bits <= 8) {
        const std::uint32_t entries = layout.paletteEntries ? layout.paletteEntries : 1u << layout.bits;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const auto level = static_cast<unsigned char>(i * 255 / std::max(1u, entries - 1));
            palette.push_back(level);
            palette.push_back(layout.greyPalette ? level : static_cast<unsigned char>(255 - level));
            palette.push_back(layout.greyPalette ? level : static_cast<unsigned char>((i * 91) % 256));
            if (!layout.coreHeader)
                palette.push_back(0);
        }
    }
    for (const std::uint32_t mask : layout.masks)
        putLittle(palette, mask, 4);
    Bytes pixels = layout.data;
    if (pixels.empty()) {
        const std::size_t pitch = ((static_cast<std::size_t>(width) * layout.bits + 7) / 8 + 3) & ~std::size_t{3};
        const cv::Mat rows = pattern(height, static_cast<int>(pitch), CV_8UC1, 5);
        for (int y = 0; y < height; ++y)
            pixels.insert(pixels.end(), rows.ptr(y), rows.ptr(y) + pitch);
    }
    Bytes out = {'B', 'M'};
    const std::uint32_t offset = 14 + headerSize + static_cast<std::uint32_t>(palette.size());
    putLittle(out, offset + static_cast<std::uint32_t>(pixels.size()), 4);
    putLittle(out, 0, 4);
    putLittle(out, offset, 4);
    putLittle(out, static_cast<std::uint32_t>(headerSize), 4);
    if (layout.coreHeader) {
        putLittle(out, static_cast<std::uint32_t>(width), 2);
        putLittle(out, static_cast<std::uint32_t>(height), 2);
        putLittle(out, 1, 2);
        putLittle(out, static_cast<std::uint32_t>(layout.bits), 2);
    } else {
        putLittle(out, static_cast<std::uint32_t>(width), 4);
        putLittle(out, static_cast<std::uint32_t>(layout.topDown ? -height : height), 4);
        putLittle(out, 1, 2);
        putLittle(out, static_cast<std::uint32_t>(layout.bits), 2);
        putLittle(out, layout.compression, 4);
        putLittle(out, static_cast<std::uint32_t>(pixels.size()), 4);
        putLittle(out, 2835, 4);
        putLittle(out, 2835, 4);
        putLittle(out, layout.paletteEntries, 4);
        putLittle(out, 0, 4);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Run-length data of 8 x 4 pixels (8-bit) or 9 x 4 (4-bit): runs, literal stretches, an end of
// row after a full row, a move, and the end of the picture.
Bytes rle8()
{
    return {3, 10, 0, 3, 20, 30, 40, 0, 2, 50, 0, 0, // row 0: a run, a literal stretch, a run, end of row
            8, 60,                                   // row 1: a run that fills the row
            0, 0,                                    // an end of row just after a full row
            0, 2, 3, 1,                              // a move 3 right and 1 down (into row 3)
            1, 70, 0, 1};                            // a run, the end of the picture
}

Bytes rle4()
{
    return {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, // row 0: a run of two alternating, a literal stretch, end of row
            9, 0x78, 0, 0,                   // row 1
            0, 2, 2, 0, 3, 0x9a, 0, 0,       // row 2: a move 2 right, a run, end of row
            9, 0xbc, 0, 1};                  // row 3, the end of the picture
}

struct DecoderCase {
    std::string name;
    std::function<Bytes()> bytes;
};

std::ostream& operator<<(std::ostream& out, const DecoderCase& c)
{
    return out << c.name;
}

std::vector<DecoderCase> fixtureCases()
{
    std::vector<DecoderCase> cases;
    const auto add = [&](std::string name, std::function<Bytes()> bytes) { cases.push_back({std::move(name), std::move(bytes)}); };
    // PNG: OpenCV's writer for 8 and 16 bits, grey, colour and alpha; libpng for the rest.
    for (const int depth : {CV_8U, CV_16U})
        for (const int channels : {1, 3, 4}) {
            const std::string bits = depth == CV_8U ? "8" : "16";
            add("Png" + bits + "BitChannels" + std::to_string(channels),
                [=] { return encoded(".png", pattern(37, 53, CV_MAKETYPE(depth, channels))); });
        }
    add("PngPalette8", [] { return pngWithLibpng({PNG_COLOR_TYPE_PALETTE, 8}, 41, 29); });
    add("PngPalette4", [] { return pngWithLibpng({PNG_COLOR_TYPE_PALETTE, 4}, 41, 29); });
    add("PngPalette1", [] { return pngWithLibpng({PNG_COLOR_TYPE_PALETTE, 1}, 41, 29); });
    add("PngPaletteTransparency", [] { return pngWithLibpng({PNG_COLOR_TYPE_PALETTE, 8, false, 40}, 41, 29); });
    for (const int bits : {1, 2, 4})
        add("PngGrey" + std::to_string(bits) + "Bit", [=] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY, bits}, 41, 29); });
    add("PngGreyTransparency", [] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY, 8, false, 1}, 41, 29); });
    add("PngGreyAlpha8", [] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY_ALPHA, 8}, 41, 29); });
    add("PngGreyAlpha16", [] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY_ALPHA, 16}, 41, 29); });
    add("PngInterlacedColour", [] { return pngWithLibpng({PNG_COLOR_TYPE_RGB, 8, true}, 41, 29); });
    add("PngInterlacedGrey16", [] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY, 16, true}, 41, 29); });
    for (int orientation = 1; orientation <= 8; ++orientation)
        add("PngOrientation" + std::to_string(orientation),
            [=] { return pngWithOrientation(encoded(".png", pattern(23, 31, CV_8UC3)), orientation); });
    // JPEG: OpenCV's writer (4:2:0, grey, progressive, restart markers, odd sizes), libjpeg for
    // the other samplings and CMYK.
    add("JpegColour", [] { return encoded(".jpg", pattern(64, 96, CV_8UC3)); });
    add("JpegColourOddSize", [] { return encoded(".jpg", pattern(37, 53, CV_8UC3), {cv::IMWRITE_JPEG_QUALITY, 60}); });
    add("JpegGrey", [] { return encoded(".jpg", pattern(37, 53, CV_8UC1)); });
    add("JpegProgressive", [] { return encoded(".jpg", pattern(37, 53, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); });
    add("JpegRestartMarkers", [] { return encoded(".jpg", pattern(37, 53, CV_8UC3), {cv::IMWRITE_JPEG_RST_INTERVAL, 2}); });
    add("Jpeg444", [] { return jpegWithLibjpeg({1, 1}, pattern(37, 53, CV_8UC3)); });
    add("Jpeg422", [] { return jpegWithLibjpeg({2, 1}, pattern(37, 53, CV_8UC3)); });
    add("JpegCmyk", [] { return jpegWithLibjpeg({1, 1, true}, pattern(37, 53, CV_8UC4)); });
    for (int orientation = 1; orientation <= 8; ++orientation)
        add("JpegOrientation" + std::to_string(orientation),
            [=] { return jpegWithOrientation(encoded(".jpg", pattern(23, 31, CV_8UC3)), orientation); });
    // BMP: OpenCV's writer (24-bit, grey palette) and every other layout by hand.
    add("BmpOpenCvColour", [] { return encoded(".bmp", pattern(37, 53, CV_8UC3)); });
    add("BmpOpenCvGrey", [] { return encoded(".bmp", pattern(37, 53, CV_8UC1)); });
    add("Bmp1Bit", [] { return bmp({1}, 37, 13); });
    add("Bmp4Bit", [] { return bmp({4}, 37, 13); });
    add("Bmp8BitColourPalette", [] { return bmp({8}, 37, 13); });
    add("Bmp8BitGreyPalette", [] { return bmp({8, 0, false, false, true}, 37, 13); });
    add("Bmp8BitShortPalette", [] { return bmp({8, 0, false, false, false, 16}, 37, 13); });
    add("Bmp8BitCoreHeader", [] { return bmp({8, 0, false, true}, 37, 13); });
    add("Bmp16Bit555", [] { return bmp({16}, 37, 13); });
    add("Bmp16Bit565", [] { return bmp({16, 3, false, false, false, 0, {0xf800, 0x7e0, 0x1f}}, 37, 13); });
    add("Bmp24BitTopDown", [] { return bmp({24, 0, true}, 37, 13); });
    add("Bmp32Bit", [] { return bmp({32}, 37, 13); });
    add("BmpRle8", [] { return bmp({8, 1, false, false, false, 0, {}, rle8()}, 8, 4); });
    add("BmpRle8GreyPalette", [] { return bmp({8, 1, false, false, true, 0, {}, rle8()}, 8, 4); });
    add("BmpRle4", [] { return bmp({4, 2, false, false, false, 0, {}, rle4()}, 9, 4); });
    // TIFF: OpenCV's writer, read through libtiff.
    for (const int type : {CV_8UC1, CV_8UC3, CV_16UC1, CV_16UC3})
        add("Tiff" + std::to_string(type), [=] { return encoded(".tiff", pattern(37, 53, type)); });
    return cases;
}

// Every picture in the real-picture folder that the reader takes.
std::vector<DecoderCase> realCases()
{
    std::vector<DecoderCase> cases;
    const fs::path folder = NEMBRA_REAL_DATA_DIR;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".png" && extension != ".jpg" && extension != ".bmp" && extension != ".tif")
            continue;
        std::string name = entry.path().filename().string();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        const fs::path path = entry.path();
        cases.push_back({name, [path] {
                             std::ifstream in(path, std::ios::binary);
                             return Bytes((std::istreambuf_iterator<char>(in)), {});
                         }});
    }
    std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (cases.empty())
        cases.push_back({"NoRealPictures", {}});
    return cases;
}

class PictureDecoders : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(PictureDecoders, GiveOpenCvsPixelsAndGrey)
{
    if (!GetParam().bytes)
        GTEST_SKIP() << "no real pictures in " << NEMBRA_REAL_DATA_DIR;
    const Bytes bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.empty());
    const cv::Mat reference = cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
    ASSERT_FALSE(reference.empty()) << "OpenCV cannot read the fixture";
    const cv::Mat decoded = decodePicture(bytes);
    ASSERT_EQ(decoded.depth(), reference.depth());
    ASSERT_EQ(decoded.size(), reference.size());
    // A grey result stands for three equal channels.
    cv::Mat colour = decoded;
    if (decoded.channels() == 1) {
        cv::cvtColor(decoded, colour, cv::COLOR_GRAY2BGR);
        std::vector<cv::Mat> planes;
        cv::split(reference, planes);
        EXPECT_EQ(cv::norm(planes[0], planes[1], cv::NORM_INF), 0) << "a colour picture was read as grey";
        EXPECT_EQ(cv::norm(planes[1], planes[2], cv::NORM_INF), 0) << "a colour picture was read as grey";
    }
    ASSERT_EQ(colour.type(), reference.type());
    EXPECT_EQ(cv::norm(colour, reference, cv::NORM_INF), 0) << "pixels differ from OpenCV's";
    EXPECT_EQ(cv::norm(toGrey(decoded), toGrey(reference), cv::NORM_INF), 0) << "grey pictures differ";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PictureDecoders, ::testing::ValuesIn(fixtureCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(RealPictures, PictureDecoders, ::testing::ValuesIn(realCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Parts (MediaInput::part): a picture decoded for a part gives the whole picture's
// pixels in the part, for parts at its edges, in its middle, of one row and of one column.
// The pictures are large enough that a PNG's inflation stops well above its end (stored
// blocks included) and a JPEG's decoding skips rows and columns on every side.

struct PartCase {
    std::string name;
    std::function<cv::Rect(cv::Size)> of;
};

std::ostream& operator<<(std::ostream& out, const PartCase& c)
{
    return out << c.name;
}

const PartCase kParts[] = {
    {"TopLeft", [](cv::Size s) { return cv::Rect(0, 0, s.width / 3, s.height / 3); }},
    {"BottomRight", [](cv::Size s) { return cv::Rect(s.width / 2, s.height / 2, s.width - s.width / 2, s.height - s.height / 2); }},
    {"Middle", [](cv::Size s) { return cv::Rect(s.width / 3 + 1, s.height / 3 + 1, s.width / 4, s.height / 4); }},
    {"OneRow", [](cv::Size s) { return cv::Rect(0, s.height / 2 + 1, s.width, 1); }},
    {"OneColumnLow", [](cv::Size s) { return cv::Rect(s.width * 2 / 3, s.height * 3 / 4, 1, s.height - s.height * 3 / 4); }},
    {"Whole", [](cv::Size s) { return cv::Rect(0, 0, s.width, s.height); }},
};

std::vector<DecoderCase> partCases()
{
    std::vector<DecoderCase> cases;
    const auto add = [&](std::string name, std::function<Bytes()> bytes) { cases.push_back({std::move(name), std::move(bytes)}); };
    constexpr int rows = 480, cols = 640;
    for (const int depth : {CV_8U, CV_16U})
        for (const int channels : {1, 3, 4})
            add(std::string("Png") + (depth == CV_8U ? "8" : "16") + "BitChannels" + std::to_string(channels),
                [=] { return encoded(".png", pattern(rows, cols, CV_MAKETYPE(depth, channels))); });
    add("PngStored", [] { return encoded(".png", pattern(rows, cols, CV_8UC3), {cv::IMWRITE_PNG_COMPRESSION, 0}); });
    add("PngFilterUp", [] { return pngWithLibpng({PNG_COLOR_TYPE_RGB, 8, false, 0, PNG_FILTER_UP}, cols, rows); });
    add("PngFilterAverage", [] { return pngWithLibpng({PNG_COLOR_TYPE_GRAY, 8, false, 0, PNG_FILTER_AVG}, cols, rows); });
    add("PngFilterPaeth", [] { return pngWithLibpng({PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, PNG_FILTER_PAETH}, cols, rows); });
    add("PngFilterSubAndPaeth",
        [] { return pngWithLibpng({PNG_COLOR_TYPE_RGB, 8, false, 0, PNG_FILTER_SUB | PNG_FILTER_PAETH}, cols, rows); });
    add("PngPalette", [] { return pngWithLibpng({PNG_COLOR_TYPE_PALETTE, 8}, cols, rows); });
    add("PngInterlaced", [] { return pngWithLibpng({PNG_COLOR_TYPE_RGB, 8, true}, cols, rows); });
    add("JpegColour", [] { return encoded(".jpg", pattern(157, 203, CV_8UC3)); });
    add("JpegGrey", [] { return encoded(".jpg", pattern(157, 203, CV_8UC1)); });
    add("JpegProgressive", [] { return encoded(".jpg", pattern(157, 203, CV_8UC3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); });
    add("JpegRestartMarkers", [] { return encoded(".jpg", pattern(157, 203, CV_8UC3), {cv::IMWRITE_JPEG_RST_INTERVAL, 3}); });
    add("Jpeg444", [] { return jpegWithLibjpeg({1, 1}, pattern(157, 203, CV_8UC3)); });
    add("Jpeg422", [] { return jpegWithLibjpeg({2, 1}, pattern(157, 203, CV_8UC3)); });
    add("Jpeg440", [] { return jpegWithLibjpeg({1, 2}, pattern(157, 203, CV_8UC3)); });
    add("JpegCmyk", [] { return jpegWithLibjpeg({1, 1, true}, pattern(157, 203, CV_8UC4)); });
    add("JpegOrientation6", [] { return jpegWithOrientation(encoded(".jpg", pattern(157, 203, CV_8UC3)), 6); });
    for (DecoderCase& real : realCases())
        cases.push_back({"Real_" + real.name, real.bytes});
    return cases;
}

class PictureParts : public ::testing::TestWithParam<std::tuple<DecoderCase, PartCase>> {};

TEST_P(PictureParts, GiveOpenCvsPixelsInThePart)
{
    const auto& [picture, part] = GetParam();
    if (!picture.bytes)
        GTEST_SKIP() << "no real pictures in " << NEMBRA_REAL_DATA_DIR;
    const Bytes bytes = picture.bytes();
    const cv::Mat reference = cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
    ASSERT_FALSE(reference.empty()) << "OpenCV cannot read the fixture";
    const cv::Rect wanted = part.of(reference.size());
    std::optional<std::pair<cv::Size, int>> told;
    const cv::Mat decoded = decodePicture(bytes, [&](cv::Size size, int type) {
        told = {size, type};
        return std::optional<cv::Rect>(wanted);
    });
    ASSERT_EQ(decoded.size(), reference.size());
    ASSERT_EQ(decoded.depth(), reference.depth());
    if (told) { // the decoder asks before it decodes, with what it then gives
        EXPECT_EQ(told->first, decoded.size());
        EXPECT_EQ(told->second, decoded.type());
    }
    cv::Mat colour = decoded(wanted);
    if (decoded.channels() == 1)
        cv::cvtColor(decoded(wanted), colour, cv::COLOR_GRAY2BGR);
    ASSERT_EQ(colour.type(), reference.type());
    EXPECT_EQ(cv::norm(colour, reference(wanted), cv::NORM_INF), 0) << "pixels in the part differ from OpenCV's";
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureParts, ::testing::Combine(::testing::ValuesIn(partCases()), ::testing::ValuesIn(kParts)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// What the writers write reads back as it was written (PNG, lossless), or is what OpenCV's
// writer writes at the same quality (JPEG, byte for byte).
struct PngWriteCase {
    const char* name;
    int type;
};

class PngWriter : public ::testing::TestWithParam<PngWriteCase> {};

TEST_P(PngWriter, WritesWhatOpenCvReadsBack)
{
    const cv::Mat picture = pattern(29, 43, GetParam().type);
    const Bytes png = encodePng(picture);
    const cv::Mat back = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), picture.type());
    EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngWriter,
                         ::testing::Values(PngWriteCase{"Grey8", CV_8UC1}, PngWriteCase{"Colour8", CV_8UC3},
                                           PngWriteCase{"Alpha8", CV_8UC4}, PngWriteCase{"Grey16", CV_16UC1},
                                           PngWriteCase{"Colour16", CV_16UC3}),
                         [](const auto& info) { return info.param.name; });

class JpegWriter : public ::testing::TestWithParam<int> {};

TEST_P(JpegWriter, WritesOpenCvsBytes)
{
    const cv::Mat picture = pattern(37, 53, CV_8UC3);
    EXPECT_EQ(encodeJpeg(picture, GetParam()), encoded(".jpg", picture, {cv::IMWRITE_JPEG_QUALITY, GetParam()}));
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegWriter, ::testing::Values(50, 90, 95, 100));

// Damage the libraries find: an InputError with their reason, never a crash or a picture.
TEST(PictureDecoders, RefuseDamagedData)
{
    Bytes png = encoded(".png", pattern(37, 53, CV_8UC3));
    png[png.size() / 2] ^= 0xff; // inside the compressed pixels: a checksum error
    EXPECT_THROW(decodePng(png), InputError);
    Bytes jpeg = encoded(".jpg", pattern(37, 53, CV_8UC3));
    jpeg.resize(200); // the header and part of the tables
    EXPECT_THROW(decodeJpeg(jpeg), InputError);
    const Bytes bmpData = bmp({8, 1, false, false, false, 0, {}, {9, 10}}, 8, 4); // a run past its row
    EXPECT_THROW(decodePicture(bmpData), InputError);
}

} // namespace
