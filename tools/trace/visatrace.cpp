// The VISA interposer: defines the six VISA functions, forwards each call unchanged to the VISA library behind
// it and records the call and its answer as one line of JSON (trace_format.h) in the file VEXLO_TRACE_FILE names.
//
// Linux: libvexlo_visatrace.so, loaded with LD_PRELOAD before any VISA library; each function forwards to the next
// definition in the search order (dlsym RTLD_NEXT), or, for a VISA library a program loaded with RTLD_LOCAL, to
// the first other loaded object that defines it, or to the library VEXLO_TRACE_VISA names.
// Windows: a proxy visa64.dll put beside the program (the first place Windows looks for it); it forwards to the
// VISA DLL that VEXLO_TRACE_VISA names by full path, otherwise to visa64.dll of the system folder.
//
// What the program sees never changes: arguments, out values and statuses pass through as they are. Lines
// are buffered in memory and written by a background thread at least every 100 ms, at exit, and when the
// program dies of a fatal signal (or, on Windows, an unhandled exception), so a crash keeps nearly all of them.
// When the file cannot be written, that is said once on standard error and the program runs on untraced.
#include "access/visa.h"
#include "trace/trace_format.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <csignal>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

using vexlo::trace::Fn;

using OpenDefaultRMFn = ViStatus(VEXLO_VISA_CALL*)(ViPSession);
using OpenFn = ViStatus(VEXLO_VISA_CALL*)(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession);
using CloseFn = ViStatus(VEXLO_VISA_CALL*)(ViObject);
using GetAttributeFn = ViStatus(VEXLO_VISA_CALL*)(ViObject, ViAttr, void*);
using In32Fn = ViStatus(VEXLO_VISA_CALL*)(ViSession, ViUInt16, ViBusAddress, ViPUInt32);
using Out32Fn = ViStatus(VEXLO_VISA_CALL*)(ViSession, ViUInt16, ViBusAddress, ViUInt32);

// The status of a call for which no VISA library could be found behind the interposer.
constexpr ViStatus NO_VISA_STATUS = VI_ERROR_SYSTEM_ERROR;

constexpr std::size_t BUFFER_BYTES = 1u << 20;
constexpr std::size_t MAX_LINE_BYTES = 1024;  // a resource name longer than RSRC_LIMIT is cut in the record
constexpr std::size_t RSRC_LIMIT = 256;
constexpr unsigned FLUSH_PERIOD_MS = 50;      // comfortably inside the 100 ms the trace promises
constexpr unsigned SIGNAL_LOCK_WAIT_MS = 50;  // how long a dying process waits for a writer to finish

// ---- Formatting one line, without allocation ----

class Line {
public:
    void Raw(std::string_view s) {
        const std::size_t n = s.size() < MAX_LINE_BYTES - used_ ? s.size() : MAX_LINE_BYTES - used_;
        std::memcpy(text_ + used_, s.data(), n);
        used_ += n;
    }
    void Char(char c) {
        if (used_ < MAX_LINE_BYTES) text_[used_++] = c;
    }
    void Unsigned(std::uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) Char(digits[--n]);
    }
    void Signed(std::int64_t v) {
        if (v < 0) {
            Char('-');
            Unsigned(static_cast<std::uint64_t>(-(v + 1)) + 1u);
        } else {
            Unsigned(static_cast<std::uint64_t>(v));
        }
    }
    void Key(std::string_view key) {
        Char(first_ ? '{' : ',');
        first_ = false;
        Char('"');
        Raw(key);
        Raw("\":");
    }
    void Field(std::string_view key, std::uint64_t v) {
        Key(key);
        Unsigned(v);
    }
    void SignedField(std::string_view key, std::int64_t v) {
        Key(key);
        Signed(v);
    }
    void StringField(std::string_view key, const char* s, std::size_t limit) {
        static constexpr char HEX[] = "0123456789abcdef";
        Key(key);
        Char('"');
        for (std::size_t i = 0; s != nullptr && i < limit && s[i] != '\0'; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                Char('\\');
                Char(static_cast<char>(c));
            } else if (c < 0x20 || c >= 0x7F) {
                Raw("\\u00");
                Char(HEX[c >> 4]);
                Char(HEX[c & 0xF]);
            } else {
                Char(static_cast<char>(c));
            }
        }
        Char('"');
    }
    void End() {
        Char('}');
        if (used_ == MAX_LINE_BYTES) used_ = MAX_LINE_BYTES - 2;  // never happens with the limits above
        Char('\n');
    }
    // For a part of an object that follows other keys: every key then starts with a comma.
    void ContinueObject() { first_ = false; }
    [[nodiscard]] const char* Data() const { return text_; }
    [[nodiscard]] std::size_t Size() const { return used_; }

