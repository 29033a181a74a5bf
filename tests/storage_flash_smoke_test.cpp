// The flash handshake end to end against the simulated flash: erase, program and read back.
#include "storage/flash.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vexlo::test {
namespace {

class FlashSmokeTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &vi_), VI_SUCCESS);
    }
    ViSession vi_ = 0;
};

TEST_F(FlashSmokeTest, ReadsTheFactoryBoardRevision) {
    char text[9] = {};
    ASSERT_EQ(ReadFlashBlock(vi_, FlashDevice::DataFlash, sim::BOARD_REVISION_ADDRESS, 8, text), VI_SUCCESS);
    EXPECT_STREQ(text, sim::FACTORY_BOARD_REVISION);
}

TEST_F(FlashSmokeTest, EraseProgramReadOnBothDevices) {
    for (FlashDevice d : {FlashDevice::DataFlash, FlashDevice::FpgaFlash}) {
        const ViUInt32 sector = d == FlashDevice::DataFlash ? 3u : 1024u;
        const ViUInt32 base = sector * FLASH_DESCRIPTORS[static_cast<unsigned>(d)].sectorSize;
        std::uint8_t data[256];
        for (unsigned i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ASSERT_EQ(EraseFlashSector(vi_, d, sector), VI_SUCCESS);
        ASSERT_EQ(WriteFlashBlock(vi_, d, base, data, 256), VI_SUCCESS);
        std::uint8_t back[256] = {};
        ASSERT_EQ(ReadFlashBlock(vi_, d, base, 256, back), VI_SUCCESS);
        EXPECT_EQ(std::memcmp(back, data, 256), 0);
    }
    // The data flash was written unlocked; the lock bit is the writers' business.
    EXPECT_FALSE(reg::flash_ctrl::FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
}

}  // namespace
}  // namespace vexlo::test
