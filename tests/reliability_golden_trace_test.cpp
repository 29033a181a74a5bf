// Golden traces: the VISA calls of every representative call (support/representative_calls.h), in its prepared
// state on the virtual clock, written one per line (the pause before it, the operation, the register and the
// value) and compared with tests/golden/<call>.txt. A change to any export's register behaviour shows there as a
// readable diff. Traces longer than FULL_LINES keep their first and last lines, the count of every operation on
// every register, and a hash of every call.
//
// To write the files anew after a deliberate change:  VEXLO_UPDATE_GOLDEN=1 build/default/tests/reliability_golden_trace_test
#include "support/representative_calls.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

constexpr std::size_t FULL_LINES = 2000;
constexpr std::size_t HEAD_LINES = 500;
constexpr std::size_t TAIL_LINES = 250;
const char* const GOLDEN_DIR = "tests/golden";

std::string Hex(ViUInt32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

const char* AttributeName(ViBusAddress attribute) {
    switch (attribute) {
        case VI_ATTR_MANF_ID: return "VI_ATTR_MANF_ID";
        case VI_ATTR_MODEL_CODE: return "VI_ATTR_MODEL_CODE";
        case VI_ATTR_SLOT: return "VI_ATTR_SLOT";
        default: return "attribute";
    }
}

// What the line names: the register, or the VISA call (with the attribute it reads).
std::string Subject(const sim::Access& a) {
    switch (a.op) {
        case Op::In32:
        case Op::Out32: return a.name != nullptr ? a.name : "offset " + Hex(static_cast<ViUInt32>(a.offset));
        case Op::GetAttribute: return std::string("viGetAttribute ") + AttributeName(a.offset);
        case Op::Open: return "viOpen";
        case Op::Close: return "viClose";
        case Op::OpenDefaultRM: return "viOpenDefaultRM";
    }
    return "?";
}

const char* OpText(Op op) {
    switch (op) {
        case Op::In32: return "R";
        case Op::Out32: return "W";
        default: return "-";
    }
}

// A register access names the register and its place beside it, so that an entry of the register table that
// moved shows here: "CH_CONTROL[3] (0x180)", "PCI_ID (cfg 0x000)".
std::string SubjectAndPlace(const sim::Access& a) {
    if (a.op != Op::In32 && a.op != Op::Out32) return Subject(a);
    char place[32];
    std::snprintf(place, sizeof place, " (%s0x%03llX)", a.space == VI_PXI_CFG_SPACE ? "cfg " : "",
                  static_cast<unsigned long long>(a.offset));
    return Subject(a) + place;
}

// "  +1.010 ms  W  CH_CONTROL[3] (0x180)          0x00010000"; a status other than VI_SUCCESS follows the value.
std::string Line(const sim::Access& a, double previous) {
    char pause[32];
    std::snprintf(pause, sizeof pause, "+%.3f ms", (a.time - previous) * 1e3);
    char line[160];
    const bool valued = a.op == Op::In32 || a.op == Op::Out32 || a.op == Op::GetAttribute;
    std::snprintf(line, sizeof line, "%12s  %s  %-34s %s", pause, OpText(a.op), SubjectAndPlace(a).c_str(),
                  valued ? Hex(a.value).c_str() : "");
    std::string text = line;
    if (a.status != VI_SUCCESS) text += "  status " + Hex(static_cast<ViUInt32>(a.status));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A register without its index: "CH_CONTROL[3]" counts as "CH_CONTROL".
std::string Family(const sim::Access& a) {
    std::string s = Subject(a);
    const auto bracket = s.find('[');
    return bracket == std::string::npos ? s : s.substr(0, bracket) + "[]";
}

std::string Render(const RepresentativeCall& c, const std::vector<sim::Access>& trace, ViStatus status,
                   double start) {
    const std::size_t n = trace.size();
    std::ostringstream out;
    out << "# " << FullName(c) << ": " << n << " VISA calls, status " << Hex(static_cast<ViUInt32>(status)) << "\n";
    out << "# pause before, operation (R read, W write, - another VISA call), register, value\n";
    const bool whole = n <= FULL_LINES;
    for (std::size_t i = 0; i < n; ++i) {
        if (!whole && i == HEAD_LINES) {
            out << "# ... " << n - HEAD_LINES - TAIL_LINES << " calls left out ...\n";
            i = n - TAIL_LINES;
        }
        out << Line(trace[i], i == 0 ? start : trace[i - 1].time) << "\n";
    }
    if (whole) return out.str();

    // The whole trace, also where its lines are left out: the count of every operation on every register, and
    // a hash of every call (operation, place, value, status and pause in microseconds).
    std::map<std::pair<Op, const char*>, std::uint64_t> byName;
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    auto mix = [&hash](std::uint64_t v) {
        for (int b = 0; b < 8; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFFu)) * 0x100000001b3u;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const sim::Access& a = trace[i];
        ++byName[{a.op, a.name}];
        mix(static_cast<std::uint64_t>(a.op) << 32 | a.space);
        mix(a.op == Op::Open ? 0 : a.offset);  // viOpen records its resource manager there, a session number
        mix(static_cast<std::uint64_t>(a.value) << 32 | static_cast<ViUInt32>(a.status));
        mix(static_cast<std::uint64_t>(std::llround(((a.time - (i == 0 ? start : trace[i - 1].time)) * 1e6))));
    }
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [key, count] : byName) {
        sim::Access a{};
        a.op = key.first;
        a.name = key.second;
        counts[std::string(OpText(a.op)) + " " + Family(a)] += count;
    }
    out << "# calls of the whole trace by operation and register:\n";
    for (const auto& [what, count] : counts) out << "#   " << what << " x" << count << "\n";
    char digest[32];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, hash);
    out << "# FNV-1a of every call: " << digest << "\n";
    return out.str();
}

