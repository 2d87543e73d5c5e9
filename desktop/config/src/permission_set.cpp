/*
 * Resolves the granted permissions through fw::resolve_permissions with two grant templates, one
 * Local with an empty origin and one Remote for the given origin, both for the label main. The
 * allowed and denied lists are then copied into a fresh set.
 */
#include "desktop/permission_set.hpp"

#include "desktop/permission_catalogues.hpp"

namespace desktop {

fw::Result<fw::PermissionSet> build_permission_set(const fw::CatalogueTable& catalogues,
                                                   std::string_view remote_origin) {
    const fw::GrantTemplate grants[] = {
        {fw::GrantContext::Kind::Local, "", {"main"}, {}},
        {fw::GrantContext::Kind::Remote, std::string(remote_origin), {"main"}, {}},
    };
    auto resolved = fw::resolve_permissions(catalogues, granted_permissions(), grants);
    if (!resolved) {
        return resolved.error();
    }
    fw::PermissionSet set;
    set.allowed = std::move(resolved->allowed);
    set.denied = std::move(resolved->denied);
    set.has_own_command_manifest = false;
    return set;
}

}  // namespace desktop
