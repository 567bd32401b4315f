// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

namespace nembra {

// An input that cannot be read; what() says why, without the input's name, so that each
// front end can put the name in front.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace nembra
