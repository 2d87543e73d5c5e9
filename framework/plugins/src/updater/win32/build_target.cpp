#include "../build_target.hpp"

namespace fw::updater {

BuildTarget build_target() {
    // The packaging step of this build makes an NSIS installer.
    return {"windows", "x86_64", "nsis"};
}

}  // namespace fw::updater
