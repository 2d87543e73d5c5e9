#include "desktop/plugins.hpp"

namespace desktop {

void register_plugins(fw::AppBuilder& builder) {
    (void)builder;
}

}  // namespace desktop
