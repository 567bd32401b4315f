// SPDX-License-Identifier: GPL-3.0-or-later
// Number writing of the CSV tables: every double must read back to itself, and the other
// formats must give well-formed text for any value.

#include "FuzzInput.h"
#include "NumberFormat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool readsBackTo(const std::string& text, double value)
{
    if (text.empty() || text.find_first_of(" ,\r\n\"") != std::string::npos)
        return false;
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return false;
    if (std::isnan(value))
        return std::isnan(read);
    return read == value && std::signbit(read) == std::signbit(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nembra::fuzz::FuzzInput in(data, size);
    const double value = in.anyDouble();
    if (!readsBackTo(nembra::formatCsvReal(value), value))
        __builtin_trap();

    // A whole table: the same value read back; whole numbers stay whole while some field is
    // empty, and are written as reals (so huge ones round) when none is.
    const long long whole = in.raw<long long>();
    const bool withEmpty = in.byte() % 2;
    std::vector<std::vector<nembra::CsvNumber>> rows{{value, whole}};
    if (withEmpty)
        rows[0].push_back(std::monostate{});
    const auto table = nembra::formatCsvNumbers(rows);
    if (table.size() != 1 || table[0].size() != rows[0].size() || !readsBackTo(table[0][0], value))
        __builtin_trap();
    if (withEmpty ? table[0][1] != std::to_string(whole) || !table[0][2].empty()
                  : !readsBackTo(table[0][1], static_cast<double>(whole)))
        __builtin_trap();

    const int decimals = in.intIn(0, 20);
    const std::string fixed = nembra::formatFixed(value, decimals);
    if (fixed.empty() || (std::isfinite(value) && decimals > 0 && fixed.find('.') == std::string::npos))
        __builtin_trap();
    if (nembra::formatThreeSignificant(value).empty())
        __builtin_trap();
    const double rounded = nembra::roundHalfEven(value, in.intIn(0, 6));
    if (std::isfinite(value) && std::fabs(value) < 1e300 && !std::isfinite(rounded))
        __builtin_trap();
    return 0;
}
