/*
 * Fixed Windows x86_64 target, with the bundle type this build reports.
 */
#include "../build_target.hpp"

#include "framework/bundle_type.hpp"

namespace fw::updater {

BuildTarget build_target() {
    return {"windows", "x86_64", bundle_type()};
}

}  // namespace fw::updater
