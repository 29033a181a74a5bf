/*
 * Turns trace text into a checked Trace, one line at a time. ReadTrace loads the whole file and
 * hands it to ParseTrace, which cuts it at newlines and runs a fresh LineParser on each line to
 * get a flat map of keys to values. ReadHeader takes the first map and ReadCall the later ones,
 * both pulling typed, range-checked values out through Fields. Failures travel upward as a reason
 * text, to which ParseTrace adds the line number. The first failure ends the reading, and the
 * calls accepted before it stay in the result.
 */
#include "trace/trace_file.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <variant>

namespace vexlo::trace {

namespace {

// The records are flat objects of integers and texts (and, in a header, perhaps other plain values).
using Value = std::variant<std::int64_t, std::uint64_t, std::string, bool, std::nullptr_t>;
using Object = std::map<std::string, Value, std::less<>>;

// A parser for one line and one use: pos_ only moves forward and is not reset, so ParseObject is
// to be called once per instance. Nested objects and arrays are refused by ParseValue.
class LineParser {
public:
    explicit LineParser(std::string_view text) : s_(text) {}

    // nullopt with why_ set on malformed text.
    std::optional<Object> ParseObject() {
        Object out;
        Skip();
        if (!Eat('{')) return Fail("does not start with '{'");
        Skip();
        if (Eat('}')) return Finish(std::move(out));
        // One key and value per round. After a comma the loop goes back to ParseString, so a
        // trailing comma as in {"a":1,} fails there for want of a quoted key.
        for (;;) {
            Skip();
            std::string key;
            if (!ParseString(&key)) return std::nullopt;
            Skip();
            if (!Eat(':')) return Fail("no ':' after key \"" + key + "\"");
            Skip();
            Value v;
            if (!ParseValue(&v)) return std::nullopt;
            // emplace keeps the first entry and reports false for a repeated key. Without this
            // check one of two contradicting values would win silently.
            if (!out.emplace(key, std::move(v)).second) return Fail("key \"" + key + "\" appears twice");
            Skip();
            if (Eat(',')) continue;
            if (Eat('}')) break;
            return Fail("expected ',' or '}'");
        }
        return Finish(std::move(out));
    }
    // Empty until something has failed, so it has meaning only after ParseObject returned nullopt.
    [[nodiscard]] const std::string& Why() const { return why_; }

private:
    // Only blanks may follow the closing brace, so two objects run together on one line are
    // refused rather than half read.
    std::optional<Object> Finish(Object o) {
        Skip();
        if (pos_ != s_.size()) return Fail("text after the object's end");
        return o;
    }
    // Keeps the first reason, which is the one nearest the problem. The column is that of the next
    // unread byte, counted from 1. Returning nullopt lets ParseObject fail in a single statement.
    std::nullopt_t Fail(const std::string& why) {
        if (why_.empty()) why_ = why + " (column " + std::to_string(pos_ + 1) + ")";
        return std::nullopt;
    }
    // Newlines are absent here because ParseTrace splits on them. '\r' counts as blank so that a
    // line ending in "\r\n" still parses.
    void Skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
    }
    bool Eat(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Appends the decoded bytes to *out, so callers pass an empty string. Bytes from 0x80 up are
    // taken over as they are, with no check of their encoding.
    bool ParseString(std::string* out) {
        if (!Eat('"')) {
            Fail("expected a text in double quotes");
            return false;
        }
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: a byte such as 0xE9 would otherwise compare
            // as negative and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("a control character inside a text");
                return false;
            }
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // A backslash was the last byte of the line, so leave the loop and report the missing
            // closing quote.
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out->push_back('"'); break;
                case '\\': out->push_back('\\'); break;
                case '/': out->push_back('/'); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) break;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = s_[pos_++];
                        code <<= 4;
                        if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
                        else {
                            Fail("a bad \\u escape");
                            return false;
                        }
                    }
                    // Texts here are resource names and paths: bytes as the interposer escaped them.
                    if (code > 0xFF) {
                        Fail("a \\u escape beyond one byte");
                        return false;
                    }
                    out->push_back(static_cast<char>(code));
                    break;
                }
                default: Fail("an unknown escape"); return false;
            }
        }
        Fail("a text without its closing quote");
        return false;
    }
    // Picks the kind of value from its first byte. Stray text behind a value, as in truex or 12x,
    // is left unread and makes ParseObject fail when it looks for ',' or '}'.
    bool ParseValue(Value* v) {
        if (pos_ >= s_.size()) {
            Fail("a key without a value");
            return false;
        }
        const char c = s_[pos_];
        if (c == '"') {
            std::string text;
            if (!ParseString(&text)) return false;
            *v = std::move(text);
            return true;
        }
        if (s_.substr(pos_, 4) == "true") {
            pos_ += 4;
            *v = true;
            return true;
        }
        if (s_.substr(pos_, 5) == "false") {
            pos_ += 5;
            *v = false;
            return true;
        }
        if (s_.substr(pos_, 4) == "null") {
            pos_ += 4;
            *v = nullptr;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            // The sign decides the stored type: without '-' the value is a uint64_t, with it an
            // int64_t. Fields::Integer relies on this split.
            const bool negative = c == '-';
            if (negative) ++pos_;
            const std::size_t digitsAt = pos_;
            std::uint64_t magnitude = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                const auto d = static_cast<std::uint64_t>(s_[pos_] - '0');
                // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
                // magnitude 1844674407370955161 a next digit 5 still fits and gives
                // 18446744073709551615, while a 6 lowers the limit to 1844674407370955160 and is
                // refused.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                    Fail("a number too large");
                    return false;
                }
                magnitude = magnitude * 10 + d;
                ++pos_;
            }
            if (pos_ == digitsAt) {
                Fail("a '-' without digits");
                return false;
            }
            if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) {
                Fail("a number that is not a whole number");
                return false;
            }
            if (!negative) {
                *v = magnitude;
                return true;
            }
            // A negative number may reach 2^63, one more than the largest int64_t. Negating
            // magnitude - 1 and then subtracting 1 avoids overflow on the way: 5 gives -4 - 1 =
            // -5, and 2^63 gives exactly the smallest int64_t.
            if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u) {
                Fail("a number too small");
                return false;
            }
            *v = magnitude == 0 ? std::int64_t{0} : -static_cast<std::int64_t>(magnitude - 1u) - 1;
            return true;
        }
        Fail("a value that is not a number, a text, true, false or null");
        return false;
    }

    // Not owned: the text must outlive the parser. In ParseTrace it points into the caller's
    // string.
    std::string_view s_;
    // Next unread byte. It never passes s_.size(), which the substr calls in ParseValue need in
    // order not to throw.
    std::size_t pos_ = 0;
    std::string why_;
};

