// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFile.h"
#include "InputError.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace nembra;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(const std::string& extension, const cv::Mat& picture, const std::vector<int>& params = {})
{
    Bytes bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes, params));
    return bytes;
}

cv::Mat gradient(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_8UC3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(r * 4), static_cast<uchar>(c * 4), 90);
    return m;
}

// A JPEG with an application segment and fill bytes in front of its frame header.
Bytes jpegWithSegmentsFirst(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);                  // SOI
    const Bytes app = {0xff, 0xe1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00};
    out.insert(out.end(), app.begin(), app.end());
    out.insert(out.end(), {0xff, 0xff});                        // fill bytes before the next marker
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

struct SizeCase {
    const char* name;
    Bytes bytes;
    std::optional<cv::Size> size;
};

std::vector<SizeCase> sizeCases()
{
    const Bytes png = encode(".png", gradient(37, 53));
    const Bytes jpeg = encode(".jpg", gradient(37, 53));
    const Bytes progressive = encode(".jpg", gradient(37, 53), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const Bytes bmp = encode(".bmp", gradient(37, 53));
    const Bytes tiff = encode(".tiff", gradient(37, 53));
    return {
        {"Bmp", bmp, cv::Size(53, 37)},
        {"Tiff", tiff, cv::Size(53, 37)},
        {"BmpCutInItsHeader", Bytes(bmp.begin(), bmp.begin() + 20), std::nullopt},
        {"Png", png, cv::Size(53, 37)},
        {"Jpeg", jpeg, cv::Size(53, 37)},
        {"ProgressiveJpeg", progressive, cv::Size(53, 37)},
        {"JpegWithSegmentsFirst", jpegWithSegmentsFirst(jpeg), cv::Size(53, 37)},
        {"PngCutInItsHeader", Bytes(png.begin(), png.begin() + 20), std::nullopt},
        {"JpegCutBeforeItsFrame", Bytes(jpeg.begin(), jpeg.begin() + 4), std::nullopt},
        {"Text", Bytes{'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"Nothing", Bytes{}, std::nullopt},
    };
}

class PictureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeTest, ReadsTheHeader)
{
    EXPECT_EQ(pictureSize(GetParam().bytes), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Headers, PictureSizeTest, ::testing::ValuesIn(sizeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePictureTest, GivesBlueGreenRedOrGreyAtThePicturesDepth)
{
    const cv::Mat colour = gradient(20, 30);
    cv::Mat wide, grey;
    colour.convertTo(wide, CV_16UC3, 257.0);
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    for (const auto& [source, type] : {std::pair{colour, CV_8UC3}, std::pair{wide, CV_16UC3}, std::pair{grey, CV_8UC1}}) {
        const cv::Mat decoded = decodePicture(encode(".png", source));
        EXPECT_EQ(decoded.type(), type);
        EXPECT_EQ(decoded.size(), colour.size());
    }
    // 16 bits come back as written.
    const cv::Mat fromWide = decodePicture(encode(".png", wide));
    EXPECT_EQ(cv::norm(fromWide, wide, cv::NORM_INF), 0.0);
}

TEST(DecodePictureTest, JpegWithDataAfterItsEndIsRead)
{
    Bytes jpeg = encode(".jpg", gradient(16, 16));
    jpeg.insert(jpeg.end(), {0x00, 0x11, 0x22, 0x33});
    EXPECT_EQ(decodePicture(jpeg).size(), cv::Size(16, 16));
}

TEST(DecodePictureTest, JpegCutInItsScanIsRefused)
{
    const Bytes jpeg = encode(".jpg", gradient(64, 64));
    try {
        decodePicture(Bytes(jpeg.begin(), jpeg.end() - 40));
        FAIL() << "a cut JPEG was decoded";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "the JPEG data is cut short");
    }
}

TEST(DecodePictureTest, PngWhoseChunkClaimsMoreThanTheFileIsRefused)
{
    // A chunk length of almost 2 GiB in a small file: the PNG library would allocate it all
    // (seconds and gigabytes) before finding the data missing.
    Bytes png = encode(".png", gradient(8, 8));
    const Bytes chunk = {0x72, 0x75, 0x2f, 0x05, 'r', 'u', 'S', 't', 1, 2, 3, 4, 5, 6, 7, 8};
    png.insert(png.end() - 12, chunk.begin(), chunk.end()); // before IEND
    try {
        decodePicture(png);
        FAIL() << "a PNG with an impossible chunk length was decoded";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "the PNG data is cut short");
    }
}

TEST(DecodePictureTest, SizeLimitIsCheckedBeforeDecoding)
{
    // A header claiming 10001 x 10000 pixels in front of a small picture's data.
    Bytes png = encode(".png", gradient(4, 4));
    const unsigned char size[] = {0x00, 0x00, 0x27, 0x11, 0x00, 0x00, 0x27, 0x10};
    std::copy(std::begin(size), std::end(size), png.begin() + 16);
    try {
        decodePicture(png);
        FAIL() << "an oversized picture was accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "the picture is 10001 x 10000 pixels, more than the 100 megapixels that are read");
    }
}

// A BMP whose rows end before its header's height, or whose header claims more than the
// picture limit: refused before decoding (the decoder would invent the missing rows, or
// allocate what the header says).
TEST(DecodePictureTest, BmpCutShortOrOversizedIsRefused)
{
    const Bytes bmp = encode(".bmp", gradient(40, 40));
    const std::vector<std::pair<Bytes, std::string>> cases = [&] {
        Bytes huge = bmp;
        for (const int at : {18, 22}) // width and height, 32-bit little-endian
            for (int i = 0; i < 4; ++i)
                huge[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>((20000 >> (8 * i)) & 0xff);
        return std::vector<std::pair<Bytes, std::string>>{
            {Bytes(bmp.begin(), bmp.end() - 100), "the BMP data is cut short"},
            {huge, "the picture is 20000 x 20000 pixels, more than the 100 megapixels that are read"}};
    }();
    for (const auto& [bytes, reason] : cases) {
        try {
            decodePicture(bytes);
            ADD_FAILURE() << "decoded: " << reason;
        } catch (const InputError& e) {
            EXPECT_EQ(e.what(), reason);
        }
    }
}

// A TIFF picture in memory: its first page, grey kept grey, 16 bits kept.
TEST(DecodePictureTest, TiffKeepsGreyAndDepth)
{
    cv::Mat grey(24, 31, CV_16UC1);
    cv::randu(grey, 0, 65536);
    const cv::Mat decoded = decodePicture(encode(".tiff", grey));
    ASSERT_EQ(decoded.type(), CV_16UC1);
    EXPECT_EQ(cv::norm(decoded, grey, cv::NORM_INF), 0.0);
}

} // namespace
