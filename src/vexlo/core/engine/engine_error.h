#pragma once

#include <stdexcept>

namespace vexlo {

// A failure of an engine operation or a desktop hand-off whose message is shown to the user as
// it stands.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vexlo
