// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// The time table beside a numbered sequence or a TIFF stack, which says when each frame was
// taken. It is a CSV file (commas, quotes as spreadsheets write them) whose first line names
// its columns:
//   - a time column, titled "time" alone or with its unit: "time (s)", "time [ms]",
//     "time_us", ... (s, ms or us; seconds without one), in any letter case;
//   - optionally a "file" column naming each picture of a sequence: every picture then needs
//     its row (rows of other files are ignored); without it the rows are the frames in
//     order, one row per frame.
// Its name: for a stack "drop.tif", "drop.times.csv" (or "drop.tif.times.csv"); for a
// sequence "drop_0001.png" ..., "drop.times.csv" (the name before the number, without a
// trailing "_", "-", "." or space), else "times.csv" in the sequence's folder.

// The time table of a stack, or nothing when there is none.
std::optional<std::filesystem::path> stackTimeTable(const std::filesystem::path& stack);
// The time table of a sequence whose names begin with `prefix`, in `folder`.
std::optional<std::filesystem::path> sequenceTimeTable(const std::filesystem::path& folder, const std::string& prefix);

// The seconds of each frame, read from `table`. `frameFiles` are a sequence's file names in
// frame order (empty for a stack); `frames` is the number of frames. Throws InputError naming
// the table's file and the line that is wrong.
std::vector<double> readTimeTable(const std::filesystem::path& table, const std::vector<std::string>& frameFiles,
                                  std::size_t frames);

} // namespace nembra
