// Windows: the performance counter and its frequency, Sleep, and a system-modal error box for the warning. The
// box blocks the calling thread until the user dismisses it, so the delay tests again after each dismissal.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

namespace vexlo::platform {

namespace {

// No owner window; on top of every application, with the error icon and an OK button.
constexpr UINT WARNING_BOX_FLAGS = MB_SYSTEMMODAL | MB_ICONERROR;
static_assert(WARNING_BOX_FLAGS == 0x1010);

// The warning texts are short constants; a text that does not fit is cut at the buffer's end.
constexpr std::size_t WIDE_TEXT_SIZE = 256;

void Widen(const char* text, wchar_t (&wide)[WIDE_TEXT_SIZE]) {
    wide[0] = L'\0';
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, static_cast<int>(WIDE_TEXT_SIZE));
    if (n == 0) {
        // Too long: convert what fits and terminate it.
        n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(WIDE_TEXT_SIZE - 1), wide,
                                static_cast<int>(WIDE_TEXT_SIZE - 1));
        wide[n > 0 ? n : 0] = L'\0';
    }
}

class WindowsPlatform final : public Platform {
public:
    bool QueryFrequency(std::int64_t* countsPerSecond) override {
        LARGE_INTEGER f{};
        if (QueryPerformanceFrequency(&f) == 0) return false;
        *countsPerSecond = f.QuadPart;
        return true;
    }

    bool QueryCounter(std::int64_t* count) override {
        LARGE_INTEGER c{};
        if (QueryPerformanceCounter(&c) == 0) return false;
        *count = c.QuadPart;
        return true;
    }

    void SleepMilliseconds(std::uint32_t milliseconds) override { Sleep(milliseconds); }

    void ShowWarning(const char* text, const char* caption) override {
        wchar_t wideText[WIDE_TEXT_SIZE];
        wchar_t wideCaption[WIDE_TEXT_SIZE];
        Widen(text, wideText);
        Widen(caption, wideCaption);
        MessageBoxW(nullptr, wideText, wideCaption, WARNING_BOX_FLAGS);
    }

    bool WarningBlocks() const override { return true; }
};

}  // namespace

Platform& Native() {
    static WindowsPlatform platform;
    return platform;
}

}  // namespace vexlo::platform
