// The trace file reader and the decoder: good files read back call for call, every kind of bad file names its
// line and why, and accesses decode by the register map's names.
#include "trace/decode.h"
#include "trace/trace_file.h"

#include "access/register_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vexlo::trace;

const std::string HEADER = R"({"vexlo_trace":1,"pid":7,"program":"/bin/p","started":"2026-12-25T00:00:00.000000Z","visa":"/lib/v.so"})"
                           "\n";
const std::string RM = R"({"seq":0,"fn":"viOpenDefaultRM","vi":4096,"status":0,"thread":7,"t_ns":100,"dur_ns":10})"
                       "\n";
// The rm here is the vi that RM returned, 4096, and the vi it returns, 4097, is the session that
// the accesses below name.
const std::string OPEN =
    R"({"seq":1,"fn":"viOpen","rm":4096,"rsrc":"PXI0::CHASSIS1::SLOT2::INSTR","mode":0,"timeout":0,"vi":4097,"status":0,"thread":7,"t_ns":200,"dur_ns":10})"
    "\n";
// JSON has no hexadecimal, so the words are in decimal: offset 392 is 0x188 and value 185545275 is
// 0x0B0F323B, the forms the assertions use.
const std::string WRITE =
    R"({"seq":2,"fn":"viOut32","vi":4097,"space":11,"offset":392,"value":185545275,"status":0,"thread":7,"t_ns":300,"dur_ns":10})"
    "\n";
const std::string FAILED_READ =
    R"({"seq":3,"fn":"viIn32","vi":4097,"space":11,"offset":32,"value":0,"status":-1073807339,"thread":7,"t_ns":400,"dur_ns":10})"
    "\n";

TEST(TraceFileTest, ReadsEveryField) {
    const Trace t = ParseTrace(HEADER + RM + OPEN + WRITE + FAILED_READ);
    // An assertion, because the rest indexes the calls. The message is evaluated only on failure,
    // when t.error holds a value to dereference.
    ASSERT_FALSE(t.error) << t.error->why;
    EXPECT_EQ(t.header.pid, 7u);
    EXPECT_EQ(t.header.visa, "/lib/v.so");
    ASSERT_EQ(t.calls.size(), 4u);
    EXPECT_EQ(t.calls[0].fn, Fn::OpenDefaultRM);
    EXPECT_EQ(t.calls[0].vi, 4096u);
    EXPECT_EQ(t.calls[1].rsrc, "PXI0::CHASSIS1::SLOT2::INSTR");
    EXPECT_EQ(t.calls[1].line, 3u);
    EXPECT_EQ(t.calls[2].offset, 0x188u);
    EXPECT_EQ(t.calls[2].value, 0x0B0F323B);
    // The trace stores the status as a signed decimal; -1073807339 has the same 32 bits as
    // 0xBFFF0015, which is VI_ERROR_TMO.
    EXPECT_EQ(t.calls[3].status, static_cast<std::int32_t>(0xBFFF0015u));
    EXPECT_EQ(t.calls[3].startNs, 400u);
}

TEST(TraceFileTest, DecodesAccessesByRegisterFieldAndStatus) {
    const Trace t = ParseTrace(HEADER + RM + OPEN + WRITE + FAILED_READ);
    ASSERT_FALSE(t.error);
    // One word carries both fields: the low half 0x323B is the voltage code and the high half
    // 0x0B0F the current code.
    EXPECT_EQ(Describe(t.calls[2]), "viOut32 CH_DC_LEVEL[3] (bar0 0x188) session 4097 = 0x0B0F323B VOLTAGE_CODE=0x323B "
                                    "CURRENT_CODE=0x0B0F -> VI_SUCCESS");
    EXPECT_NE(Describe(t.calls[3]).find("MODULE_CTRL (bar0 0x020)"), std::string::npos);
    EXPECT_NE(Describe(t.calls[3]).find("-> VI_ERROR_TMO"), std::string::npos);
    // With false as the second argument the text ends before the arrow and the status.
    EXPECT_EQ(Describe(t.calls[2], false), "viOut32 CH_DC_LEVEL[3] (bar0 0x188) session 4097 = 0x0B0F323B "
                                           "VOLTAGE_CODE=0x323B CURRENT_CODE=0x0B0F");

    const auto reg = FindRegister(VI_PXI_BAR0_SPACE, 0x180);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->name, "CH_CONTROL[3]");
    EXPECT_EQ(reg->channel, 3u);
    // A name without an index matches the register whatever its channel, and in lower case too; a
    // name with an index matches that channel alone.
    EXPECT_TRUE(RegisterMatches(*reg, "ch_control"));
    EXPECT_TRUE(RegisterMatches(*reg, "CH_CONTROL[3]"));
    EXPECT_FALSE(RegisterMatches(*reg, "CH_CONTROL[4]"));
    // The word is built from the register map's own fields, so the test holds no bit positions.
    // OUTPUT_RELAY stays clear and must still be listed, as 0.
    const std::string fields = DecodeFields(*reg, vexlo::reg::ch_control::RUN.mask | vexlo::reg::ch_control::SAMPLE_PERIOD.Put(0, 4));
    EXPECT_NE(fields.find("RUN=1"), std::string::npos);
    EXPECT_NE(fields.find("OUTPUT_RELAY=0"), std::string::npos);
    EXPECT_NE(fields.find("SAMPLE_PERIOD=0x04"), std::string::npos);
    EXPECT_FALSE(FindRegister(VI_PXI_BAR0_SPACE, 0x70));  // a hole between the PXI line registers
    EXPECT_EQ(FindRegister(VI_PXI_BAR0_SPACE, 0x74)->name, "PXI_LINE_CONFIG8");
    // The 8 belongs to the register's name and is no channel index, so the channel stays 0.
    EXPECT_EQ(FindRegister(VI_PXI_BAR0_SPACE, 0x74)->channel, 0u);

    // Misuse that the register table's access kinds show.
    Call readOfWriteOnly = t.calls[3];
    // Only the offset changes; the copy is still a viIn32, and that function against the
    // register's access kind brings out the note.
    readOfWriteOnly.offset = 0x10C;  // CH_WAVE_LENGTH[1]
    EXPECT_NE(Describe(readOfWriteOnly).find("CH_WAVE_LENGTH[1] (bar0 0x10C) session 4097 [read of a write-only register]"),
              std::string::npos)
        << Describe(readOfWriteOnly);
    Call writeOfReadOnly = t.calls[2];
    writeOfReadOnly.offset = 0x24;  // MODULE_STATUS
    EXPECT_NE(Describe(writeOfReadOnly).find("[write of a read-only register]"), std::string::npos);
    // A status without a known name is shown as its hexadecimal value.
    EXPECT_EQ(StatusName(0x12345678), "0x12345678");
}

