// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nembra;

namespace {

// Pins the exact output of four number formatters and one rounding function. Most checks are
// tables of cases fed one by one into a short parameterised body, so a new case is only a new row.
// The CSV table checks are written out by hand, because there the text of a cell depends on the
// rest of the table. No state is shared, so the tests can run in any order.
struct RealCase {
    double value;
    const char* text;
};

class CsvRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(CsvRealTest, WritesShortestRoundTripForm)
{
    EXPECT_EQ(formatCsvReal(GetParam().value), GetParam().text);
}

// Pairs on either side of a limit fix where the exponent form starts: 0.0001 stays plain but
// 0.00001 becomes 1e-05, and 9999999999999998.0 stays plain but 1e16 becomes 1e+16. Plain whole
// values keep ".0", exponents have at least two digits, and the sign of negative zero survives.
INSTANTIATE_TEST_SUITE_P(
    Values, CsvRealTest,
    ::testing::Values(RealCase{0.0, "0.0"}, RealCase{-0.0, "-0.0"}, RealCase{87.12, "87.12"},
                      RealCase{1.0 / 30.0, "0.03333333333333333"}, RealCase{2.0 / 30.0, "0.06666666666666667"},
                      RealCase{3.0 / 30.0, "0.1"}, RealCase{17.0, "17.0"}, RealCase{123456.0, "123456.0"},
                      RealCase{-1.5, "-1.5"}, RealCase{0.0001, "0.0001"}, RealCase{0.00001, "1e-05"},
                      RealCase{1.2345e-7, "1.2345e-07"}, RealCase{-3e-9, "-3e-09"},
                      RealCase{9999999999999998.0, "9999999999999998.0"}, RealCase{1e16, "1e+16"},
                      RealCase{2.5e16, "2.5e+16"}, RealCase{1e100, "1e+100"}, RealCase{5e-324, "5e-324"},
                      RealCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                      RealCase{std::numeric_limits<double>::infinity(), "inf"},
                      RealCase{-std::numeric_limits<double>::infinity(), "-inf"}));

TEST(CsvRealTest, TextReadsBackToTheSameDouble)
{
    // Compared without tolerance: 0.1 + 0.2 needs all 17 digits (0.30000000000000004), and
    // dropping the last one would read back as another double.
    for (double v : {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 6.02214076e23, 87.12000000000001})
        EXPECT_EQ(std::stod(formatCsvReal(v)), v) << formatCsvReal(v);
}

TEST(CsvNumbersTest, WholeNumbersKeepNoDecimalsWhileTheTableHasAnEmptyField)
{
    // Four frames at 30 fps, only frame 1 measured: frame numbers are whole, times real.
    const CsvNumber none;
    // The LL suffix marks a cell as whole; 0.0 in the second column is a real and keeps its
    // decimals even here.
    const std::vector<std::vector<CsvNumber>> rows{
        {0LL, 0.0, none, none},
        {1LL, 1.0 / 30.0, 43.6, 0LL},
        {2LL, 2.0 / 30.0, none, none},
        {3LL, 3.0 / 30.0, none, none},
    };
    const auto out = formatCsvNumbers(rows);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], (std::vector<std::string>{"0", "0.0", "", ""}));
    // This row has no empty field of its own, yet its 1 and 0 stay whole: the empty fields in
    // other rows decide for the whole table.
    EXPECT_EQ(out[1], (std::vector<std::string>{"1", "0.03333333333333333", "43.6", "0"}));
    EXPECT_EQ(out[2], (std::vector<std::string>{"2", "0.06666666666666667", "", ""}));
    EXPECT_EQ(out[3], (std::vector<std::string>{"3", "0.1", "", ""}));
}

TEST(CsvNumbersTest, AFullTableWritesEveryValueAsAReal)
{
    // A measured single image: frame 0, time whole 0, a flat-drop RMSE of whole 0.
    const auto out = formatCsvNumbers({{0LL, 0LL, 9.15, 0LL}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (std::vector<std::string>{"0.0", "0.0", "9.15", "0.0"}));
}

struct TextCase {
    double value;
    const char* text;
};

class ThreeSignificantTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ThreeSignificantTest, Formats)
{
    EXPECT_EQ(formatThreeSignificant(GetParam().value), GetParam().text);
}

