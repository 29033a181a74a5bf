// Every status the library can return has a name and a meaning; unknown codes still print.
#include "support/status_table.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vexlo::test