private:
    char text_[MAX_LINE_BYTES];
    std::size_t used_ = 0;
    bool first_ = true;
};

// ---- Platform ----

#if defined(_WIN32)
using FileHandle = HANDLE;
const FileHandle NO_FILE = INVALID_HANDLE_VALUE;

std::uint64_t ThreadId() { return GetCurrentThreadId(); }
unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string ProgramPath() {
    char path[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    return std::string(path, n);
}

void SleepMs(unsigned ms) { Sleep(ms); }

// Writes all of it; false with the reason otherwise.
bool WriteAll(FileHandle f, const char* data, std::size_t n, std::string* why) {
    while (n > 0) {
        DWORD written = 0;
        if (WriteFile(f, data, static_cast<DWORD>(n), &written, nullptr) == 0 || written == 0) {
            *why = "write failed (Windows error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        data += written;
        n -= written;
    }
    return true;
}

void WriteStderr(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// CREATE_NEW: a file another process already writes (or an old trace) is not overwritten; see OpenTraceFile.
FileHandle CreateNew(const std::string& path, bool* exists, std::string* why) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        *exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
        *why = "cannot create it (Windows error " + std::to_string(e) + ")";
    }
    return h;
}

void CloseFile(FileHandle f) { CloseHandle(f); }
#else
using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

std::uint64_t ThreadId() {
    thread_local const auto id = static_cast<std::uint64_t>(syscall(SYS_gettid));
    return id;
}
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::string ProgramPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

void SleepMs(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Only async-signal-safe calls: it also runs in the fatal-signal handler. A write past the process's file size
// limit raises SIGXFSZ, whose default action would end the program: it is held back around the write, and the
// one this write raised is taken away again, so the program only loses its trace.
bool WriteAll(FileHandle f, const char* data, std::size_t n, std::string* why) {
    sigset_t fileSize;
    sigset_t before;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &fileSize, &before);
    bool ok = true;
    while (n > 0) {
        const ssize_t w = write(f, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int e = errno;
            if (w < 0 && e == EFBIG) {
                const timespec now{0, 0};
                sigtimedwait(&fileSize, nullptr, &now);
            }
            if (why != nullptr) *why = w < 0 ? std::strerror(e) : "nothing written";
            ok = false;
            break;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

void WriteStderr(const std::string& text) {
    const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
}

FileHandle CreateNew(const std::string& path, bool* exists, std::string* why) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *exists = errno == EEXIST;
        *why = std::string("cannot create it: ") + std::strerror(errno);
    }
    return fd;
}

void CloseFile(FileHandle f) { close(f); }
#endif

std::string Utc(std::chrono::system_clock::time_point when) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(when);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1'000'000;
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &secs);
#else
    gmtime_r(&secs, &tm);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(micros));
    return text;
}

// ---- The VISA library behind the interposer ----

struct NextVisa {
    OpenDefaultRMFn openDefaultRM = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    GetAttributeFn getAttribute = nullptr;
    In32Fn in32 = nullptr;
    Out32Fn out32 = nullptr;
    std::string library;  // where viOpenDefaultRM came from, for the header
    std::string problem;  // why none was found
};

NextVisa next;
std::once_flag nextResolved;

#if defined(_WIN32)
HMODULE ownModule = nullptr;

