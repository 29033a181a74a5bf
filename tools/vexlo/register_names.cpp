#include "register_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vexlo::cli {

using namespace vexlo::reg;

namespace {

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
    static const std::vector<NamedRegister> names = Build();
    return names;
}

std::optional<NamedRegister> FindRegister(const std::string& text) {
    const std::string name = Upper(text);
    for (const NamedRegister& r : RegisterNames()) {
        if (r.name == name) return r;
    }
    Space space = Space::Bar0;
    std::string number = text;
    if (name.rfind("CFG:", 0) == 0) {
        space = Space::Cfg;
        number = text.substr(4);
    } else if (name.rfind("BAR0:", 0) == 0) {
        number = text.substr(5);
    }
    if (number.empty() || std::isdigit(static_cast<unsigned char>(number[0])) == 0) return std::nullopt;
    char* end = nullptr;
    const unsigned long long offset = std::strtoull(number.c_str(), &end, 0);
    if (*end != '\0') return std::nullopt;
    const Reg32 r{space, offset};
    for (const NamedRegister& known : RegisterNames()) {
        if (known.reg.space == space && known.reg.offset == offset) return known;
    }
    return NamedRegister{(space == Space::Cfg ? "cfg:" : "") + std::string("offset"), r, RegAccess::ReadWrite};
}

}  // namespace vexlo::cli
