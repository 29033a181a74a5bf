// Reading the page's messages: a small JSON parser (objects, arrays, strings, numbers, true, false, null) into a
// tree. Malformed text is refused with where and why; depth and size are bounded by the caller's limits.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::panel {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    [[nodiscard]] Type GetType() const { return type_; }
    [[nodiscard]] bool IsNumber() const { return type_ == Type::Number; }
    [[nodiscard]] bool IsString() const { return type_ == Type::String; }
    [[nodiscard]] bool IsBool() const { return type_ == Type::Bool; }
    [[nodiscard]] bool IsArray() const { return type_ == Type::Array; }
    [[nodiscard]] bool IsObject() const { return type_ == Type::Object; }

    [[nodiscard]] double Number() const { return number_; }
    [[nodiscard]] bool Bool() const { return boolean_; }
    [[nodiscard]] const std::string& String() const { return text_; }
    [[nodiscard]] const std::vector<JsonValue>& Items() const { return items_; }
    // Member of an object; nullptr when absent (or not an object).
    [[nodiscard]] const JsonValue* Find(const std::string& key) const;

    static std::optional<JsonValue> Parse(std::string_view text, std::string* error);

private:
    friend class JsonParser;
    Type type_ = Type::Null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string text_;
    std::vector<JsonValue> items_;
    std::map<std::string, JsonValue, std::less<>> members_;
};

}  // namespace vexlo::panel
