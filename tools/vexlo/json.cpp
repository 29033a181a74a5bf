/*
 * Builds a JSON value step by step and renders it as text, indented by Dump or on one line by
 * Compact. Writing through operator[] or Push turns the value into the container that call needs,
 * and both renderers recurse into the members and share JsonQuote for keys and strings.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vexlo::cli {

Json& Json::operator[](const std::string& key) {
    // A value of another kind is replaced, so a fresh null can be filled at once, but an array or
    // text held before is lost.
    if (!std::holds_alternative<Object>(value_)) value_ = Object{};
    Object& o = std::get<Object>(value_);
    // The returned reference holds only until the next member is added, since the vector may then
    // move its elements.
    for (auto& [k, v] : o) {
        if (k == key) return v;
    }
    o.emplace_back(key, Json());
    return o.back().second;
}

void Json::Push(Json v) {
    if (!std::holds_alternative<Array>(value_)) value_ = Array{};
    std::get<Array>(value_).push_back(std::move(v));
}

std::string JsonQuote(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", u);
                    out += esc;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string Json::Dump(int indent) const {
    // In {"a":[1]} dumped at 0, the key sits at column 2, the 1 at column 4 and the closing ] at
    // column 2.
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    const std::string close(static_cast<std::size_t>(indent), ' ');
    struct Visitor {
        int indent;
        const std::string& pad;
        const std::string& close;
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            // JSON has no notation for infinity or NaN.
            if (!std::isfinite(v)) return "null";
            char text[32];
            // The shortest form of a double fits in 32 characters. to_chars writes no terminator,
            // so r.ptr marks the end.
            const auto r = std::to_chars(text, text + sizeof text, v);
            return std::string(text, r.ptr);
        }
        std::string operator()(const std::string& s) const { return JsonQuote(s); }
        std::string operator()(const Array& a) const {
            if (a.empty()) return "[]";
            std::string out = "[\n";
            for (std::size_t i = 0; i < a.size(); ++i) {
                out += pad + a[i].Dump(indent + 2) + (i + 1 < a.size() ? ",\n" : "\n");
            }
            return out + close + "]";
        }
        std::string operator()(const Object& o) const {
            if (o.empty()) return "{}";
            std::string out = "{\n";
            for (std::size_t i = 0; i < o.size(); ++i) {
                out += pad + JsonQuote(o[i].first) + ": " + o[i].second.Dump(indent + 2) +
                       (i + 1 < o.size() ? ",\n" : "\n");
            }
            return out + close + "}";
        }
    };
    return std::visit(Visitor{indent, pad, close}, value_);
}

std::string Json::Compact() const {
    // Containers are joined here because Dump would break them over lines.
    if (const auto* a = std::get_if<Array>(&value_)) {
        std::string out = "[";
        for (std::size_t i = 0; i < a->size(); ++i) out += (i ? "," : "") + (*a)[i].Compact();
        return out + "]";
    }
    if (const auto* o = std::get_if<Object>(&value_)) {
        std::string out = "{";
        for (std::size_t i = 0; i < o->size(); ++i) {
            out += (i ? "," : "") + JsonQuote((*o)[i].first) + ":" + (*o)[i].second.Compact();
        }
        return out + "}";
    }
    return Dump();  // a scalar is one line already
}

}  // namespace vexlo::cli
