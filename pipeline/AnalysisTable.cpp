// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisTable.h"

#include <algorithm>

namespace nembra {

const std::vector<TableColumn>& tableColumns(AnalysisType type)
{
    static const std::vector<TableColumn> contact{
        {"Frame Number", "framenum"},
        {"Time (s)", "time"},
        {"Left Angle (\u00B0)", "angle1"},
        {"Right Angle (\u00B0)", "angle2"},
        {"Average Angle (\u00B0)", "average_angle"},
        {"Left RMSE", "left rmse"},
        {"Right RMSE", "right rmse"},
        {"Left Contact Point (Pixel)", "left contact point"},
        {"Right Contact Point (Pixel)", "right contact point"},
        {"Droplet Width (Pixels)", "drop width"},
        // After "Method":
        {"Left Angle Uncertainty (\u00B0)", "left uncertainty"},
        {"Right Angle Uncertainty (\u00B0)", "right uncertainty"},
        {"Baseline Height (Pixel)", "baseline height"},
        {"Baseline Tilt (\u00B0)", "baseline tilt"},
        {"Drop Volume (\u00B5L)", "drop volume"},
        {"Base Diameter (mm)", "base diameter"},
    };
    static const std::vector<TableColumn> pendant{
        {"Frame Number", "framenum"},
        {"Time (s)", "time"},
        {"Surface Tension (mN/m)", "surface tension", true},
        {"RMSE", "rmse", true},
        {"Drop Volume (\u00B5L)", "drop volume", true},
        // After "Method":
        {"Surface Tension Uncertainty (mN/m)", "surface tension uncertainty", true},
    };
    return type == AnalysisType::Contact ? contact : pendant;
}

std::size_t tableLeadingColumns(AnalysisType type)
{
    return type == AnalysisType::Contact ? 10 : 5;
}

std::vector<std::string> tableTitles(AnalysisType type)
{
    std::vector<std::string> titles;
    for (const TableColumn& column : tableColumns(type))
        titles.emplace_back(column.title);
    titles.insert(titles.begin() + static_cast<std::ptrdiff_t>(tableLeadingColumns(type)), tableMethodTitle);
    return titles;
}

bool hasEmptyLeadingField(AnalysisType type, const std::vector<CsvNumber>& row)
{
    const std::size_t leading = std::min(row.size(), tableLeadingColumns(type));
    return hasEmptyField(std::vector<CsvNumber>(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(leading)));
}

std::vector<std::string> tableFields(AnalysisType type, std::vector<std::string> numbers, std::string method)
{
    const std::size_t at = std::min(numbers.size(), tableLeadingColumns(type));
    numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(at), std::move(method));
    return numbers;
}

std::vector<CsvNumber> tableNumbers(AnalysisType type, const FrameResult& result)
{
    std::vector<std::pair<std::string_view, RecordNumber>> numbers{{"framenum", std::int64_t{result.frame}},
                                                                   {"time", result.time}};
    if (type == AnalysisType::Contact && result.contact) {
        const auto values = contactNumbers(*result.contact);
        numbers.insert(numbers.end(), values.begin(), values.end());
        for (const auto& [key, value] : refinedContactNumbers(*result.contact))
            if (value)
                numbers.emplace_back(key, *value);
    } else if (type == AnalysisType::Pendant && result.pendant) {
        const auto values = pendantNumbers(*result.pendant);
        numbers.insert(numbers.end(), values.begin(), values.end());
    }
    std::vector<CsvNumber> row;
    for (const TableColumn& column : tableColumns(type)) {
        // The first entry of a key wins: the frame's own number and time come first.
        const auto it = std::find_if(numbers.begin(), numbers.end(),
                                     [&](const auto& entry) { return entry.first == column.key; });
        row.push_back(it == numbers.end() ? CsvNumber{} : toCsvNumber(it->second));
    }
    return row;
}

std::string csvField(std::string_view text)
{
    // Quotes inside a quoted field are doubled: a"b,c becomes "a""b,c", while plain text is
    // returned unchanged.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The comma goes before each field but the first, so none trails and an empty list gives
        // just the line ending.
        if (i)
            line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

} // namespace nembra