// Field access with the line's error.
class Fields {
public:
    // Keeps a reference, so the Object must outlive this view.
    explicit Fields(const Object& o) : o_(o) {}

    bool Has(std::string_view key) const { return o_.find(key) != o_.end(); }

    // A whole number within [lo, hi].
    bool Integer(std::string_view key, std::int64_t lo, std::uint64_t hi, std::int64_t* signedOut,
                 std::uint64_t* unsignedOut, std::string* why) const {
        auto it = o_.find(key);
        if (it == o_.end()) {
            *why = "no \"" + std::string(key) + "\"";
            return false;
        }
        // Values written without a sign arrive here and need only the upper bound. The negative
        // ones, and "-0", come as int64_t below and need only the lower bound.
        if (const auto* u = std::get_if<std::uint64_t>(&it->second)) {
            if (*u > hi) {
                *why = "\"" + std::string(key) + "\" " + std::to_string(*u) + " is out of range";
                return false;
            }
            if (unsignedOut != nullptr) *unsignedOut = *u;
            // Keeps the value only while hi fits an int64_t. The callers that pass signedOut limit
            // hi to the uint32_t maximum.
            if (signedOut != nullptr) *signedOut = static_cast<std::int64_t>(*u);
            return true;
        }
        if (const auto* s = std::get_if<std::int64_t>(&it->second)) {
            if (*s < lo) {
                *why = "\"" + std::string(key) + "\" " + std::to_string(*s) + " is out of range";
                return false;
            }
            if (signedOut != nullptr) *signedOut = *s;
            if (unsignedOut != nullptr) *unsignedOut = static_cast<std::uint64_t>(*s);
            return true;
        }
        *why = "\"" + std::string(key) + "\" is not a whole number";
        return false;
    }
    // The default limit is the largest T, so the narrowing cast loses nothing: 4294967296 is
    // refused for a uint32_t field. A caller giving its own hi must keep it within T. *out is
    // untouched on failure.
    template <class T>
    bool Unsigned(std::string_view key, T* out, std::string* why, std::uint64_t hi = std::numeric_limits<T>::max()) const {
        std::uint64_t v = 0;
        if (!Integer(key, 0, hi, nullptr, &v, why)) return false;
        *out = static_cast<T>(v);
        return true;
    }
    bool Text(std::string_view key, std::string* out, std::string* why) const {
        auto it = o_.find(key);
        if (it == o_.end()) {
            *why = "no \"" + std::string(key) + "\"";
            return false;
        }
        const auto* s = std::get_if<std::string>(&it->second);
        if (s == nullptr) {
            *why = "\"" + std::string(key) + "\" is not a text";
            return false;
        }
        *out = *s;
        return true;
    }

private:
    const Object& o_;
};