// One bad text with the error it must give; line counts from 1, the header's line.
struct BadCase {
    const char* name;
    std::string text;
    std::size_t line;
    const char* why;  // a part of the reason
};

std::string Cut(const std::string& s, std::size_t keep) { return s.substr(0, keep); }
// Changes the first occurrence only, in a copy, so the shared lines stay intact. The text from
// must occur in s: otherwise find returns npos and replace throws std::out_of_range.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}

TEST(TraceFileTest, BadFilesNameTheLineAndWhy) {
    // Each case spoils one thing in an otherwise good file. For example, 4294967296 is 2^32, one
    // more than a 32-bit value holds, and WRITE straight after RM jumps from seq 0 to seq 2. The
    // last case drops only the final newline, so even a complete object counts as truncated
    // without it.
    const BadCase cases[] = {
        // not a trace at all
        {"empty", "", 1, "not a vexlo I/O trace"},
        {"text", "hello\n", 1, "not a vexlo I/O trace"},
        {"other JSON", "{\"name\":\"x\"}\n" + RM, 1, "not a vexlo I/O trace"},
        {"calls without header", RM + OPEN, 1, "not a vexlo I/O trace"},
        {"newer format", Replace(HEADER, "\"vexlo_trace\":1", "\"vexlo_trace\":2") + RM, 1, "format 2"},
        // malformed lines
        {"cut object", HEADER + RM + "{\"seq\":1,\"fn\":\n" + WRITE, 3, "malformed"},
        {"garbage after", HEADER + Replace(RM, "}\n", "}x\n"), 2, "text after"},
        {"duplicate key", HEADER + Replace(RM, "\"vi\":4096", "\"vi\":4096,\"vi\":1"), 2, "twice"},
        {"fraction", HEADER + Replace(RM, "\"t_ns\":100", "\"t_ns\":1.5"), 2, "whole number"},
        {"unknown function", HEADER + Replace(RM, "viOpenDefaultRM", "viMoveIn32"), 2, "viMoveIn32"},
        {"missing offset", HEADER + RM + OPEN + Replace(WRITE, "\"offset\":392,", ""), 4, "no \"offset\""},
        {"write without value", HEADER + RM + OPEN + Replace(WRITE, "\"value\":185545275,", ""), 4, "no \"value\""},
        {"value too wide", HEADER + RM + OPEN + Replace(WRITE, "185545275", "4294967296"), 4, "out of range"},
        {"text for number", HEADER + RM + OPEN + Replace(WRITE, "392", "\"392\""), 4, "not a whole number"},
        {"session missing", HEADER + RM + OPEN + Replace(WRITE, "\"vi\":4097,", ""), 4, "no \"vi\""},
        {"bad escape", HEADER + RM + Replace(OPEN, "PXI0", "PX\\q0"), 3, "escape"},
        // lines lost or reordered
        {"seq gap", HEADER + RM + WRITE, 3, "missing or out of order"},
        // truncated by a crash while writing
        {"truncated last line", HEADER + RM + Cut(OPEN, 40), 3, "truncated"},
        {"last line without newline", HEADER + RM + Cut(OPEN, OPEN.size() - 1), 3, "truncated"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace t = ParseTrace(c.text);
        // Stops the whole test, later cases included, since the checks below dereference the
        // error.
        ASSERT_TRUE(t.error);
        EXPECT_EQ(t.error->line, c.line);
        EXPECT_NE(t.error->why.find(c.why), std::string::npos) << t.error->why;
        EXPECT_EQ(t.calls.size() + 2, std::max<std::size_t>(c.line, 2)) << "the good calls before the bad line are kept";
        EXPECT_NE(t.error->Text("f.jsonl").find("f.jsonl:" + std::to_string(c.line) + ": "), std::string::npos);
    }
}

TEST(TraceFileTest, MissingFileIsAnError) {
    const Trace t = ReadTrace("/nonexistent/trace.jsonl");
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.error->line, 0u);
    EXPECT_EQ(t.error->Text("x"), "x: cannot be opened");
}

}  // namespace
