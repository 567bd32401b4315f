// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nembra {

// A CSV text that cannot be read; what() says where.
class CsvFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The records of a CSV text with the common quoting rules: fields separated by commas,
// quoted when they hold a comma, a quote or a line break, a quote doubled inside quotes;
// lines end in LF or CR LF. Lines that are empty are skipped, and a leading UTF-8 byte
// order mark (as spreadsheets write one) is dropped. Each record keeps the number of the
// line it starts on. Throws CsvFormatError for a quote left open.
struct CsvRecord {
    int line = 0;
    std::vector<std::string> fields;
};
std::vector<CsvRecord> readCsv(std::string_view text);

} // namespace nembra
