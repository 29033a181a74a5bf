// A scratch directory of one benchmark program (/tmp/vexlo-NAME-XXXXXX), made on first use and removed with
// everything in it when the program exits.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vexlo::bench {

inline std::filesystem::path ScratchDirectory(const char* name) {
    static std::filesystem::path made;
    if (made.empty()) {
        std::string pattern = std::string("/tmp/vexlo-") + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
    }
    return made;
}

}  // namespace vexlo::bench
