#include "../build_target.hpp"

namespace fw::updater {

BuildTarget build_target() {
    // Linux builds are not packaged with an installer.
    return {"linux", "x86_64", std::nullopt};
}

}  // namespace fw::updater
