// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace nembra::cli {

// A minimal writer of one JSON object on one line, keys in the order they are added.
class JsonObject {
public:
    JsonObject& add(std::string_view key, double value);   // non-finite values become null
    JsonObject& add(std::string_view key, long long value);
    JsonObject& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(std::string_view key, std::string_view value);
    JsonObject& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    JsonObject& addNull(std::string_view key);
    // Inserts already formed JSON (an array or a nested object).
    JsonObject& addRaw(std::string_view key, std::string_view json);

    std::string str() const { return text_ + "}"; }

private:
    void key(std::string_view name);
    std::string text_ = "{";
};

// Shortest text that reads back to the same double; "null" for NaN and infinities.
std::string jsonNumber(double value);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

} // namespace nembra::cli
