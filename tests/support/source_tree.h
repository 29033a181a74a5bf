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

// The comment on an export's declaration in the public header (its contract); empty when there is none.
inline std::string ExportContract(const std::string& name) {
    const std::string header = ReadSourceFile("include/vexlo/vexlo.h");
    const std::size_t declaration = header.find("VEXLO_CALL " + name + "(");
    if (declaration == std::string::npos) return {};
    const std::size_t end = header.rfind("*/", declaration);
    const std::size_t begin = end == std::string::npos ? end : header.rfind("/**", end);
    if (begin == std::string::npos) return {};
    // The comment must belong to this declaration: nothing but the declaration's own words may follow it.
    if (header.find(';', end) < declaration) return {};
    // As one line of words, so that a phrase broken across comment lines is still found.
    std::string words;
    const std::string comment = header.substr(begin + 3, end - begin - 3);
    for (std::size_t i = 0; i < comment.size(); ++i) {
        const char c = comment[i];
        if (c == '\n') {
            while (i + 1 < comment.size() && (comment[i + 1] == ' ' || comment[i + 1] == '*')) ++i;
            words += ' ';
        } else {
            words += c;
        }
    }
    return words;
}

}  // namespace vexlo::test
