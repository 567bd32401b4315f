// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvReader.h"

namespace nembra {

std::vector<CsvRecord> readCsv(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    int line = 1;
    record.line = line;
    bool quoted = false;
    bool lineEmpty = true; // nothing read on the record's line yet
    const auto endRecord = [&] {
        if (!lineEmpty) {
            record.fields.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        field.clear();
        record = CsvRecord{};
        record.line = line;
        lineEmpty = true;
    };
    int quoteLine = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            quoteLine = line;
            lineEmpty = false;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
            lineEmpty = false;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r')
                ++i;
            ++line;
            endRecord();
        } else {
            field += c;
            lineEmpty = false;
        }
    }
    if (quoted)
        throw CsvFormatError("line " + std::to_string(quoteLine) + ": a quoted field is not closed");
    endRecord();
    return records;
}

} // namespace nembra