// Tries the enumerators by number, so Fn must run from 0 without gaps and FN_COUNT must grow with
// it. The match is exact, including case.
std::optional<Fn> FnByName(std::string_view name) {
    for (std::size_t i = 0; i < FN_COUNT; ++i) {
        const auto fn = static_cast<Fn>(i);
        if (FnName(fn) == name) return fn;
    }
    return std::nullopt;
}

// Only the format version is compulsory. The other fields are informative: when one is absent or
// of the wrong type, its default in Header stays and the trace is still read.
bool ReadHeader(const Object& o, Header* h, std::string* why) {
    Fields f(o);
    if (!f.Has(HEADER_KEY)) {
        *why = "not a vexlo I/O trace: the first line has no \"" + std::string(HEADER_KEY) + "\"";
        return false;
    }
    std::uint64_t version = 0;
    if (!f.Integer(HEADER_KEY, 0, 1000, nullptr, &version, why)) return false;
    if (version != static_cast<std::uint64_t>(FORMAT_VERSION)) {
        *why = "trace format " + std::to_string(version) + ", this tool reads format " + std::to_string(FORMAT_VERSION);
        return false;
    }
    h->version = static_cast<int>(version);
    std::string ignored;
    if (f.Has("pid")) f.Unsigned("pid", &h->pid, &ignored);
    if (f.Has("program")) f.Text("program", &h->program, &ignored);
    if (f.Has("started")) f.Text("started", &h->started, &ignored);
    if (f.Has("visa")) f.Text("visa", &h->visa, &ignored);
    return true;
}

// On failure *c may be partly filled, and ParseTrace then drops it. Keys that are not asked for
// are ignored.
bool ReadCall(const Object& o, Call* c, std::string* why) {
    Fields f(o);
    std::string name;
    // Read first because the name selects the fields required below and is put in front of every
    // later reason.
    if (!f.Text("fn", &name, why)) return false;
    const std::optional<Fn> fn = FnByName(name);
    if (!fn) {
        *why = "\"" + name + "\" is not one of the six VISA functions of a trace";
        return false;
    }
    c->fn = *fn;
    auto fail = [&](const std::string& inner) {
        *why = name + ": " + inner;
        return false;
    };
    std::string inner;
    if (!f.Unsigned("seq", &c->seq, &inner)) return fail(inner);
    // Accepts both spellings of a 32-bit status. 3221159936 (0xBFFF0000) passes the range check
    // and is folded below to -1073807360, the same value a signed record would give.
    if (!f.Integer("status", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max(),
                   &c->status, nullptr, &inner)) {
        return fail(inner);
    }
    // A status written unsigned (0xBFFF....) is the same 32-bit value.
    c->status = static_cast<std::int32_t>(static_cast<std::uint32_t>(c->status));
    if (!f.Unsigned("thread", &c->thread, &inner)) return fail(inner);
    if (!f.Unsigned("t_ns", &c->startNs, &inner)) return fail(inner);
    if (!f.Unsigned("dur_ns", &c->durationNs, &inner)) return fail(inner);
    // The recorder leaves "vi" out of an open when the program passed no place for the session.
    // c->vi then stays empty, which differs from a recorded session 0.
    const bool viRequired = c->fn != Fn::OpenDefaultRM && c->fn != Fn::Open;
    if (f.Has("vi") || viRequired) {
        std::uint32_t vi = 0;
        if (!f.Unsigned("vi", &vi, &inner)) return fail(inner);
        c->vi = vi;
    }
    switch (c->fn) {
        case Fn::OpenDefaultRM:
        case Fn::Close: break;
        case Fn::Open:
            if (!f.Unsigned("rm", &c->rm, &inner) || !f.Text("rsrc", &c->rsrc, &inner) ||
                !f.Unsigned("mode", &c->mode, &inner) || !f.Unsigned("timeout", &c->timeout, &inner)) {
                return fail(inner);
            }
            break;
        case Fn::GetAttribute:
            if (!f.Unsigned("attr", &c->attr, &inner)) return fail(inner);
            // Either key makes both compulsory. With neither, size stays 0 and value empty, as for
            // an attribute that FindAttribute does not know.
            if (f.Has("size") || f.Has("value")) {
                if (!f.Unsigned("size", &c->size, &inner, 8)) return fail(inner);
                std::int64_t v = 0;
                if (!f.Integer("value", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint32_t>::max(),
                               &v, nullptr, &inner)) {
                    return fail(inner);
                }
                c->value = v;
            }
            break;
        case Fn::In32:
        case Fn::Out32: {
            if (!f.Unsigned("space", &c->space, &inner) || !f.Unsigned("offset", &c->offset, &inner)) return fail(inner);
            // For viOut32 the word is an argument and must be there. For viIn32 it is missing when
            // the program passed a null pointer. Reading through uint32_t keeps 0xFFFFFFFF as
            // 4294967295, not -1.
            if (f.Has("value") || c->fn == Fn::Out32) {
                std::uint32_t v = 0;
                if (!f.Unsigned("value", &v, &inner)) return fail(inner);
                c->value = v;
            }
            break;
        }
    }
    return true;
}

}  // namespace