void ResolveNext() {
    std::wstring path;
    if (const wchar_t* chosen = _wgetenv(L"VEXLO_TRACE_VISA"); chosen != nullptr && *chosen != L'\0') {
        path = chosen;
    } else {
        wchar_t system[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        path = std::wstring(system, n) + L"\\visa64.dll";
    }
    HMODULE real = LoadLibraryW(path.c_str());
    std::string narrow(path.begin(), path.end());
    if (real == nullptr) {
        next.problem = "cannot load the VISA library " + narrow + " (Windows error " + std::to_string(GetLastError()) +
                       "); name it by full path in VEXLO_TRACE_VISA";
        return;
    }
    if (real == ownModule) {
        next.problem = narrow + " is this proxy itself; name the real VISA library in VEXLO_TRACE_VISA";
        return;
    }
    auto get = [real](const char* name) { return reinterpret_cast<void*>(GetProcAddress(real, name)); };
    next.openDefaultRM = reinterpret_cast<OpenDefaultRMFn>(get("viOpenDefaultRM"));
    next.open = reinterpret_cast<OpenFn>(get("viOpen"));
    next.close = reinterpret_cast<CloseFn>(get("viClose"));
    next.getAttribute = reinterpret_cast<GetAttributeFn>(get("viGetAttribute"));
    next.in32 = reinterpret_cast<In32Fn>(get("viIn32"));
    next.out32 = reinterpret_cast<Out32Fn>(get("viOut32"));
    next.library = narrow;
}
#else
Dl_info ownObject{};

struct Search {
    const char* symbol;
    void* found;
};

// A VISA library the program loaded with RTLD_LOCAL is not in the global scope that RTLD_NEXT searches; look for
// the symbol in every loaded object other than this one.
int SearchObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (search->found != nullptr || info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return 0;
    void* symbol = dlsym(handle, search->symbol);
    Dl_info where{};
    if (symbol != nullptr && dladdr(symbol, &where) != 0 && where.dli_fbase != ownObject.dli_fbase) {
        search->found = symbol;
    }
    dlclose(handle);
    return search->found != nullptr ? 1 : 0;
}

void* FindNext(void* chosen, const char* name) {
    if (chosen != nullptr) return dlsym(chosen, name);
    if (void* symbol = dlsym(RTLD_NEXT, name)) return symbol;
    Search search{name, nullptr};
    dl_iterate_phdr(SearchObject, &search);
    return search.found;
}

void ResolveNext() {
    void* chosen = nullptr;
    if (const char* path = std::getenv(vexlo::trace::TRACE_VISA_VARIABLE); path != nullptr && *path != '\0') {
        chosen = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (chosen == nullptr) {
            const char* why = dlerror();
            next.problem = std::string("cannot load the VISA library ") + path + ": " + (why != nullptr ? why : "?");
            return;
        }
    }
    next.openDefaultRM = reinterpret_cast<OpenDefaultRMFn>(FindNext(chosen, "viOpenDefaultRM"));
    next.open = reinterpret_cast<OpenFn>(FindNext(chosen, "viOpen"));
    next.close = reinterpret_cast<CloseFn>(FindNext(chosen, "viClose"));
    next.getAttribute = reinterpret_cast<GetAttributeFn>(FindNext(chosen, "viGetAttribute"));
    next.in32 = reinterpret_cast<In32Fn>(FindNext(chosen, "viIn32"));
    next.out32 = reinterpret_cast<Out32Fn>(FindNext(chosen, "viOut32"));
    Dl_info where{};
    if (next.openDefaultRM != nullptr && dladdr(reinterpret_cast<void*>(next.openDefaultRM), &where) != 0 &&
        where.dli_fname != nullptr) {
        next.library = where.dli_fname;
    }
    if (next.openDefaultRM == nullptr && next.open == nullptr && next.in32 == nullptr) {
        next.problem = "no VISA library is loaded behind the interposer; name one in VEXLO_TRACE_VISA";
    }
}
#endif

void ReportOnce(std::atomic<bool>& reported, const std::string& text);

const NextVisa& Next() {
    std::call_once(nextResolved, ResolveNext);
    return next;
}

// ---- The recorder ----

// A lock that the fatal-signal handler can also try, with a bounded wait.
class SpinLock {
public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
#if defined(_WIN32)
            SwitchToThread();
#else
            sched_yield();
#endif
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }
    bool TryFor(unsigned ms) {
        for (unsigned waited = 0;; ++waited) {
            if (!flag_.test_and_set(std::memory_order_acquire)) return true;
            if (waited >= ms) return false;
            SleepMs(1);
        }
    }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

enum class State : unsigned char { Unopened, Open, Failed };

struct Buffer {
    char data[BUFFER_BYTES];
    std::atomic<std::size_t> used{0};  // complete lines
};

// Two buffers: calls append to the active one while the other is written out, so a slow disk holds up the
// program's VISA calls only when a whole buffer fills before the previous one is written.
struct Recorder {
    SpinLock lock;  // the state, the active buffer, seq
    SpinLock io;    // the file: held while a buffer is written; taken after lock, never before it
    State state = State::Unopened;
    FileHandle file = NO_FILE;
    std::string path;
    Buffer buffers[2];
    int active = 0;
    std::atomic<int> writing{-1};          // the buffer being written, for a crash that interrupts the write
    std::atomic<std::size_t> written{0};   // how much of it is in the file already
    bool writeThrough = false;             // after the exit flush: each line goes out at once
    std::uint64_t seq = 0;
    std::atomic<bool> reportedWrite{false};
    std::atomic<bool> reportedVisa{false};
    std::chrono::steady_clock::time_point origin;       // set when the library is loaded
    std::chrono::system_clock::time_point wallOrigin;
};

Recorder recorder;

void ReportOnce(std::atomic<bool>& reported, const std::string& text) {
    if (!reported.exchange(true)) WriteStderr("vexlo-visatrace: " + text + "\n");
}

// With the lock held.
void Fail(const std::string& why) {
    ReportOnce(recorder.reportedWrite, "cannot write the trace to " + recorder.path + ": " + why + "; the program runs on untraced");
    recorder.state = State::Failed;
    recorder.buffers[0].used = 0;
    recorder.buffers[1].used = 0;
    if (recorder.file != NO_FILE) CloseFile(recorder.file);
    recorder.file = NO_FILE;
}

// Writes one buffer, with io held and lock not; only async-signal-safe calls. False with the reason on failure.
bool WriteBuffer(int index, std::string* why) {
    Buffer& b = recorder.buffers[index];
    const std::size_t n = b.used.load(std::memory_order_acquire);
    recorder.written.store(0);
    recorder.writing.store(index);
    std::size_t done = 0;
    bool ok = true;
    while (done < n) {
        const std::size_t chunk = n - done < 65536 ? n - done : 65536;
        if (!WriteAll(recorder.file, b.data + done, chunk, why)) {
            ok = false;
            break;
        }
        done += chunk;
        recorder.written.store(done);
    }
    recorder.writing.store(-1);
    b.used.store(0, std::memory_order_release);
    return ok;
}

// Called with lock held, which it releases: the active buffer is swapped for the empty one, and written out
// with only io held, so that other threads' calls go on meanwhile. io being taken first means that the previous
// buffer is in the file, and the other buffer empty, before the swap.
void FlushAndUnlock() {
    if (recorder.state != State::Open || recorder.buffers[recorder.active].used.load() == 0) {
        recorder.lock.unlock();
        return;
    }
    recorder.io.lock();
    const int full = recorder.active;
    recorder.active ^= 1;
    recorder.lock.unlock();
    std::string why;
    const bool ok = WriteBuffer(full, &why);
    recorder.io.unlock();
    if (!ok) {
        std::lock_guard guard(recorder.lock);
        Fail(why);
    }
}

void StartFlusher();
void InstallCrashHandlers();

// With the lock held: the file and its header line, at the first call. A file that exists already is another
// process's trace (a child of the traced program, or a trace left from before): this process then writes
// FILE.PID beside it and says so.
void OpenTraceFile() {
    const char* path = std::getenv(vexlo::trace::TRACE_FILE_VARIABLE);
    if (path == nullptr || *path == '\0') {
        recorder.state = State::Failed;
        ReportOnce(recorder.reportedWrite, std::string(vexlo::trace::TRACE_FILE_VARIABLE) + " is not set: nothing is recorded");
        return;
    }
    recorder.path = path;
    bool exists = false;
    std::string why;
    recorder.file = CreateNew(recorder.path, &exists, &why);
    if (recorder.file == NO_FILE && exists) {
        const std::string taken = recorder.path;
        recorder.path += "." + std::to_string(ProcessId());
        recorder.file = CreateNew(recorder.path, &exists, &why);
        if (recorder.file != NO_FILE) {
            WriteStderr("vexlo-visatrace: " + taken + " exists already; this process (" + std::to_string(ProcessId()) +
                        ") writes its trace to " + recorder.path + "\n");
        }
    }
    if (recorder.file == NO_FILE) {
        Fail(why);
        return;
    }
    recorder.state = State::Open;
    const NextVisa& visa = Next();
    Line header;
    header.Field(vexlo::trace::HEADER_KEY, vexlo::trace::FORMAT_VERSION);
    header.Field("pid", ProcessId());
    const std::string program = ProgramPath();
    header.StringField("program", program.c_str(), 512);
    const std::string started = Utc(recorder.wallOrigin);
    header.StringField("started", started.c_str(), 64);
    header.StringField("visa", visa.library.c_str(), 512);
    header.End();
    Buffer& b = recorder.buffers[recorder.active];
    std::memcpy(b.data, header.Data(), header.Size());
    b.used = header.Size();
    StartFlusher();
    InstallCrashHandlers();
}

// A function the VISA library behind does not have: the call fails as it would without the interposer's help,
// and the reason is said once.
ViStatus Missing(const NextVisa& visa, Fn fn) {
    ReportOnce(recorder.reportedVisa, visa.problem.empty()
                                          ? "the VISA library behind the interposer has no " + std::string(vexlo::trace::FnName(fn))
                                          : visa.problem);
    return NO_VISA_STATUS;
}

// One call: the caller fills in its arguments after the call returned, then Finish adds the common fields and
// writes the line. The whole line is made under the lock, so that seq follows the order of the lines.
class Call {
public:
    explicit Call(Fn fn) : fn_(fn), start_(std::chrono::steady_clock::now()) { args_.ContinueObject(); }
    Line& Args() { return args_; }
    void Finish(ViStatus status) {
        const auto end = std::chrono::steady_clock::now();
        const auto startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start_ - recorder.origin).count();
        const auto durationNs = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start_).count();
        const std::uint64_t thread = ThreadId();
        recorder.lock.lock();
        if (recorder.state == State::Unopened) OpenTraceFile();
        if (recorder.state != State::Open) {
            recorder.lock.unlock();
            return;
        }
        Line line;
        line.Field("seq", recorder.seq++);
        line.Raw(",\"fn\":\"");
        line.Raw(vexlo::trace::FnName(fn_));
        line.Char('"');
        line.Raw(std::string_view(args_.Data(), args_.Size()));
        line.SignedField("status", status);
        line.Field("thread", thread);
        line.Field("t_ns", static_cast<std::uint64_t>(startNs));
        line.Field("dur_ns", static_cast<std::uint64_t>(durationNs));
        line.End();
        if (recorder.buffers[recorder.active].used.load(std::memory_order_relaxed) + line.Size() > BUFFER_BYTES) {
            FlushAndUnlock();  // a whole buffer before the flusher came round: written on this thread
            recorder.lock.lock();
            if (recorder.state != State::Open) {
                recorder.lock.unlock();
                return;
            }
        }
        Buffer& b = recorder.buffers[recorder.active];
        const std::size_t at = b.used.load(std::memory_order_relaxed);
        std::memcpy(b.data + at, line.Data(), line.Size());
        b.used.store(at + line.Size(), std::memory_order_release);
        if (recorder.writeThrough) {
            FlushAndUnlock();
        } else {
            recorder.lock.unlock();
        }
    }

