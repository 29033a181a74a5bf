// The replay VISA: a VISA library that answers a program's calls from a recorded trace (VEXLO_REPLAY_FILE) and
// checks each call against the next recorded one: the function, the session, the resource and open arguments, the
// attribute, the space, the offset and the value written, in the recorded order. A matching call gets the recorded
// answer (status, session, value read, attribute value). The first call that differs fails with
// DIVERGED_STATUS, and so does every call after it; the report (VEXLO_REPLAY_REPORT, or standard error) names the
// position and shows both calls decoded by register. At exit the report says whether every recorded call was made.
//
// Linux: libvexlo_replayvisa.so, put first with LD_PRELOAD (vexlo trace replay does). Windows: replayvisa/visa64.dll,
// put beside the program in place of the VISA DLL.
#include "access/visa.h"
#include "trace/decode.h"
#include "trace/trace_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using vexlo::trace::Call;
using vexlo::trace::Fn;

// A standard status no part of the driver returns of its own: a failure it passes up unchanged is then plainly
// the replay's.
constexpr ViStatus DIVERGED_STATUS = VI_ERROR_SYSTEM_ERROR;
constexpr std::size_t UNMADE_SHOWN = 5;

class Replay {
public:
    // The next recorded call, checked against the call made; nullptr when they differ (reported, and every later
    // call fails too).
    const Call* Take(const Call& made) {
        Load();
        if (!usable_ || diverged_) return nullptr;
        if (next_ >= trace_.calls.size()) {
            Diverge(made, nullptr, "the program makes more calls than the trace holds");
            return nullptr;
        }
        const Call& want = trace_.calls[next_];
        if (const std::string why = Difference(want, made); !why.empty()) {
            Diverge(made, &want, why);
            return nullptr;
        }
        ++next_;
        return &want;
    }

    std::mutex& Mutex() { return mutex_; }

    ~Replay() {
        std::lock_guard guard(mutex_);
        Load();  // a program that made no VISA call at all left every recorded call unmade
        if (!usable_ || diverged_) return;
        const std::size_t total = trace_.calls.size();
        if (next_ == total) {
            Report("replay: passed: the program made the " + std::to_string(total) + " recorded calls, in order\n");
            return;
        }
        std::string text = "replay: incomplete: the program made " + std::to_string(next_) + " of the " +
                           std::to_string(total) + " recorded calls; " + std::to_string(total - next_) +
                           " were not made, from line " + std::to_string(trace_.calls[next_].line) + ":\n";
        for (std::size_t i = next_; i < total && i < next_ + UNMADE_SHOWN; ++i) {
            text += "  line " + std::to_string(trace_.calls[i].line) + ": " + vexlo::trace::Describe(trace_.calls[i]) + "\n";
        }
        if (total - next_ > UNMADE_SHOWN) text += "  ...\n";
        Report(text);
    }

private:
    void Load() {
        if (loaded_) return;
        loaded_ = true;
        const char* path = std::getenv(vexlo::trace::REPLAY_FILE_VARIABLE);
        if (path == nullptr || *path == '\0') {
            Report(std::string("replay: unusable: ") + vexlo::trace::REPLAY_FILE_VARIABLE +
                   " names no trace; every VISA call fails\n");
            return;
        }
        path_ = path;
        trace_ = vexlo::trace::ReadTrace(path_);
        if (trace_.error) {
            Report("replay: unusable: " + trace_.error->Text(path_) + "; every VISA call fails\n");
            return;
        }
        usable_ = true;
    }

    static std::string Hex(std::uint64_t v) { return vexlo::trace::HexWord(v); }
    static std::string Where(const Call& c) {
        const std::optional<vexlo::trace::RegisterView> reg = vexlo::trace::FindRegister(c.space, c.offset);
        return (reg ? reg->name + " " : std::string()) + vexlo::trace::SpaceName(c.space) + " " +
               vexlo::trace::HexWord(c.offset, 3);
    }

