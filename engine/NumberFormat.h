// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace nembra {

// The one place where the program turns numbers into text. Every function is pure and
// locale-independent ("." is always the decimal point).

// Rounds to `decimals` places: multiply by 10^decimals, round to the nearest integer with
// halves to even, divide again. Used for the stored angles (2 places) and contact points (1).
double roundHalfEven(double value, int decimals);

// A real as the CSV tables write it: the shortest text that reads back to the same double,
// at least one digit after the point ("0.0", "87.12", "0.03333333333333333"), exponent form
// with a signed two-digit exponent at least for a non-zero magnitude below 0.0001 or from
// 1e16 upwards ("1e-05", "2.5e+16"); "nan", "inf" and "-inf" for the special values.
std::string formatCsvReal(double value);

// One field of a CSV number table: empty (no value for that frame), a whole number as the
// records hold it (frame number, whole-number zeros), or a real.
using CsvNumber = std::variant<std::monostate, long long, double>;

// Formats a whole table. Empty fields give "". Whole numbers are written without a decimal
// part ("17") as long as at least one field of the table is empty; when no field is empty
// every value is written as a real, whole numbers included ("0.0").
std::vector<std::vector<std::string>> formatCsvNumbers(const std::vector<std::vector<CsvNumber>>& rows);

// The same rule a row at a time, for tables written as they are produced: whether a row has
// an empty field, and one row as formatCsvNumbers writes it once it is known whether any
// field of the whole table is empty.
bool hasEmptyField(const std::vector<CsvNumber>& row);
std::vector<std::string> formatCsvRow(const std::vector<CsvNumber>& row, bool tableHasEmptyField);

// Three significant digits as the RMSE warnings show them: fixed notation with at least one
// digit after the point while the rounded value lies in [0.0001, 100) ("1.0", "1.23", "99.9"),
// otherwise exponent notation without trailing zeros ("1e+02", "1.5e+02", "1.23e+03").
std::string formatThreeSignificant(double value);

// Fixed-point text with `decimals` places, correctly rounded from the binary value with
// halves to even ("43.60"; 0.25 -> "0.2", 0.35 -> "0.3" with one place); "nan", "inf", "-inf".
std::string formatFixed(double value, int decimals);

} // namespace nembra
