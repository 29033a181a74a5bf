// The bytes of the state files: plain little-endian values, written and read in order. The framing (magic and
// tagged sections) lives in module_state.cpp; each register group writes and reads the body of its own
// sections with these, beside its registers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vexlo::sim {

class StateWriter {
public:
    template <class T>
    void Put(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));  // the machines this runs on are little-endian
        out_.append(bytes, sizeof(T));
    }
    void Bytes(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    // A section: its tag, the length of its body, the body.
    void Section(std::uint32_t tag, const StateWriter& body) {
        Put(tag);
        Put(static_cast<std::uint64_t>(body.out_.size()));
        out_ += body.out_;
    }
    void Text(std::string_view text) { out_ += text; }
    [[nodiscard]] std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

class StateReader {
public:
    explicit StateReader(std::string_view in) : in_(in) {}
    template <class T>
    [[nodiscard]] bool Get(T* value) {
        if (in_.size() < sizeof(T)) return false;
        std::memcpy(value, in_.data(), sizeof(T));
        in_.remove_prefix(sizeof(T));
        return true;
    }
    [[nodiscard]] bool Bytes(std::size_t n, std::string_view* out) {
        if (in_.size() < n) return false;
        *out = in_.substr(0, n);
        in_.remove_prefix(n);
        return true;
    }
    // Consumes text when the bytes begin with it.
    [[nodiscard]] bool Text(std::string_view text) {
        if (in_.substr(0, text.size()) != text) return false;
        in_.remove_prefix(text.size());
        return true;
    }
    [[nodiscard]] bool Empty() const { return in_.empty(); }
    [[nodiscard]] std::string_view Rest() const { return in_; }

private:
    std::string_view in_;
};

}  // namespace vexlo::sim
