// SPDX-License-Identifier: GPL-3.0-or-later
#include "BmpFile.h"

#include "InputError.h"

#include <array>
#include <cstdint>
#include <limits>

namespace nembra {

namespace {

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Reads the file's bytes in order; running past the end is damage.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    void seek(std::size_t at) { at_ = at; }
    std::uint32_t number(int count)
    {
        need(static_cast<std::size_t>(count));
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += static_cast<std::size_t>(count);
        return value;
    }
    const unsigned char* take(std::size_t count)
    {
        need(count);
        const unsigned char* from = bytes_.data() + at_;
        at_ += count;
        return from;
    }

private:
    void need(std::size_t count) const
    {
        if (at_ > bytes_.size() || count > bytes_.size() - at_)
            throw InputError("the BMP data is cut short");
    }
    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
};

using Colour = std::array<uchar, 3>; // blue, green, red

// The picture being filled, row by row in the file's order (bottom-up unless the header says
// otherwise), pixel by pixel within a row.
class Canvas {
public:
    Canvas(int width, int height, int channels, bool bottomUp)
        : picture_(height, width, CV_8UC(channels)), bottomUp_(bottomUp)
    {
    }
    int width() const { return picture_.cols; }
    int height() const { return picture_.rows; }
    int row() const { return row_; }
    int column() const { return column_; }
    bool done() const { return row_ >= picture_.rows; }
    uchar* line(int row) { return picture_.ptr<uchar>(bottomUp_ ? picture_.rows - 1 - row : row); }
    // A pixel at the current place; the place moves on within the row.
    void put(const Colour& colour)
    {
        uchar* at = line(row_) + column_ * picture_.channels();
        if (picture_.channels() == 1)
            at[0] = colour[0];
        else
            at[0] = colour[0], at[1] = colour[1], at[2] = colour[2];
        ++column_;
    }
    void nextRow()
    {
        ++row_;
        column_ = 0;
    }
    cv::Mat picture() const { return picture_; }

private:
    cv::Mat picture_;
    bool bottomUp_;
    int row_ = 0;
    int column_ = 0;
};

[[noreturn]] void damaged()
{
    throw InputError("the BMP's run-length data is damaged");
}

// Fills `count` pixels with `colour` from the current place, on into the next rows. A row
// filled moves the place to the start of the next, also when nothing was left to fill.
void fillOn(Canvas& canvas, long long count, const Colour& colour)
{
    if (canvas.done())
        return;
    do {
        const long long here = std::min<long long>(count, canvas.width() - canvas.column());
        for (long long i = 0; i < here; ++i)
            canvas.put(colour);
        count -= here;
        if (canvas.column() >= canvas.width())
            canvas.nextRow();
    } while (count > 0 && !canvas.done());
}

// 8-bit run-length data: runs of one index, literal stretches, and escapes (end of row, end
// of picture, a move), the pixels skipped taking palette entry 0.
void decodeRle8(Reader& in, Canvas& canvas, const std::array<Colour, 256>& palette)
{
    bool wrapped = false; // the last run ended its row and moved to the next
    while (true) {
        const unsigned count = in.number(1);
        const unsigned code = in.number(1);
        if (count != 0) {
            const int row = canvas.row();
            if (canvas.column() + static_cast<int>(count) > canvas.width())
                damaged();
            fillOn(canvas, count, palette[code]);
            wrapped = canvas.row() != row;
            if (canvas.done())
                return;
        } else if (code > 2) {
            if (canvas.column() + static_cast<int>(code) > canvas.width())
                damaged();
            const unsigned char* indexes = in.take((code + 1) & ~1u);
            for (unsigned i = 0; i < code; ++i)
                canvas.put(palette[indexes[i]]);
            wrapped = false;
        } else {
            long long skip = canvas.width() - canvas.column();
            const long long rowsLeft = canvas.height() - canvas.row();
            if (code != 0 || !wrapped || canvas.column() > 0) {
                long long rows = rowsLeft;
                if (code == 2) {
                    skip = in.number(1);
                    rows = in.number(1);
                }
                if (code != 0)
                    skip += rows * canvas.width();
                fillOn(canvas, skip, palette[0]);
                if (canvas.done())
                    return;
            }
            wrapped = false;
        }
    }
}

// 4-bit run-length data: runs alternate two indexes; a move's rows are not taken.
void decodeRle4(Reader& in, Canvas& canvas, const std::array<Colour, 256>& palette)
{
    while (true) {
        const unsigned count = in.number(1);
        const unsigned code = in.number(1);
        if (count != 0) {
            if (canvas.column() + static_cast<int>(count) > canvas.width())
                damaged();
            for (unsigned i = 0; i < count; ++i)
                canvas.put(palette[i % 2 ? code & 15 : code >> 4]);
        } else if (code > 2) {
            if (canvas.column() + static_cast<int>(code) > canvas.width())
                damaged();
            const unsigned char* indexes = in.take((((code + 1) >> 1) + 1) & ~1u);
            for (unsigned i = 0; i < code; ++i)
                canvas.put(palette[i % 2 ? indexes[i / 2] & 15 : indexes[i / 2] >> 4]);
        } else {
            long long skip = canvas.width() - canvas.column();
            if (code == 2) {
                skip = in.number(1);
                in.number(1);
            }
            fillOn(canvas, skip, palette[0]);
            if (canvas.done())
                return;
        }
    }
}

} // namespace

