/*
 * Turns JSON text into a JsonValue tree in one pass by recursive descent. Parse makes a parser
 * over the text and calls Document, which reads one value and insists that nothing but white space
 * follows it. Value looks at the first character and hands over to the reader for that kind;
 * arrays and objects call Value again for their contents. The readers share the position pos_ and
 * stop at the first failure by returning false, leaving the message in error_.
 */
#include "json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vexlo::panel {

namespace {
// The outermost value has depth 0, so 33 arrays inside one another still parse, while anything
// inside the 33rd has depth 33 and is refused. Without a bound, deep nesting would use up the call
// stack.
constexpr int MAX_DEPTH = 32;
}

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : s_(text) {}

    bool Document(JsonValue* out) {
        if (!Value(out, 0)) return false;
        Space();
        if (pos_ != s_.size()) return Fail("text after the end of the value");
        return true;
    }
    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    // Keeps the first message, with an offset in bytes counted from 0, and returns false so that a
    // reader can fail in one statement.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = std::string(why) + " at character " + std::to_string(pos_);
        return false;
    }
    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    // Compares a prefix only: of "trueish" it takes true, and the letters left over are refused by
    // whoever reads next.
    bool Literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return Fail("unknown word");
        pos_ += word.size();
        return true;
    }
    bool Value(JsonValue* v, int depth) {
        if (depth > MAX_DEPTH) return Fail("nested too deeply");
        Space();
        if (pos_ >= s_.size()) return Fail("a value is missing");
        const char c = s_[pos_];
        if (c == '{') return Object(v, depth);
        if (c == '[') return Array(v, depth);
        if (c == '"') {
            v->type_ = JsonValue::Type::String;
            return String(&v->text_);
        }
        if (c == 't' || c == 'f') {
            v->type_ = JsonValue::Type::Bool;
            v->boolean_ = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v->type_ = JsonValue::Type::Null;
            return Literal("null");
        }
        // Whatever starts no other kind lands here; Number refuses it as "not a value" when no
        // digit comes.
        return Number(v);
    }
    bool Number(JsonValue* v) {
        const std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ > from;
        };
        if (!digits()) return Fail("not a value");
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digits()) return Fail("digits must follow the decimal point");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return Fail("digits must follow the exponent");
        }
        // strtod needs a terminating zero, which a view into the text need not have, so the
        // scanned part is copied.
        const std::string text(s_.substr(start, pos_ - start));
        errno = 0;
        const double d = std::strtod(text.c_str(), nullptr);
        // 1e999 becomes infinity and is refused here; a number too small for a double comes out as
        // zero or close to it and passes.
        if (!std::isfinite(d)) return Fail("number out of range");
        v->type_ = JsonValue::Type::Number;
        v->number_ = d;
        return true;
    }
    // Appends a code point as one to four bytes. U+20AC takes three: 0xE0 | 2, 0x80 | 2 and 0x80 |
    // 0x2C give E2 82 AC.
    static void Utf8(unsigned cp, std::string* out) {
        if (cp < 0x80) {
            *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out += static_cast<char>(0xC0 | (cp >> 6));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out += static_cast<char>(0xE0 | (cp >> 12));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (cp >> 18));
            *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool Hex4(unsigned* cp) {
        if (pos_ + 4 > s_.size()) return Fail("a \\u escape needs four hexadecimal digits");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else return Fail("a \\u escape needs four hexadecimal digits");
        }
        *cp = v;
        return true;
    }
    bool String(std::string* out) {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string");
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unclosed
            // string.
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(&cp)) return false;
                    // A code point above U+FFFF comes as two escapes, a high and a low half. D83D
                    // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        unsigned low = 0;
                        if (!Hex4(&low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("an unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        return Fail("an unpaired surrogate");
                    }
                    Utf8(cp, out);
                    break;
                }
                default: return Fail("an unknown escape");
            }
        }
        return Fail("a string is not closed");
    }
    bool Array(JsonValue* v, int depth) {
        ++pos_;
        v->type_ = JsonValue::Type::Array;
        Space();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        // After a comma another value must follow, so [1,] fails inside Value.
        for (;;) {
            JsonValue item;
            if (!Value(&item, depth + 1)) return false;
            v->items_.push_back(std::move(item));
            Space();
            if (pos_ >= s_.size()) return Fail("an array is not closed");
            const char c = s_[pos_++];
            if (c == ']') return true;
            if (c != ',') return Fail("a comma or ] must follow an array element");
        }
    }
    bool Object(JsonValue* v, int depth) {
        ++pos_;
        v->type_ = JsonValue::Type::Object;
        Space();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            Space();
            if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("a member name must be a string");
            std::string key;
            if (!String(&key)) return false;
            Space();
            if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("a colon must follow a member name");
            ++pos_;
            JsonValue member;
            if (!Value(&member, depth + 1)) return false;
            // A repeated name replaces the earlier member: {"a":1,"a":2} gives 2.
            v->members_.insert_or_assign(std::move(key), std::move(member));
            Space();
            if (pos_ >= s_.size()) return Fail("an object is not closed");
            const char c = s_[pos_++];
            if (c == '}') return true;
            if (c != ',') return Fail("a comma or } must follow an object member");
        }
    }

    // A view, so the text must outlive the parser; Parse keeps the parser no longer than its own
    // call.
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;
};

// The pointer leads into this value's own map and is good only while that member exists.
const JsonValue* JsonValue::Find(const std::string& key) const {
    if (type_ != Type::Object) return nullptr;
    const auto it = members_.find(key);
    return it == members_.end() ? nullptr : &it->second;
}

// error may be null and is written only on failure, when the partly filled tree is dropped.
std::optional<JsonValue> JsonValue::Parse(std::string_view text, std::string* error) {
    JsonParser parser(text);
    JsonValue v;
    if (!parser.Document(&v)) {
        if (error != nullptr) *error = parser.Error();
        return std::nullopt;
    }
    return v;
}

}  // namespace vexlo::panel
