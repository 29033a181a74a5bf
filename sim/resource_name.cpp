/*
 * Parses a PXI resource string, from left to right, into either a chassis and slot or a bus and
 * device. A Cursor holds the position, and ParsePxiResource gives nothing at all when a piece does
 * not fit.
 */
#include "vexlo_sim/resource_name.h"

#include <cctype>
#include <string>

namespace vexlo::sim {

namespace {

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // The position moves only on a full match, so a failed try leaves the text for the next
    // alternative. Only the text is upper-cased: the word must be given in capitals.
    bool Literal(std::string_view word) {
        if (text_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) != word[i]) return false;
        }
        pos_ += word.size();
        return true;
    }

    bool Number(unsigned* out) {
        std::size_t start = pos_;
        unsigned long v = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) != 0) {
            v = v * 10 + static_cast<unsigned long>(text_[pos_] - '0');
            // Testing after each digit keeps v from overflowing: 65535 passes, 65536 fails.
            if (v > 0xFFFF) return false;
            ++pos_;
        }
        *out = static_cast<unsigned>(v);
        return pos_ > start;
    }

    bool AtEnd() const { return pos_ == text_.size(); }
    bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<PxiAddress> ParsePxiResource(std::string_view name) {
    Cursor c(name);
    PxiAddress a{PxiAddress::Form::BusDevice};
    if (!c.Literal("PXI")) return std::nullopt;
    // The board number may be left out, as in "PXI::"; the default then stands.
    if (!c.Peek(':') && !c.Number(&a.board)) return std::nullopt;
    if (!c.Literal("::")) return std::nullopt;
    if (c.Literal("CHASSIS")) {
        a.form = PxiAddress::Form::ChassisSlot;
        if (!c.Number(&a.chassis) || !c.Literal("::SLOT") || !c.Number(&a.slot)) return std::nullopt;
        if (c.Literal("::FUNC") && !c.Number(&a.function)) return std::nullopt;
    } else {
        unsigned first = 0;
        if (!c.Number(&first)) return std::nullopt;
        // The first number is a bus only if a dash follows: "3-15.1" is bus 3, device 15, function
        // 1, while "15" is device 15.
        if (c.Literal("-")) {
            a.bus = first;
            if (!c.Number(&a.device)) return std::nullopt;
        } else {
            a.device = first;
        }
        if (c.Literal(".") && !c.Number(&a.function)) return std::nullopt;
    }
    if (!c.AtEnd() && !c.Literal("::INSTR")) return std::nullopt;
    if (!c.AtEnd()) return std::nullopt;
    return a;
}

}  // namespace vexlo::sim
