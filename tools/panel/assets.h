// The page's files, embedded into the program at build time (no file of the page is read at run time, and the
// page loads nothing from elsewhere, so it works offline).
#pragma once

#include <cstddef>
#include <string_view>

namespace vexlo::panel {

struct Asset {
    std::string_view path;         // "/index.html"
    std::string_view contentType;  // "text/html; charset=utf-8"
    std::string_view body;
};

// The embedded files, in no particular order; `count` receives how many.
[[nodiscard]] const Asset* EmbeddedAssets(std::size_t* count);
// The file served at a request path ("/" is the page), or nullptr.
[[nodiscard]] const Asset* FindAsset(std::string_view path);

}  // namespace vexlo::panel
