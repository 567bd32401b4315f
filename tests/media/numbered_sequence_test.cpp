// SPDX-License-Identifier: GPL-3.0-or-later
// Numbered image sequences found from one of their files, a folder or a pattern: which
// files belong, in natural order, and what is refused.
#include "InputError.h"
#include "MediaFixtures.h"
#include "NumberedSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nembra;
using media_fixtures::ScratchFolder;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* name;
    std::optional<std::vector<std::string>> parts; // prefix, digits, suffix
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NumberedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NumberedNameTest, LastNumberBeforeTheExtension)
{
    const auto name = numberedName(GetParam().name);
    ASSERT_EQ(name.has_value(), GetParam().parts.has_value());
    if (name) {
        EXPECT_EQ((std::vector<std::string>{name->prefix, name->digits, name->suffix}), *GetParam().parts);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NumberedNameTest,
    ::testing::Values(NameCase{"drop_000123.tif", std::vector<std::string>{"drop_", "000123", ".tif"}},
                      NameCase{"run2_img0007.PNG", std::vector<std::string>{"run2_img", "0007", ".PNG"}},
                      NameCase{"shot7b.jpg", std::vector<std::string>{"shot", "7", "b.jpg"}},
                      NameCase{"42.bmp", std::vector<std::string>{"", "42", ".bmp"}},
                      NameCase{"background.png", std::nullopt},
                      NameCase{"frame1234567890123456789.png", std::nullopt}));

void touch(const fs::path& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        ASSERT_TRUE(media_fixtures::writeText(folder / name, "x"));
}

std::vector<std::string> names(const NumberedSequence& sequence)
{
    std::vector<std::string> out;
    for (const fs::path& file : sequence.files)
        out.push_back(file.filename().string());
    return out;
}

TEST(SequenceOfFileTest, SiblingsInNaturalOrderWhateverThePaddingOrExtensionCase)
{
    ScratchFolder folder;
    touch(folder.path(), {"img10.png", "img9.png", "img011.PNG", "img1.png", "img2.jpg", "imgs3.png", "notes.txt"});
    const auto sequence = sequenceOfFile(folder.path() / "img9.png");
    ASSERT_TRUE(sequence);
    EXPECT_EQ(names(*sequence), (std::vector<std::string>{"img1.png", "img9.png", "img10.png", "img011.PNG"}));
    EXPECT_EQ(sequence->numbers, (std::vector<std::int64_t>{1, 9, 10, 11}));
    EXPECT_EQ(sequence->gaps(), (std::vector<std::string>{
                                    "the numbering jumps from img1.png to img9.png (7 pictures missing)"}));
    // A picture without a number, or without a sibling, is no sequence.
    EXPECT_FALSE(sequenceOfFile(folder.path() / "img2.jpg"));
    touch(folder.path(), {"background.png"});
    EXPECT_FALSE(sequenceOfFile(folder.path() / "background.png"));
}

TEST(SequenceOfFileTest, TwoNamesOfOneNumberAreRefused)
{
    ScratchFolder folder;
    touch(folder.path(), {"a1.png", "a01.png", "a2.png"});
    try {
        sequenceOfFile(folder.path() / "a2.png");
        FAIL() << "an ambiguous order was accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "a01.png and a1.png carry the same number");
    }
}

struct PatternCase {
    const char* pattern;
    std::vector<std::string> files; // matched, in order; empty: refused
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern; }

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesTheNumberedFiles)
{
    ScratchFolder folder;
    touch(folder.path(), {"f_001.tif", "f_002.tif", "f_1000.tif", "f_7.tif", "f_x.tif", "g_001.tif"});
    const std::string pattern = (folder.path() / GetParam().pattern).string();
    ASSERT_TRUE(isSequencePattern(pattern));
    if (GetParam().files.empty()) {
        EXPECT_THROW(sequenceOfPattern(pattern), InputError);
        return;
    }
    EXPECT_EQ(names(sequenceOfPattern(pattern)), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternTest,
    ::testing::Values(PatternCase{"f_%03d.tif", {"f_001.tif", "f_002.tif", "f_1000.tif"}},
                      PatternCase{"f_%d.tif", {"f_001.tif", "f_002.tif", "f_7.tif", "f_1000.tif"}},
                      PatternCase{"f_*.TIF", {"f_001.tif", "f_002.tif", "f_7.tif", "f_1000.tif"}},
                      PatternCase{"h_%d.tif", {}}));

TEST(PatternTest, OnePlaceholderInTheFileName)
{
    EXPECT_FALSE(isSequencePattern("drop.png"));
    EXPECT_FALSE(isSequencePattern("a_%d_%d.png"));
    EXPECT_FALSE(isSequencePattern("run*/drop.png"));
    EXPECT_FALSE(isSequencePattern("drop_%s.png"));
    EXPECT_TRUE(isSequencePattern("run*/drop_%04d.png"));
}

} // namespace
