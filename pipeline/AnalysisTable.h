// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include "ExperimentClass.h"
#include "NumberFormat.h"

#include <cstddef>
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

// The number columns of a table in file order. The column "Method" (tableMethodTitle) stands
// after the first tableLeadingColumns of them; the columns after it came later (the refined
// measurement's uncertainties, substrate line, volume and base) and were appended so that
// every earlier column of a stored file keeps its place.
const std::vector<TableColumn>& tableColumns(AnalysisType type);
std::size_t tableLeadingColumns(AnalysisType type);
inline constexpr const char* tableMethodTitle = "Method";

// The titles of the table, "Method" in its place.
std::vector<std::string> tableTitles(AnalysisType type);

// A frame's numbers as the table columns take them, empty where the result has no value
// (a failed frame, a result of the other analysis, a value only the refined measurement gives).
std::vector<CsvNumber> tableNumbers(AnalysisType type, const FrameResult& result);

// Whether a row has an empty field among the leading columns. Whole numbers are written
// without a decimal part when any row has one (formatCsvRow); the later columns hold real
// numbers only, and a standard measurement leaves them empty, which must not change how the
// leading ones are written.
bool hasEmptyLeadingField(AnalysisType type, const std::vector<CsvNumber>& row);
// A row's fields in file order: its formatted numbers with the method's name in its place.
std::vector<std::string> tableFields(AnalysisType type, std::vector<std::string> numbers, std::string method);

// A CSV field, quoted only when it holds a comma, a double quote or a line break.
std::string csvField(std::string_view text);
// Fields as one CSV line: quoted where needed, joined by commas, ended by CR LF.
std::string csvLine(const std::vector<std::string>& fields);

} // namespace nembra