// The form is chosen after rounding to three digits: 99.94 gives 99.9, but 99.95 rounds up to 100
// and so prints as 1e+02. Trailing zeros go, down to one decimal in plain form: 1.0001 rounds to
// 1.00 and prints as 1.0.
INSTANTIATE_TEST_SUITE_P(
    Values, ThreeSignificantTest,
    ::testing::Values(TextCase{1.0001, "1.0"}, TextCase{1.23456, "1.23"}, TextCase{5.0, "5.0"},
                      TextCase{1.5, "1.5"}, TextCase{2.0, "2.0"}, TextCase{99.94, "99.9"},
                      TextCase{99.95, "1e+02"}, TextCase{100.0, "1e+02"}, TextCase{150.0, "1.5e+02"},
                      TextCase{1234.5, "1.23e+03"}, TextCase{0.0, "0.0"}, TextCase{0.00012345, "0.000123"},
                      TextCase{0.000012345, "1.23e-05"}, TextCase{-2.5, "-2.5"},
                      TextCase{std::numeric_limits<double>::quiet_NaN(), "nan"}));

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

class FixedTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedTest, RoundsTheBinaryValueHalvesToEven)
{
    EXPECT_EQ(formatFixed(GetParam().value, GetParam().decimals), GetParam().text);
}

// Only values stored exactly can tie: 0.25 goes to 0.2 and 0.75 to 0.8. 0.35 is stored slightly
// below its decimal value and gives 0.3, 0.45 slightly above and gives 0.5. 1e20 is beyond the
// range of a 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Values, FixedTest,
    ::testing::Values(FixedCase{43.6, 2, "43.60"}, FixedCase{0.85, 2, "0.85"}, FixedCase{0.0, 2, "0.00"},
                      FixedCase{0.25, 1, "0.2"}, FixedCase{0.35, 1, "0.3"}, FixedCase{0.45, 1, "0.5"},
                      FixedCase{0.75, 1, "0.8"}, FixedCase{2.5, 0, "2"}, FixedCase{39.05, 1, "39.0"},
                      FixedCase{1e20, 1, "100000000000000000000.0"}, FixedCase{-1.005, 2, "-1.00"},
                      FixedCase{std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
                      FixedCase{-std::numeric_limits<double>::infinity(), 1, "-inf"}));

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

class RoundHalfEvenTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTest, ScalesRoundsToEvenAndScalesBack)
{
    // Exact comparison: the result must be the very double that the literal names, not merely one
    // close to it.
    EXPECT_EQ(roundHalfEven(GetParam().value, GetParam().decimals), GetParam().expected);
}

// Scaling first can create a tie that the stored value lacks: 12.35 is stored just below, but
// times 10 it becomes 123.5, which goes to 124 and back to 12.4, where rounding the stored value
// would give 12.3. Negative decimals round left of the point: 1250 becomes 12.5, then 12, then
// 1200.
INSTANTIATE_TEST_SUITE_P(
    Values, RoundHalfEvenTest,
    ::testing::Values(RoundCase{30.004, 2, 30.0}, RoundCase{30.014, 2, 30.01}, RoundCase{30.009, 2, 30.01},
                      RoundCase{2.5, 0, 2.0}, RoundCase{3.5, 0, 4.0}, RoundCase{-2.5, 0, -2.0},
                      RoundCase{12.25, 1, 12.2}, RoundCase{12.35, 1, 12.4}, RoundCase{0.125, 2, 0.12},
                      RoundCase{17.0, 1, 17.0}, RoundCase{1250.0, -2, 1200.0}));

TEST(RoundHalfEvenTest, NonFiniteValuesPassThrough)
{
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(roundHalfEven(std::nan(""), 2)));
    EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::infinity(), 1), std::numeric_limits<double>::infinity());
}

} // namespace
