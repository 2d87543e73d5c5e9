#pragma once

#include "framework/result.hpp"

namespace fw {

// The value of a successful operation that has nothing to give back: Result<Unit>.
struct Unit {};

using Status = Result<Unit>;

inline Status ok() {
    return Unit{};
}

}  // namespace fw
