/*
 * Serves "/" as the page itself and finds other embedded files by a linear search for the exact
 * path.
 */
#include "assets.h"

namespace vexlo::panel {

const Asset* FindAsset(std::string_view path) {
    if (path == "/") path = "/index.html";
    std::size_t count = 0;
    const Asset* all = EmbeddedAssets(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (all[i].path == path) return &all[i];
    }
    return nullptr;
}

}  // namespace vexlo::panel
