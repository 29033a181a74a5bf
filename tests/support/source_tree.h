// Files of the source tree, for tests that check the tree itself: the names of the public header's exports, so
// that a table meant to cover every export fails when one is added without a row.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace vexlo::test {

// The whole file at a path below the source directory; empty when it cannot be read.
inline std::string ReadSourceFile(const std::string& relative) {
    std::string text;
    std::FILE* f = std::fopen((std::string(VEXLO_SOURCE_DIR) + "/" + relative).c_str(), "rb");
    if (f == nullptr) return text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    static_cast<void>(std::fclose(f));
    return text;
}

// Every function the public header declares, in the order it declares them.
inline std::vector<std::string> ExportNames() {
    const std::string header = ReadSourceFile("include/vexlo/vexlo.h");
    const std::regex declaration("VEXLO_CALL (Vexlo_[A-Za-z]+)\\(");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1].str());
    }
    return names;
}

}  // namespace vexlo::test
