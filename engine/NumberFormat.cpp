// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace nembra {
namespace {

// Nearest integer, halves to even, independent of the floating-point rounding mode.
double roundToEven(double y)
{
    const double r = std::round(y); // halves away from zero
    if (std::abs(r - y) == 0.5)
        return 2.0 * std::round(y / 2.0);
    return r;
}

// A finite, non-zero double split into its decimal digits (no leading or trailing zeros)
// and the position of the decimal point: value = 0.d1d2d3... x 10^decpt.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int decpt = 0;
};

// Parses the output of std::to_chars in scientific form ("-1.2345e-07").
DecimalDigits splitScientific(std::string_view text)
{
    DecimalDigits d;
    std::size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t e = text.find('e');
    for (; i < e; ++i)
        if (text[i] != '.')
            d.digits.push_back(text[i]);
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp.front() == '+')
        exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    d.decpt = exponent + 1;
    return d;
}

std::string specialText(double value)
{
    if (std::isnan(value))
        return "nan";
    return value > 0 ? "inf" : "-inf";
}

// "d.ddde+XX" from split digits: mantissa without trailing zeros, exponent signed and at
// least two digits wide.
std::string exponentForm(const DecimalDigits& d)
{
    std::string out = d.negative ? "-" : "";
    out += d.digits.front();
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1, std::string::npos);
    }
    const int exponent = d.decpt - 1;
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

// Plain positional form from split digits, always with at least one digit after the point.
std::string fixedForm(const DecimalDigits& d)
{
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.decpt <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.decpt), '0');
        out += d.digits;
    } else if (d.decpt >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.decpt - n), '0');
        out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.decpt));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.decpt), std::string::npos);
    }
    return out;
}

std::string zeroText(double value)
{
    return std::signbit(value) ? "-0.0" : "0.0";
}

} // namespace

double roundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    if (decimals >= 0) {
        const double f = std::pow(10.0, decimals);
        return roundToEven(value * f) / f;
    }
    const double f = std::pow(10.0, -decimals);
    return roundToEven(value / f) * f;
}

std::string formatCsvReal(double value)
{
    if (!std::isfinite(value))
        return specialText(value);
    if (value == 0.0)
        return zeroText(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const DecimalDigits d = splitScientific(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    // Positional form for 1e-4 <= |value| < 1e16, exponent form outside.
    if (d.decpt > -4 && d.decpt <= 16)
        return fixedForm(d);
    return exponentForm(d);
}

bool hasEmptyField(const std::vector<CsvNumber>& row)
{
    return std::any_of(row.begin(), row.end(),
                       [](const CsvNumber& field) { return std::holds_alternative<std::monostate>(field); });
}

std::vector<std::string> formatCsvRow(const std::vector<CsvNumber>& row, bool tableHasEmptyField)
{
    std::vector<std::string> line;
    line.reserve(row.size());
    for (const auto& field : row) {
        if (const auto* whole = std::get_if<long long>(&field))
            line.push_back(tableHasEmptyField ? std::to_string(*whole) : formatCsvReal(static_cast<double>(*whole)));
        else if (const auto* real = std::get_if<double>(&field))
            line.push_back(formatCsvReal(*real));
        else
            line.emplace_back();
    }
    return line;
}

std::vector<std::vector<std::string>> formatCsvNumbers(const std::vector<std::vector<CsvNumber>>& rows)
{
    const bool anyEmpty = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return hasEmptyField(row); });
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back(formatCsvRow(row, anyEmpty));
    return out;
}

std::string formatThreeSignificant(double value)
{
    if (!std::isfinite(value))
        return specialText(value);
    if (value == 0.0)
        return zeroText(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 2);
    const DecimalDigits d = splitScientific(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    // Positional form while the rounded value lies in [1e-4, 100).
    if (d.decpt > -4 && d.decpt <= 2)
        return fixedForm(d);
    return exponentForm(d);
}

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return specialText(value);
    const int places = decimals < 0 ? 0 : decimals;
    // Room for the 309 integer digits of the largest double, sign, point and the places.
    std::string buf(static_cast<std::size_t>(places) + 320, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

} // namespace nembra
