// A C stream owned for the length of an operation: closed on every path, a failed close ignored (the files the
// driver opens are only read).
#pragma once

#include <cstdio>
#include <memory>

namespace vexlo {

struct FileCloser {
    void operator()(std::FILE* f) const { static_cast<void>(std::fclose(f)); }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vexlo
