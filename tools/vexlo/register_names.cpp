/*
 * Turns what a user types into a register. The named registers are built once from the register
 * table and shared by all lookups. A lookup tries the text as a name first, then as an offset with
 * an optional space prefix; an offset with a table entry gives that entry, and another valid
 * number gives a generic one.
 */
#include "register_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vexlo::cli {

using namespace vexlo::reg;

namespace {

constexpr unsigned long long MAX_OFFSET = 0xFFFF'FFFFull;  // the 32 bits of a bus offset

// Decimal, or hexadecimal after 0x: never octal ("040" is forty), and a number beyond max is none (no saturation).
std::optional<unsigned long long> ReadOffset(const std::string& text, unsigned long long max) {
    std::size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    // Only empty text ends here: a bare "0x" is too short for the prefix test and fails as decimal
    // at its 'x'.
    if (i >= text.size()) return std::nullopt;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        unsigned digit = 0;
        if (std::isdigit(ch) != 0) {
            digit = ch - '0';
        } else if (base == 16 && std::isxdigit(ch) != 0) {
            digit = static_cast<unsigned>(std::tolower(ch) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so value never passes max. For 4294967296 the last digit
        // finds 429496729 above (4294967295 - 6) / 10 = 429496728 and is refused.
        if (value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Every register of the register table, configuration space first, then BAR0 by offset.
std::vector<NamedRegister> Build() {
    std::vector<NamedRegister> all;
    ForEachRegister([&](const RegisterAt& r) {
        all.push_back({RegisterName(r), Reg32{r.row->space, r.offset}, r.row->access});
    });
    std::stable_sort(all.begin(), all.end(), [](const NamedRegister& x, const NamedRegister& y) {
        if (x.reg.space != y.reg.space) return x.reg.space == Space::Cfg;
        return x.reg.offset < y.reg.offset;
    });
    return all;
}

std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

const std::vector<NamedRegister>& RegisterNames() {
    // Built on the first call; the returned reference stays valid until the program exits.
    static const std::vector<NamedRegister> names = Build();
    return names;
}

std::optional<NamedRegister> FindRegister(const std::string& text) {
    // Only the input is put in upper case, so a table name containing lower-case letters would not
    // match.
    const std::string name = Upper(text);
    for (const NamedRegister& r : RegisterNames()) {
        if (r.name == name) return r;
    }
    // A number without a prefix means BAR0.
    Space space = Space::Bar0;
    std::string number = text;
    if (name.rfind("CFG:", 0) == 0) {
        space = Space::Cfg;
        number = text.substr(4);
    } else if (name.rfind("BAR0:", 0) == 0) {
        number = text.substr(5);
    }
    if (number.empty() || std::isdigit(static_cast<unsigned char>(number[0])) == 0) return std::nullopt;
    const std::optional<unsigned long long> parsed = ReadOffset(number, MAX_OFFSET);
    if (!parsed) return std::nullopt;
    const ViBusAddress offset = *parsed;
    const Reg32 r{space, offset};
    for (const NamedRegister& known : RegisterNames()) {
        if (known.reg.space == space && known.reg.offset == offset) return known;
    }
    // An offset the table does not name is still accepted, marked read-write, under the name
    // "offset" or "cfg:offset".
    return NamedRegister{(space == Space::Cfg ? "cfg:" : "") + std::string("offset"), r, RegAccess::ReadWrite};
}

}  // namespace vexlo::cli
