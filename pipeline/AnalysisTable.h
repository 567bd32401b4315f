// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include "ExperimentClass.h"
#include "NumberFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace nembra {

// The analysis table written by the application's Save Analysis and by nembra-ca: its
// columns in file order, each a title and the record column its values come from. A new
// column is one more row here, for a key that contactNumbers or pendantNumbers fills.
struct TableColumn {
    const char* title;
    const char* key;
    // Frame number and time come from the contact-angle record, which has them for every
    // frame; the other columns of a pendant-drop table from the pendant-drop record.
    bool pendantRecord = false;
};

// The number columns of a table; a last column "Method" (tableMethodTitle) follows them.
const std::vector<TableColumn>& tableColumns(AnalysisType type);
inline constexpr const char* tableMethodTitle = "Method";

// The titles of the table, "Method" last.
std::vector<std::string> tableTitles(AnalysisType type);

// A frame's numbers as the table columns take them, empty where the result has no value
// (a failed frame, or a result of the other analysis).
std::vector<CsvNumber> tableNumbers(AnalysisType type, const FrameResult& result);

// A CSV field, quoted only when it holds a comma, a double quote or a line break.
std::string csvField(std::string_view text);
// Fields as one CSV line: quoted where needed, joined by commas, ended by CR LF.
std::string csvLine(const std::vector<std::string>& fields);

} // namespace nembra