private:
    Fn fn_;
    std::chrono::steady_clock::time_point start_;
    Line args_;
};

// ---- Flushing: a background thread, the exit, fatal signals ----

std::atomic<bool> stopFlusher{false};

void FlushLoop() {
    while (!stopFlusher.load()) {
        SleepMs(FLUSH_PERIOD_MS);
        recorder.lock.lock();
        FlushAndUnlock();
    }
}

// The lines recorded so far, from a dying process: waits a little for a writer that holds the lock (it may be
// this very thread, interrupted inside a call), then writes what is complete.
void FlushForCrash(bool atExit = false) {
    const bool locked = recorder.lock.TryFor(SIGNAL_LOCK_WAIT_MS);
    const bool ioLocked = recorder.io.TryFor(SIGNAL_LOCK_WAIT_MS);
    if (recorder.state == State::Open) {
        // The rest of a buffer whose write this crash interrupted, then the active one.
        const int interrupted = recorder.writing.load();
        if (interrupted >= 0) {
            const Buffer& b = recorder.buffers[interrupted];
            const std::size_t from = recorder.written.load();
            const std::size_t n = b.used.load();
            if (n > from) WriteAll(recorder.file, b.data + from, n - from, nullptr);
        }
        Buffer& b = recorder.buffers[recorder.active];
        const std::size_t n = b.used.load(std::memory_order_acquire);
        // At exit (not in a signal handler) a failure is said, as any other.
        std::string why;
        if (n > 0 && WriteAll(recorder.file, b.data, n, atExit ? &why : nullptr)) {
            b.used.store(0);
        } else if (n > 0 && atExit) {
            Fail(why);
        }
    }
    if (ioLocked) recorder.io.unlock();
    if (locked) recorder.lock.unlock();
}

