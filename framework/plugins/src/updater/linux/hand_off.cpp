/*
 * On Linux the hand-off to an installer always fails with an error, installing and exiting
 * nothing.
 */
#include "../installer.hpp"

namespace fw::updater {

Status hand_off_to_installer(const HandOff&) {
    return Error{
        "this Linux build has no installer: it checks, downloads and verifies updates but does not "
        "install them"};
}

}  // namespace fw::updater
