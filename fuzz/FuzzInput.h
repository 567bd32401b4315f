// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turns the fuzzer's bytes into typed values: each read takes bytes from the front and
// gives zero when they run out, so every byte string is a valid input.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace nembra::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::uint8_t byte() { return bytes_.empty() ? 0 : take(1)[0]; }

    template <typename T>
    T raw()
    {
        T value{};
        const auto part = take(sizeof(T));
        std::memcpy(&value, part.data(), part.size());
        return value;
    }

    // An integer in [low, high].
    int intIn(int low, int high)
    {
        const auto span = static_cast<std::uint32_t>(high - low) + 1;
        return low + static_cast<int>(raw<std::uint16_t>() % span);
    }

    // Any double, NaN, infinities and subnormals included.
    double anyDouble() { return raw<double>(); }

    // Mostly ordinary values with now and then an arbitrary bit pattern: one tag byte picks
    // which. Ordinary values reach the code behind the input checks far more often.
    double real(double low, double high)
    {
        if (byte() % 8 == 0)
            return anyDouble();
        return low + (high - low) * raw<std::uint16_t>() / 65535.0;
    }

    // An 8-bit grey picture of up to `maxSide` pixels a side, filled with the next bytes
    // (repeated when they run out), so small inputs still make pictures with edges.
    cv::Mat picture(int maxSide)
    {
        const int rows = intIn(0, maxSide);
        const int cols = intIn(0, maxSide);
        cv::Mat image(rows, cols, CV_8UC1, cv::Scalar(0));
        const auto pixels = rest();
        if (!pixels.empty())
            for (int i = 0; i < rows * cols; ++i)
                image.data[i] = pixels[static_cast<std::size_t>(i) % pixels.size()];
        return image;
    }

    std::span<const std::uint8_t> rest() { return take(bytes_.size()); }

private:
    std::span<const std::uint8_t> take(std::size_t count)
    {
        count = std::min(count, bytes_.size());
        const auto part = bytes_.first(count);
        bytes_ = bytes_.subspan(count);
        return part;
    }

    std::span<const std::uint8_t> bytes_;
};

} // namespace nembra::fuzz