#if defined(_WIN32)
DWORD WINAPI FlushThread(void*) {
    FlushLoop();
    return 0;
}

void StartFlusher() {
    HANDLE t = CreateThread(nullptr, 0, FlushThread, nullptr, 0, nullptr);
    if (t != nullptr) CloseHandle(t);
}

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
using SignalHandler = void (*)(int);
SignalHandler previousAbort = SIG_DFL;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    FlushForCrash();
    return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int sig) {
    FlushForCrash();
    std::signal(sig, previousAbort);
    std::raise(sig);
}

void InstallCrashHandlers() {
    previousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
    SignalHandler before = std::signal(SIGABRT, OnAbort);
    if (before != SIG_DFL && before != SIG_ERR) std::signal(SIGABRT, before);  // the program's own stays
    previousAbort = SIG_DFL;
}
#else
void* FlushThread(void*) {
    FlushLoop();
    return nullptr;
}

// The thread takes no signal: a signal meant for the program reaches the program's threads as before.
void StartFlusher() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, FlushThread, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
                                 SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ};

void OnFatalSignal(int sig) {
    const int savedErrno = errno;
    FlushForCrash();
    // Then as if the interposer had never been there: the default action, which ends the process (for a fault,
    // when the instruction runs again after this handler returns).
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    raise(sig);
}

