// A file with given contents in the temporary directory, removed again at the end of its scope. Names carry a
// random token drawn once per process, so test processes running side by side do not meet.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace vexlo::test {

class TempFile {
public:
    explicit TempFile(std::string_view contents, std::string_view tag = "values") {
        static const std::string process = std::to_string(std::random_device{}());
        static int serial = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("vexlo_" + std::string(tag) + "_" + process + "_" + std::to_string(serial++) + ".txt"))
                    .string();
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            static_cast<void>(std::fwrite(contents.data(), 1, contents.size(), f));
            static_cast<void>(std::fclose(f));
        }
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace vexlo::test
