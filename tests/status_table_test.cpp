// Every status the library can return has a name and a meaning; unknown codes still print.
#include "support/status_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace vexlo::test {
namespace {

TEST(StatusTableTest, NamesEveryStatusTheLibraryReturns) {
    for (ViStatus s : {VI_SUCCESS, VI_WARN_CONFIG_NLOADED, VI_ERROR_INV_OBJECT, VI_ERROR_RSRC_NFOUND, VI_ERROR_TMO,
                       VI_ERROR_ABORT, VI_ERROR_INV_SETUP, VI_ERROR_ALLOC, VI_ERROR_IO, VI_ERROR_NSUP_OPER,
                       VI_ERROR_RSRC_BUSY, VI_ERROR_INV_PARAMETER, VI_ERROR_FILE_IO, VI_ERROR_CONN_LOST}) {
        const support::StatusInfo* info = support::FindStatus(s);
        ASSERT_NE(info, nullptr) << std::hex << s;
        EXPECT_NE(std::string(info->meaning), "");
    }
    EXPECT_EQ(support::DescribeStatus(VI_ERROR_TMO).rfind("VI_ERROR_TMO (0xBFFF0015): ", 0), 0u);
    EXPECT_EQ(support::DescribeStatus(0x12345678), "unknown status 0x12345678");
    EXPECT_EQ(vexlo_status_name(0x12345678), nullptr);
    EXPECT_STREQ(vexlo_status_name(VI_ERROR_CONN_LOST), "VI_ERROR_CONN_LOST");
}

// Every status the public header defines, read from the header itself, so that a status added there without a
// row here fails. The header spells them as visa.h does: "#define VI_NAME (_VI_ERROR+0x3FFF000EL)" or
// "(0x3FFF0077L)", with any spaces between the name and its value.
TEST(StatusTableTest, CoversEveryStatusOfThePublicHeader) {
    std::ifstream header(VEXLO_PUBLIC_HEADER);
    ASSERT_TRUE(header) << VEXLO_PUBLIC_HEADER;
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    const std::regex define(R"(#define (VI_(?:SUCCESS|WARN_\w+|ERROR_\w+)) +\((_VI_ERROR\+)?(0x[0-9A-Fa-f]+|0)L\))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), define); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const auto low = static_cast<std::uint32_t>(std::stoul((*it)[3], nullptr, 0));
        const auto code = static_cast<ViStatus>((*it)[2].matched ? 0x8000'0000u + low : low);
        const support::StatusInfo* info = support::FindStatus(code);
        ASSERT_NE(info, nullptr) << name << " has no row in the status table";
        EXPECT_EQ(std::string(info->name), name);
        found.insert(name);
    }
    // The pattern still matches how the header writes each form: success, warning and error.
    for (const char* name : {"VI_SUCCESS", "VI_WARN_CONFIG_NLOADED", "VI_ERROR_CONN_LOST"}) {
        EXPECT_EQ(found.count(name), 1u) << name;
    }
}

}  // namespace
}  // namespace vexlo::test