// Only where the program left the default action: a program's own handler or an ignored signal stays as it is.
void InstallCrashHandlers() {
    for (int sig : FATAL_SIGNALS) {
        struct sigaction current{};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ours{};
        ours.sa_handler = OnFatalSignal;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        sigaction(sig, &ours, nullptr);
    }
}

// A child of a fork starts with none of its parent's lines, and its first call opens a file of its own.
void AfterForkInChild() {
    recorder.io.unlock();
    recorder.lock.unlock();
    recorder.buffers[0].used = 0;
    recorder.buffers[1].used = 0;
    recorder.active = 0;
    recorder.seq = 0;
    if (recorder.file != NO_FILE) CloseFile(recorder.file);
    recorder.file = NO_FILE;
    if (recorder.state == State::Open) recorder.state = State::Unopened;
    recorder.writeThrough = false;
}
void BeforeFork() {
    recorder.lock.lock();
    recorder.io.lock();
}
void AfterForkInParent() {
    recorder.io.unlock();
    recorder.lock.unlock();
}
#endif

// At exit: everything written, and lines of calls made later (from other libraries' exit handlers) are written
// as they come.
// On Windows the other threads are gone by then, perhaps one of them holding the lock: the wait is bounded.
void FlushAtExit() {
    stopFlusher = true;
    const bool locked = recorder.lock.TryFor(SIGNAL_LOCK_WAIT_MS);
    recorder.writeThrough = true;
    if (locked) recorder.lock.unlock();
    FlushForCrash(true);
}

