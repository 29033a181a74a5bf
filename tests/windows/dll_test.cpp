// Vexlo_Fundamental.dll as a calling program meets it: loaded by name from the program's folder, where the
// simulated visa64.dll satisfies its VISA imports, reached through its exports, and carrying its version record.
#include <vexlo/vexlo.h>

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Held as const text; ViRsrc is a non-const pointer type, hence the const_cast where it is passed
// to the driver.
constexpr const char* DEFAULT_RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR";

class DllTest : public ::testing::Test {
protected:
    void SetUp() override {
        dll_ = LoadLibraryW(L"Vexlo_Fundamental.dll");
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why TearDown checks for null.
        ASSERT_NE(dll_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        if (dll_ != nullptr) FreeLibrary(dll_);
    }

    // The export of that name, with the type the header declares for it.
    template <class F>
    F* Export(const char* name) {
        // A missing export is reported without ending the test, so one run names all that are
        // absent. The caller has to check HasFailure before calling through the result.
        FARPROC p = GetProcAddress(dll_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(p));
    }

    std::wstring Path() const {
        std::vector<wchar_t> path(MAX_PATH);
        // The call returns the number of characters without the terminator, so the resize cuts the
        // buffer to the path itself.
        path.resize(GetModuleFileNameW(dll_, path.data(), static_cast<DWORD>(path.size())));
        return {path.begin(), path.end()};
    }

    HMODULE dll_ = nullptr;
};

// decltype takes the function type from the header without referring to the function, so the
// program needs no import library for it, and #name gives the text to look up.
#define VEXLO_EXPORT(name) Export<decltype(name)>(#name)

TEST_F(DllTest, OpensTheModuleThroughTheVisaDll) {
    auto* openDefaultRM = VEXLO_EXPORT(Vexlo_OpenDefaultRM);
    auto* open = VEXLO_EXPORT(Vexlo_Open);
    auto* queryVisaInstrHandler = VEXLO_EXPORT(Vexlo_QueryVisaInstrHandler);
    auto* close = VEXLO_EXPORT(Vexlo_Close);
    auto* closeDefaultRM = VEXLO_EXPORT(Vexlo_CloseDefaultRM);
    // Stops here if an export was missing, because the next lines would call through a null
    // pointer.
    ASSERT_FALSE(HasFailure());

    ViSession rm = 0;
    ASSERT_EQ(openDefaultRM(&rm), VI_SUCCESS);
    ModuleSession* session = nullptr;
    ASSERT_EQ(open(rm, const_cast<ViRsrc>(DEFAULT_RESOURCE), 0, 0, &session), VI_SUCCESS);
    ViSession instrument = 0;
    EXPECT_EQ(queryVisaInstrHandler(session, &instrument), VI_SUCCESS);  // its entry checks read the module
    EXPECT_NE(instrument, 0u);
    EXPECT_EQ(close(session), VI_SUCCESS);
    EXPECT_EQ(closeDefaultRM(rm), VI_SUCCESS);
}

TEST_F(DllTest, CarriesFileAndProductVersion1000) {
    const std::wstring path = Path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> info(size);
    ASSERT_NE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()), 0);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query returns a pointer into info rather than a copy, so info must outlive fixed, and
    // likewise text below.
    ASSERT_NE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), 0);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x0001'0000u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0000'0000u);  // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x0001'0000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x0000'0000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The version strings are stored apart from the fixed numeric block, so the two can disagree
    // and both are checked.
    for (const wchar_t* key : {L"\\StringFileInfo\\040904B0\\FileVersion", L"\\StringFileInfo\\040904B0\\ProductVersion"}) {
        wchar_t* text = nullptr;
        ASSERT_NE(VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&text), &length), 0);
        EXPECT_EQ(std::wstring(text), L"1.0.0.0");
    }
}

}  // namespace