cv::Mat decodeBmp(std::span<const unsigned char> bytes)
{
    Reader in(bytes);
    in.seek(10);
    const std::uint32_t dataOffset = in.number(4);
    const std::uint32_t headerSize = in.number(4);
    std::int64_t width = 0, height = 0;
    int bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    bool corePalette = false;
    if (headerSize == 12) {
        width = in.number(2);
        height = in.number(2);
        in.number(2); // planes
        bits = static_cast<int>(in.number(2));
        corePalette = true;
    } else if (headerSize >= 36 && headerSize <= 0x7fffffff) {
        width = static_cast<std::int32_t>(in.number(4));
        height = static_cast<std::int32_t>(in.number(4));
        in.number(2);
        bits = static_cast<int>(in.number(2));
        compression = in.number(4);
        in.take(12);
        coloursUsed = in.number(4);
        in.seek(14 + headerSize);
    } else {
        throw InputError("the BMP's header is not one that is read");
    }
    const bool palette = bits == 1 || bits == 4 || bits == 8;
    const bool readable = width > 0 && height != 0 && height != std::numeric_limits<std::int32_t>::min()
                          && (((palette || bits == 24 || bits == 32) && compression == kRgb)
                              || ((bits == 16 || bits == 32) && (compression == kRgb || compression == kBitFields))
                              || (bits == 4 && compression == kRle4) || (bits == 8 && compression == kRle8));
    if (!readable)
        throw InputError("BMP pictures of " + std::to_string(bits) + " bits per pixel with compression "
                         + std::to_string(compression) + " are not read");

    std::array<Colour, 256> colours{};
    bool greyPalette = false;
    bool fiveSixFive = false;
    if (palette) {
        if (coloursUsed > 256)
            throw InputError("the BMP's palette is damaged");
        const std::uint32_t entries = corePalette || coloursUsed == 0 ? 1u << bits : coloursUsed;
        const int entrySize = corePalette ? 3 : 4;
        const unsigned char* table = in.take(entries * static_cast<std::uint32_t>(entrySize));
        for (std::uint32_t i = 0; i < entries; ++i)
            colours[i] = {table[i * entrySize], table[i * entrySize + 1], table[i * entrySize + 2]};
        greyPalette = true;
        for (int i = 0; i < (1 << bits); ++i)
            greyPalette = greyPalette && colours[i][0] == colours[i][1] && colours[i][1] == colours[i][2];
    } else if (bits == 16 && compression == kBitFields) {
        const std::uint32_t red = in.number(4), green = in.number(4), blue = in.number(4);
        fiveSixFive = blue == 0x1f && green == 0x7e0 && red == 0xf800;
        if (!fiveSixFive && !(blue == 0x1f && green == 0x3e0 && red == 0x7c00))
            throw InputError("16-bit BMP pictures other than 5-5-5 and 5-6-5 are not read");
    }

    const int columns = static_cast<int>(width);
    const int rows = static_cast<int>(height < 0 ? -height : height);
    Canvas canvas(columns, rows, greyPalette ? 1 : 3, height > 0);
    in.seek(dataOffset);
    if (compression == kRle8) {
        decodeRle8(in, canvas, colours);
        return canvas.picture();
    }
    if (compression == kRle4) {
        decodeRle4(in, canvas, colours);
        return canvas.picture();
    }
    const std::size_t pitch = ((static_cast<std::size_t>(columns) * static_cast<std::size_t>(bits) + 7) / 8 + 3) & ~std::size_t{3};
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = in.take(pitch);
        if (palette) {
            const int perByte = 8 / bits;
            for (int x = 0; x < columns; ++x) {
                const int shift = 8 - bits * (x % perByte + 1);
                canvas.put(colours[(row[x / perByte] >> shift) & ((1 << bits) - 1)]);
            }
        } else if (bits == 16) {
            for (int x = 0; x < columns; ++x) {
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                canvas.put(fiveSixFive ? Colour{uchar((v << 3) & 0xf8), uchar((v >> 3) & 0xfc), uchar((v >> 8) & 0xf8)}
                                       : Colour{uchar((v << 3) & 0xf8), uchar((v >> 2) & 0xf8), uchar((v >> 7) & 0xf8)});
            }
        } else {
            const int step = bits / 8;
            for (int x = 0; x < columns; ++x)
                canvas.put({row[step * x], row[step * x + 1], row[step * x + 2]});
        }
        canvas.nextRow();
    }
    return canvas.picture();
}

} // namespace nembra
