// The Windows platform layer on the real system calls: the performance counter, Sleep, and the warning box. The
// box is intercepted in this program's import table, so the test sees its arguments and no box is shown.
#include "core/delay.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

// Owns copies of both strings, because the pointers passed to the box need not stay valid after
// the call returns.
struct BoxCall {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT flags;
};
// Global because the replacement is a plain function with no object to record into. A test clears
// it before use.
std::vector<BoxCall> boxCalls;

// Must keep the exact signature and calling convention of MessageBoxW, since callers jump here
// through the import slot. Returning IDOK at once acts like a user pressing OK.
int WINAPI RecordingMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    boxCalls.push_back({owner, text, caption, flags});
    return IDOK;
}

// Points this program's import of user32!MessageBoxW at a replacement for the lifetime of the object.
class ScopedMessageBoxHook {
public:
    // Walks the loaded image from its DOS header to the NT headers and on to the import directory.
    // The offsets found there are relative to the module base, so base is added to each.
    explicit ScopedMessageBoxHook(void* replacement) {
        auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The descriptor array has no count; an entry with a zero Name ends it.
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "user32.dll") != 0) continue;
            // Two parallel arrays: the first keeps the import names, the second holds the
            // addresses the loader filled in. They advance together, so the slot at a name's index
            // is the one to patch.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An import by ordinal carries no name, and its value must not be read as the
                // offset of one.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "MessageBoxW") != 0) continue;
                slot_ = &slots->u1.Function;
                original_ = Swap(reinterpret_cast<ULONG_PTR>(replacement));
                return;
            }
        }
    }
    ~ScopedMessageBoxHook() {
        if (slot_ != nullptr) Swap(original_);
    }
    ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
    ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;
    [[nodiscard]] bool Installed() const { return slot_ != nullptr; }

private:
    // The import table may lie in read-only pages, so the page is made writable for the write and
    // then given its former protection. Returns the old value, which the destructor puts back.
    ULONG_PTR Swap(ULONG_PTR value) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        const ULONG_PTR before = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
        return before;
    }
    // Stays null when the import was not found; Installed then reports false and the destructor
    // writes nothing.
    ULONG_PTR* slot_ = nullptr;
    ULONG_PTR original_ = 0;
};

// Counts divided by counts per second: at 10,000,000 per second, a difference of 300,000 gives
// 0.03 s.
double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

TEST(PlatformWindowsTest, CounterIsThePerformanceCounter) {
    platform::Platform& p = platform::Native();
    LARGE_INTEGER frequency{};
    ASSERT_NE(QueryPerformanceFrequency(&frequency), 0);
    std::int64_t countsPerSecond = 0;
    ASSERT_TRUE(p.QueryFrequency(&countsPerSecond));
    EXPECT_EQ(countsPerSecond, frequency.QuadPart);

    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    std::int64_t count = 0;
    // Readings taken on both sides bracket the platform's own, which must fall between them if it
    // uses the same counter.
    QueryPerformanceCounter(&before);
    ASSERT_TRUE(p.QueryCounter(&count));
    QueryPerformanceCounter(&after);
    EXPECT_GE(count, before.QuadPart);
    EXPECT_LE(count, after.QuadPart);
}

TEST(PlatformWindowsTest, SleepTakesMilliseconds) {
    LARGE_INTEGER t0{};
    LARGE_INTEGER t1{};
    QueryPerformanceCounter(&t0);
    platform::Native().SleepMilliseconds(30);
    QueryPerformanceCounter(&t1);
    EXPECT_GT(Seconds(t0, t1), 0.02);  // Sleep may end up to a scheduler tick early
    // The two bounds pin the unit: 30 taken as seconds would break this one, 30 taken as
    // microseconds the one above.
    EXPECT_LT(Seconds(t0, t1), 10.0);
}

TEST(PlatformWindowsTest, WarningIsASystemModalErrorBoxWithoutOwner) {
    platform::Platform& p = platform::Native();
    EXPECT_TRUE(p.WarningBlocks());
    boxCalls.clear();
    {
        ScopedMessageBoxHook hook(reinterpret_cast<void*>(&RecordingMessageBoxW));
        // Must hold before ShowWarning is called, or a real modal box would open and block the
        // test run.
        ASSERT_TRUE(hook.Installed());
        p.ShowWarning(DELAY_WARNING_TEXT, DELAY_WARNING_CAPTION);
    }
    ASSERT_EQ(boxCalls.size(), 1u);
    EXPECT_EQ(boxCalls[0].owner, nullptr);
    EXPECT_EQ(boxCalls[0].text, L"vx_Delay max. time (10min) exceeded !");
    EXPECT_EQ(boxCalls[0].caption, L"ERROR");
    EXPECT_EQ(boxCalls[0].flags, 0x1010u);  // MB_SYSTEMMODAL | MB_ICONERROR, OK button only
}

}  // namespace
}  // namespace vexlo::test
