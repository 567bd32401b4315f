// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// The pictures of a numbered image sequence, as high-speed cameras export them
// ("drop_000001.tif", "drop_000002.tif", ...): the files of one folder whose names differ
// only in the number before the extension, in the order of their numbers (natural order:
// 9 before 10, whatever the padding).
struct NumberedSequence {
    std::vector<std::filesystem::path> files;
    std::vector<std::int64_t> numbers;
    std::string prefix; // the name before the number ("drop_")
    std::string suffix; // after it, extension included (".tif")
    // Pictures of the folder left out because they carry no number (a sequence found in a
    // folder).
    std::vector<std::string> unnumbered;

    // Where the numbering jumps, as "the numbering jumps from drop_0011.png to drop_0015.png
    // (3 pictures missing)", one text per gap (at most a few, then how many more); empty
    // when there is none.
    std::vector<std::string> gaps() const;
};

// The parts of a numbered file name: the last run of digits before the extension, with what
// comes before and after it; nothing when the name has no such number.
struct NumberedName {
    std::string prefix;
    std::string digits;
    std::string suffix;
};
std::optional<NumberedName> numberedName(const std::string& fileName);

// The sequence a picture belongs to: the pictures of its folder with the same name around
// the number (the extension in any letter case). Nothing when the picture carries no number
// or has no numbered sibling.
std::optional<NumberedSequence> sequenceOfFile(const std::filesystem::path& file);

// The one numbered sequence of pictures in a folder. Throws InputError when the folder holds
// none, or several (the text names them and how to choose one).
NumberedSequence sequenceInFolder(const std::filesystem::path& folder);

// Whether a path is a pattern naming a sequence rather than a file: one "%d" or "%0Nd" (as
// printf and FFmpeg write them) or one "*" standing for the number, in the file name.
bool isSequencePattern(const std::string& path);

// The pictures a pattern names, "%0Nd" taking numbers of at least N digits. Throws
// InputError when none matches.
NumberedSequence sequenceOfPattern(const std::string& pattern);

} // namespace nembra
