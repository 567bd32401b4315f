// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace nembra {

// The one failure type of the measurement engine. what() is the fixed, short text
// that the analysis runs show to the user ("No Edge Detected", "Can't Fit Left", ...).
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace nembra
