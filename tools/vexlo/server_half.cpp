#include "server_half.h"

#include <string_view>

namespace vexlo::cli {

bool NeedsServerHalf(int argc, const char* const* argv, const char* serverVariable) {
    if (serverVariable != nullptr && *serverVariable != '\0') return true;  // as the parse takes it (empty: unset)
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "serve" || word == "--server" || word.starts_with("--server=")) return true;
    }
    return false;
}

}  // namespace vexlo::cli