std::string TraceError::Text(const std::string& path) const {
    return line == 0 ? path + ": " + why : path + ":" + std::to_string(line) + ": " + why;
}

Trace ParseTrace(const std::string& text) {
    Trace t;
    std::size_t at = 0;
    std::size_t lineNo = 0;
    // The loop below would not run at all for empty text and would return a Trace without an
    // error.
    if (text.empty()) {
        t.error = TraceError{1, "an empty file, not a vexlo I/O trace (no header line)"};
        return t;
    }
    while (at < text.size()) {
        ++lineNo;
        // For "ab\ncd" the first line is "ab" and at moves to 3; the second finds no newline,
        // takes "cd" and ends the loop. A final newline starts no extra line, but an empty line in
        // between is parsed and refused.
        const std::size_t end = text.find('\n', at);
        const bool complete = end != std::string::npos;
        const std::string_view line(text.data() + at, (complete ? end : text.size()) - at);
        at = complete ? end + 1 : text.size();
        LineParser parser(line);
        std::optional<Object> object = parser.ParseObject();
        if (!object) {
            std::string why = complete ? "malformed: " + parser.Why()
                                       : "truncated: the last line ends without its newline, in the middle of a "
                                         "record (the traced program may have been killed while it was written)";
            if (lineNo == 1) why = "not a vexlo I/O trace: " + (complete ? "the first line is not a JSON object: " + parser.Why() : why);
            t.error = TraceError{lineNo, why};
            return t;
        }
        std::string why;
        if (lineNo == 1) {
            if (!ReadHeader(*object, &t.header, &why)) {
                t.error = TraceError{lineNo, why};
                return t;
            }
            continue;
        }
        Call c;
        c.line = lineNo;
        if (!ReadCall(*object, &c, &why)) {
            t.error = TraceError{lineNo, why};
            return t;
        }
        // A whole record without its newline is still refused and not added to calls.
        if (!complete) {
            t.error = TraceError{lineNo, "truncated: the last line ends without its newline"};
            return t;
        }
        // The recorder numbers calls from 0, so with two calls held the next must carry seq 2; a 3
        // means one was lost. Accepted calls therefore satisfy calls[i].seq == i.
        if (c.seq != t.calls.size()) {
            t.error = TraceError{lineNo, "seq " + std::to_string(c.seq) + " where " + std::to_string(t.calls.size()) +
                                             " comes next: calls are missing or out of order"};
            return t;
        }
        t.calls.push_back(std::move(c));
    }
    return t;
}

Trace ReadTrace(const std::string& path) {
    // Binary mode keeps the bytes as they are on Windows too, where text mode would translate line
    // ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Trace t;
        t.error = TraceError{0, "cannot be opened"};
        return t;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        Trace t;
        t.error = TraceError{0, "cannot be read"};
        return t;
    }
    // An empty file arrives here as empty text and gets its error from ParseTrace.
    return ParseTrace(text.str());
}

}  // namespace vexlo::trace
