// A small JSON value for the tool's machine-readable output: objects keep their insertion order, numbers print
// exactly (shortest form that reads back as the same binary64).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo::cli {

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() : value_(nullptr) {}
    Json(std::nullptr_t) : value_(nullptr) {}
    Json(bool b) : value_(b) {}
    Json(int v) : value_(static_cast<std::int64_t>(v)) {}
    Json(unsigned v) : value_(static_cast<std::int64_t>(v)) {}
    Json(long v) : value_(static_cast<std::int64_t>(v)) {}
    Json(unsigned long v) : value_(static_cast<std::int64_t>(v)) {}
    Json(long long v) : value_(static_cast<std::int64_t>(v)) {}
    Json(unsigned long long v) : value_(static_cast<std::int64_t>(v)) {}
    Json(double v) : value_(v) {}
    Json(const char* s) : value_(std::string(s)) {}
    Json(std::string s) : value_(std::move(s)) {}
    Json(Array a) : value_(std::move(a)) {}

    static Json MakeObject() {
        Json j;
        j.value_ = Object{};
        return j;
    }
    static Json MakeArray() {
        Json j;
        j.value_ = Array{};
        return j;
    }

    // Object member (added at the end if new) and array element.
    Json& operator[](const std::string& key);
    void Push(Json v);

    // Two-space indented text, no trailing newline.
    [[nodiscard]] std::string Dump(int indent = 0) const;
    // On one line, no spaces (for messages).
    [[nodiscard]] std::string Compact() const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> value_;
};

[[nodiscard]] std::string JsonQuote(const std::string& s);

}  // namespace vexlo::cli