struct Lifetime {
    Lifetime() {
        recorder.origin = std::chrono::steady_clock::now();
        recorder.wallOrigin = std::chrono::system_clock::now();
#if defined(_WIN32)
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&FlushAtExit), &ownModule);
#else
        dladdr(reinterpret_cast<void*>(&FlushAtExit), &ownObject);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
#endif
    }
    ~Lifetime() { FlushAtExit(); }
};

Lifetime lifetime;

}  // namespace

// ---- The six VISA functions ----

extern "C" {

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpenDefaultRM(ViPSession vi) {
    Call call(Fn::OpenDefaultRM);
    const NextVisa& visa = Next();
    const ViStatus st = visa.openDefaultRM != nullptr ? visa.openDefaultRM(vi) : Missing(visa, Fn::OpenDefaultRM);
    if (vi != nullptr) call.Args().Field("vi", *vi);
    call.Finish(st);
    return st;
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                                               ViPSession vi) {
    Call call(Fn::Open);
    const NextVisa& visa = Next();
    const ViStatus st = visa.open != nullptr ? visa.open(sesn, name, mode, timeout, vi) : Missing(visa, Fn::Open);
    Line& a = call.Args();
    a.Field("rm", sesn);
    if (name != nullptr) a.StringField("rsrc", name, RSRC_LIMIT);
    a.Field("mode", mode);
    a.Field("timeout", timeout);
    if (vi != nullptr) a.Field("vi", *vi);
    call.Finish(st);
    return st;
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viClose(ViObject vi) {
    Call call(Fn::Close);
    const NextVisa& visa = Next();
    const ViStatus st = visa.close != nullptr ? visa.close(vi) : Missing(visa, Fn::Close);
    call.Args().Field("vi", vi);
    call.Finish(st);
    return st;
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    Call call(Fn::GetAttribute);
    const NextVisa& visa = Next();
    const ViStatus st = visa.getAttribute != nullptr ? visa.getAttribute(vi, attrName, attrValue) : Missing(visa, Fn::GetAttribute);
    Line& a = call.Args();
    a.Field("vi", vi);
    a.Field("attr", attrName);
    if (const vexlo::trace::AttributeInfo* info = vexlo::trace::FindAttribute(attrName);
        info != nullptr && attrValue != nullptr) {
        a.Field("size", info->size);
        if (info->size == 2) {
            std::uint16_t raw = 0;
            std::memcpy(&raw, attrValue, sizeof raw);
            a.SignedField("value", info->isSigned ? static_cast<std::int64_t>(static_cast<std::int16_t>(raw)) : raw);
        }
    }
    call.Finish(st);
    return st;
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32) {
    Call call(Fn::In32);
    const NextVisa& visa = Next();
    const ViStatus st = visa.in32 != nullptr ? visa.in32(vi, space, offset, val32) : Missing(visa, Fn::In32);
    Line& a = call.Args();
    a.Field("vi", vi);
    a.Field("space", space);
    a.Field("offset", offset);
    if (val32 != nullptr) a.Field("value", *val32);
    call.Finish(st);
    return st;
}

VEXLO_VISA_API ViStatus VEXLO_VISA_CALL viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32) {
    Call call(Fn::Out32);
    const NextVisa& visa = Next();
    const ViStatus st = visa.out32 != nullptr ? visa.out32(vi, space, offset, val32) : Missing(visa, Fn::Out32);
    Line& a = call.Args();
    a.Field("vi", vi);
    a.Field("space", space);
    a.Field("offset", offset);
    a.Field("value", val32);
    call.Finish(st);
    return st;
}

// For programs that look at which library serves their VISA calls (the vexlo tool, to know whether it runs on the
// simulated module): the library this interposer forwards to, or an empty text.
VEXLO_VISA_API const char* VEXLO_VISA_CALL vexlo_visatrace_next_library(void) { return Next().library.c_str(); }

}  // extern "C"