std::string FileName(const RepresentativeCall& c) { return CaseName(FullName(c).c_str()) + ".txt"; }

// The first line where the two differ, with a few lines around it.
std::string FirstDifference(const std::string& want, const std::string& got) {
    auto split = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    };
    const std::vector<std::string> a = split(want);
    const std::vector<std::string> b = split(got);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::ostringstream out;
    out << "first difference at line " << i + 1 << ":\n";
    for (std::size_t k = i > 2 ? i - 2 : 0; k < i + 4; ++k) {
        if (k < a.size()) out << "  golden  " << a[k] << "\n";
        if (k < b.size()) out << "  now     " << b[k] << "\n";
    }
    return out.str();
}

// A pause on this clock reads as the time asked for plus at most one step.
constexpr double CLOCK_STEP_SECONDS = 100e-6;

class GoldenTraceTest : public CallBench, public ::testing::WithParamInterface<RepresentativeCall> {
protected:
    void SetUp() override {
        CallBench::SetUp();
        Clock().SetStep(CLOCK_STEP_SECONDS);
    }
};

TEST_P(GoldenTraceTest, MatchesItsFile) {
    const RepresentativeCall& c = GetParam();
    c.prepare(*this);
    Trace().Clear();
    Trace().Enable(true);
    const double start = Clock().Now();
    const ViStatus status = c.call(*this);
    const std::string text = Render(c, Trace().Entries(), status, start);
    EXPECT_EQ(status, VI_SUCCESS);
    switch (c.kind) {
        case Kind::Open: EXPECT_EQ(Vexlo_Close(opened), VI_SUCCESS); break;
        case Kind::Close: victim = nullptr; break;
        case Kind::OpenRM: EXPECT_EQ(Vexlo_CloseDefaultRM(rm2), VI_SUCCESS); break;
        case Kind::CloseRM:
        case Kind::Session: break;
    }

    const std::string relative = std::string(GOLDEN_DIR) + "/" + FileName(c);
    if (std::getenv("VEXLO_UPDATE_GOLDEN") != nullptr) {
        std::FILE* f = std::fopen((std::string(VEXLO_SOURCE_DIR) + "/" + relative).c_str(), "wb");
        ASSERT_NE(f, nullptr) << relative;
        EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        EXPECT_EQ(std::fclose(f), 0);
        return;
    }
    const std::string golden = ReadSourceFile(relative);
    ASSERT_FALSE(golden.empty()) << relative << " is missing: VEXLO_UPDATE_GOLDEN=1 writes it";
    EXPECT_TRUE(golden == text) << relative << " differs; " << FirstDifference(golden, text)
                                << "VEXLO_UPDATE_GOLDEN=1 writes it anew after a deliberate change";
}

INSTANTIATE_TEST_SUITE_P(Calls, GoldenTraceTest, ::testing::ValuesIn(RepresentativeCalls()),
                         [](const auto& p) { return CaseName(FullName(p.param).c_str()); });

// Every export has a golden trace, and every file belongs to a call.
TEST(GoldenTraceFiles, CoverEveryExportAndNothingElse) {
    std::set<std::string> exports;
    std::set<std::string> files;
    for (const RepresentativeCall& c : RepresentativeCalls()) {
        exports.insert(c.exportName);
        files.insert(FileName(c));
    }
    for (const std::string& name : ExportNames()) EXPECT_EQ(exports.count(name), 1u) << name << " has no call";
    if (std::getenv("VEXLO_UPDATE_GOLDEN") != nullptr) return;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VEXLO_SOURCE_DIR) + "/" + GOLDEN_DIR)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(files.count(name), 1u) << name << " belongs to no call";
    }
}

}  // namespace
}  // namespace vexlo::test