    // What differs between the recorded call and the call made, in words; empty when they match.
    static std::string Difference(const Call& want, const Call& made) {
        if (want.fn != made.fn) return "another function";
        auto differ = [](const char* what, const std::string& recorded, const std::string& now) {
            return std::string(what) + " (" + recorded + " recorded, " + now + " made)";
        };
        switch (made.fn) {
            case Fn::OpenDefaultRM: return {};
            case Fn::Open:
                if (want.rm != made.rm) return differ("the resource manager session", std::to_string(want.rm), std::to_string(made.rm));
                if (want.rsrc != made.rsrc) return differ("the resource name", "\"" + want.rsrc + "\"", "\"" + made.rsrc + "\"");
                if (want.mode != made.mode) return differ("the access mode", std::to_string(want.mode), std::to_string(made.mode));
                if (want.timeout != made.timeout) return differ("the open time-out", std::to_string(want.timeout), std::to_string(made.timeout));
                return {};
            case Fn::Close:
                if (want.vi != made.vi) return differ("the session", std::to_string(want.vi.value_or(0)), std::to_string(*made.vi));
                return {};
            case Fn::GetAttribute:
                if (want.vi != made.vi) return differ("the session", std::to_string(want.vi.value_or(0)), std::to_string(*made.vi));
                if (want.attr != made.attr) {
                    return differ("the attribute", vexlo::trace::AttributeName(want.attr), vexlo::trace::AttributeName(made.attr));
                }
                if (!want.value && want.status == VI_SUCCESS) return "the attribute's value was not recorded (its type is not known to the trace)";
                return {};
            case Fn::In32:
            case Fn::Out32:
                if (want.vi != made.vi) return differ("the session", std::to_string(want.vi.value_or(0)), std::to_string(*made.vi));
                if (want.space != made.space || want.offset != made.offset) {
                    return differ("another register", Where(want), Where(made));
                }
                if (made.fn == Fn::Out32 && want.value != made.value) {
                    return differ("the value written", Hex(static_cast<std::uint32_t>(want.value.value_or(0))),
                                  Hex(static_cast<std::uint32_t>(made.value.value_or(0))));
                }
                return {};
        }
        return {};
    }

    void Diverge(const Call& made, const Call* want, const std::string& why) {
        diverged_ = true;
        std::string text = "replay: diverged at call " + std::to_string(next_ + 1) + " of " +
                           std::to_string(trace_.calls.size());
        text += want != nullptr ? " (" + path_ + " line " + std::to_string(want->line) + "): " + why + "\n"
                                : ": " + why + "\n";
        if (want != nullptr) text += "  recorded: " + vexlo::trace::Describe(*want) + "\n";
        text += "  made:     " + vexlo::trace::Describe(made, false) + "\n";
        if (next_ > 0) {
            const Call& before = trace_.calls[next_ - 1];
            text += "  after:    line " + std::to_string(before.line) + ": " + vexlo::trace::Describe(before) + "\n";
        }
        text += "  the call fails with " + vexlo::trace::StatusName(DIVERGED_STATUS) + ", and so does every later call\n";
        Report(text);
    }

    static void Report(const std::string& text) {
        const char* path = std::getenv(vexlo::trace::REPLAY_REPORT_VARIABLE);
        std::FILE* f = path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
        std::fputs(text.c_str(), f != nullptr ? f : stderr);
        if (f != nullptr) std::fclose(f);
    }

    std::mutex mutex_;
    bool loaded_ = false;
    bool usable_ = false;
    bool diverged_ = false;
    std::string path_;
    vexlo::trace::Trace trace_;
    std::size_t next_ = 0;
};

Replay replay;

}  // namespace

extern "C" {

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpenDefaultRM(ViPSession vi) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::OpenDefaultRM;
    const Call* want = replay.Take(made);
    if (want == nullptr) return DIVERGED_STATUS;
    if (vi != nullptr && want->vi) *vi = *want->vi;
    return static_cast<ViStatus>(want->status);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                               ViPSession vi) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::Open;
    made.rm = sesn;
    made.rsrc = name != nullptr ? name : "";
    made.mode = mode;
    made.timeout = timeout;
    const Call* want = replay.Take(made);
    if (want == nullptr) return DIVERGED_STATUS;
    if (vi != nullptr && want->vi) *vi = *want->vi;
    return static_cast<ViStatus>(want->status);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viClose(ViObject vi) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::Close;
    made.vi = vi;
    const Call* want = replay.Take(made);
    return want == nullptr ? DIVERGED_STATUS : static_cast<ViStatus>(want->status);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::GetAttribute;
    made.vi = vi;
    made.attr = attrName;
    const Call* want = replay.Take(made);
    if (want == nullptr) return DIVERGED_STATUS;
    if (attrValue != nullptr && want->value && want->size == 2) {
        const auto raw = static_cast<std::uint16_t>(*want->value);
        std::memcpy(attrValue, &raw, sizeof raw);
    }
    return static_cast<ViStatus>(want->status);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::In32;
    made.vi = vi;
    made.space = space;
    made.offset = offset;
    const Call* want = replay.Take(made);
    if (want == nullptr) return DIVERGED_STATUS;
    if (val32 != nullptr && want->value) *val32 = static_cast<ViUInt32>(*want->value);
    return static_cast<ViStatus>(want->status);
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) {
    std::lock_guard guard(replay.Mutex());
    Call made;
    made.fn = Fn::Out32;
    made.vi = vi;
    made.space = space;
    made.offset = offset;
    made.value = val32;
    const Call* want = replay.Take(made);
    return want == nullptr ? DIVERGED_STATUS : static_cast<ViStatus>(want->status);
}

}  // extern "C"
