// The module host on the simulated chassis, real clock: sessions by name and handle, per-module order, modules
// side by side, events, skipped jobs and the stop.
#include "module_host.h"

#include "access/register_map.h"
#include "vexlo_sim/chassis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace vexlo::host {
namespace {

constexpr const char* FIRST = "PXI0::CHASSIS1::SLOT2::INSTR";
constexpr const char* SECOND = "PXI0::CHASSIS1::SLOT3::INSTR";

class ModuleHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Chassis& chassis = sim::Chassis::Default();
        chassis.Reset();
        chassis.GetTrace().Enable(false);
        // Started up and initialised, as an earlier open leaves them: the opens here take no start-up second.
        for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT}) {
            sim::Module& m = chassis.ModuleInSlot(slot);
            const ViUInt32 ctrl = m.Peek(reg::MODULE_CTRL);
            m.Poke(reg::MODULE_CTRL, reg::module_ctrl::INITIALISED.Set(reg::module_ctrl::STARTUP_BITS.Clear(ctrl)));
        }
    }
    void TearDown() override {
        host_.Stop();
        sim::Chassis& chassis = sim::Chassis::Default();
        EXPECT_EQ(chassis.OpenSessionCount(), 0u) << "the host left driver sessions open";
        for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT}) {
            EXPECT_TRUE(chassis.ModuleInSlot(slot).Violations().empty()) << "slot " << slot;
        }
    }

    Handle OpenOrFail(const char* resource, const std::string& name = {}) {
        const OpenResult r = host_.Open(resource, name);
        EXPECT_EQ(r.status, VI_SUCCESS) << resource;
        EXPECT_NE(r.handle, 0u);
        return r.handle;
    }

    ModuleHost host_;
};

TEST_F(ModuleHostTest, NamedSessionSharedByTwoHandlesClosesWithItsLastOne) {
    const Handle a = OpenOrFail(FIRST, "bench");
    const Handle b = host_.Attach("bench");
    EXPECT_NE(a, b);
    ASSERT_TRUE(host_.Session(b).has_value());
    EXPECT_EQ(host_.Session(b)->handles, 2u);
    EXPECT_EQ(sim::Chassis::Default().OpenInstrumentSessionCount(), 1u);

    // A level set through one handle reads back through the other: one driver session.
    EXPECT_EQ(host_.Run(a, {"Vexlo_ConfigureDcAmplitude", 1, true, {}},
                        [](ModuleSession* s) { return Vexlo_ConfigureDcAmplitude(s, 1, 5.0); })
                  .status,
              VI_SUCCESS);
    double level = 0.0;
    EXPECT_EQ(host_.Run(b, {"Vexlo_QueryDcAmplitude", 1, false, {}},
                        [&level](ModuleSession* s) { return Vexlo_QueryDcAmplitude(s, 1, &level); })
                  .status,
              VI_SUCCESS);
    EXPECT_NEAR(level, 5.0, 1e-3);  // through the DAC code and the calibration

    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(sim::Chassis::Default().OpenInstrumentSessionCount(), 1u) << "b still holds it";
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);
    EXPECT_EQ(sim::Chassis::Default().OpenInstrumentSessionCount(), 0u);
    EXPECT_TRUE(host_.Sessions().empty());
}

TEST_F(ModuleHostTest, RefusalsOfTheHostItself) {
    const Handle a = OpenOrFail(FIRST, "bench");
    auto reason = [](auto&& f) {
        try {
            f();
        } catch (const HostError& e) {
            return e.Why();
        }
        ADD_FAILURE() << "no HostError";
        return HostError::Reason::Stopping;
    };
    EXPECT_EQ(reason([&] { static_cast<void>(host_.Open(SECOND, "bench")); }), HostError::Reason::NameInUse);
    EXPECT_EQ(reason([&] { static_cast<void>(host_.Attach("nobody")); }), HostError::Reason::UnknownName);
    EXPECT_EQ(reason([&] { host_.Close(a + 100); }), HostError::Reason::UnknownHandle);
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(reason([&] { host_.Close(a); }), HostError::Reason::UnknownHandle) << "closed twice";
    EXPECT_EQ(reason([&] { host_.Post(a, {}, [](ModuleSession*) { return VI_SUCCESS; }, {}); }),
              HostError::Reason::UnknownHandle);
}

TEST_F(ModuleHostTest, FailedOpenMakesNoSessionAndFreesItsName) {
    const OpenResult r = host_.Open("PXI0::CHASSIS1::SLOT4::INSTR", "foreign");  // another maker's device
    EXPECT_LT(r.status, VI_SUCCESS);
    EXPECT_EQ(r.handle, 0u);
    EXPECT_TRUE(host_.Sessions().empty());
    const Handle again = OpenOrFail(FIRST, "foreign");
    EXPECT_EQ(host_.Close(again), VI_SUCCESS);
}

TEST_F(ModuleHostTest, CallsOnOneModuleRunOneAtATimeInArrivalOrder) {
    const Handle a = OpenOrFail(FIRST);
    const Handle b = host_.Attach(host_.Session(a)->name);
    constexpr int POSTERS = 4;
    constexpr int CALLS = 200;
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    std::mutex orderMutex;
    std::vector<std::pair<int, int>> order;  // (poster, call) as run
    std::vector<std::thread> posters;
    for (int p = 0; p < POSTERS; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < CALLS; ++i) {
                host_.Post(p % 2 == 0 ? a : b, {"Vexlo_ConfigureDcAmplitude", 1 + p, true, {}},
                           [&, p, i](ModuleSession* s) {
                               if (inFlight.fetch_add(1) != 0) overlapped = true;
                               const ViStatus st = Vexlo_ConfigureDcAmplitude(s, static_cast<ViUInt16>(1 + p),
                                                                              static_cast<double>(i % 30));
                               {
                                   std::lock_guard lock(orderMutex);
                                   order.emplace_back(p, i);
                               }
                               inFlight.fetch_sub(1);
                               return st;
                           },
                           {});
            }
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);  // after every call queued before it

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(POSTERS * CALLS));
    std::map<int, int> next;
    for (const auto& [p, i] : order) {
        EXPECT_EQ(i, next[p]) << "poster " << p;
        next[p] = i + 1;
    }
}

TEST_F(ModuleHostTest, AWaitingJobOnOneModuleDoesNotHoldAnother) {
    const Handle a = OpenOrFail(FIRST);
    const Handle b = OpenOrFail(SECOND);
    std::promise<void> secondRan;
    std::future<void> seen = secondRan.get_future();
    // The first module's job waits for the second module's: were the modules one queue, it would wait for ever.
    std::future<Outcome> first = std::async(std::launch::async, [&] {
        return host_.Run(a, {"wait", 0, false, {}}, [&seen](ModuleSession*) {
            return seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? VI_SUCCESS
                                                                                        : VI_ERROR_TMO;
        });
    });
    EXPECT_EQ(host_.Run(b, {"mark", 0, false, {}},
                        [&secondRan](ModuleSession*) {
                            secondRan.set_value();
                            return VI_SUCCESS;
                        })
                  .status,
              VI_SUCCESS);
    EXPECT_EQ(first.get().status, VI_SUCCESS);
}

TEST_F(ModuleHostTest, ALongCallReportsProgressToItsCallerWhileOtherModulesGoOn) {
    const Handle a = OpenOrFail(FIRST);
    const Handle b = OpenOrFail(SECOND);
    std::atomic<bool> longRunning{false};
    std::atomic<int> otherCalls{0};
    std::vector<double> ticks;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    std::atomic<bool> longDone{false};
    std::thread other([&] {
        // Calls on the other module for as long as the long call lasts; those that end while it runs count.
        while (!longDone) {
            static_cast<void>(host_.Run(b, {"Vexlo_QueryDcAmplitude", 1, false, {}}, [](ModuleSession* s) {
                double v = 0;
                return Vexlo_QueryDcAmplitude(s, 1, &v);
            }));
            if (longRunning) ++otherCalls;
        }
    });
    const Outcome o = host_.Run(
        a, {"long", 0, false, {}},
        [&](ModuleSession*) {
            longRunning = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // On a loaded machine, give the other module's caller time to get a call through.
            for (int i = 0; i < 500 && otherCalls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            longRunning = false;
            longDone = true;
            return VI_SUCCESS;
        },
        [&](double elapsed) {
            ticks.push_back(elapsed);
            onCaller = onCaller && std::this_thread::get_id() == caller;
        },
        std::chrono::milliseconds(50));
    other.join();
    EXPECT_TRUE(o.ran);
    EXPECT_GE(o.runSeconds, 0.3);
    EXPECT_GE(ticks.size(), 3u);
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    EXPECT_TRUE(onCaller) << "progress is called on the caller's thread";
    EXPECT_GT(otherCalls.load(), 0) << "the other module was held up by the long call";
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);
}

TEST_F(ModuleHostTest, TwoSpellingsOfAResourceAreOneModule) {
    struct Case {
        const char* spelling;
        const char* key;
    };
    constexpr Case cases[] = {
        {"PXI0::CHASSIS1::SLOT2::INSTR", "PXI0::CHASSIS1::SLOT2"},
        {"pxi0::chassis1::slot2::func0::instr", "PXI0::CHASSIS1::SLOT2"},
        {"PXI::CHASSIS1::SLOT2", "PXI0::CHASSIS1::SLOT2"},
        {"PXI0::3-0.0::INSTR", "PXI0::3-0"},
        {"PXI0::3-0", "PXI0::3-0"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModuleHost::ModuleKey(c.spelling), c.key) << c.spelling;

    const Handle a = OpenOrFail("pxi0::chassis1::slot2::instr");
    const Handle b = OpenOrFail("PXI0::CHASSIS1::SLOT2");
    EXPECT_EQ(host_.Modules().size(), 1u);
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);
}

TEST_F(ModuleHostTest, EventsInTheOrderTheyHappened) {
    std::mutex m;
    std::vector<Event> seen;
    std::promise<void> stopped;
    Subscription sub = host_.Subscribe([&](const Event& e) {
        std::lock_guard lock(m);
        seen.push_back(e);
    });
    const Handle a = OpenOrFail(FIRST, "watched");
    const Handle b = host_.Attach("watched");
    static_cast<void>(host_.Run(a, {"Vexlo_ConfigureDcAmplitude", 3, true, {}},
                                [](ModuleSession* s) { return Vexlo_ConfigureDcAmplitude(s, 3, 1.5); }));
    static_cast<void>(host_.Run(a, {"Vexlo_ConfigureDcAmplitude", 17, true, {}},
                                [](ModuleSession* s) { return Vexlo_ConfigureDcAmplitude(s, 17, 1.5); }));
    static_cast<void>(host_.Run(a, {"Vexlo_QueryDcAmplitude", 3, false, {}}, [](ModuleSession* s) {
        double v = 0;
        return Vexlo_QueryDcAmplitude(s, 3, &v);
    }));
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    host_.Stop();  // delivers every event before it returns

    std::lock_guard lock(m);
    const std::vector<EventKind> want = {
        EventKind::SessionOpened,   EventKind::SessionAttached, EventKind::StateChanged,
        EventKind::StateChanged,    EventKind::CallFailed,      EventKind::SessionDetached,
        EventKind::SessionClosed,   EventKind::Stopping,
    };
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].kind, want[i]) << "event " << i;
        EXPECT_EQ(seen[i].sequence, i + 1);
    }
    EXPECT_EQ(seen[2].channel, 3);
    EXPECT_EQ(seen[2].session, "watched");
    EXPECT_EQ(seen[4].channel, 17);
    EXPECT_EQ(seen[4].status, VI_ERROR_INV_PARAMETER);
}

TEST_F(ModuleHostTest, AJobNobodyWantsAnyMoreIsNotStarted) {
    const Handle a = OpenOrFail(FIRST);
    bool ran = false;
    const Outcome o = host_.Run(a, {"Vexlo_Reset", 0, true, [] { return false; }}, [&ran](ModuleSession* s) {
        ran = true;
        return Vexlo_Reset(s);
    });
    EXPECT_FALSE(o.ran);
    EXPECT_FALSE(ran);
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
}

TEST_F(ModuleHostTest, StopClosesEverySessionAndRefusesNewWork) {
    const Handle a = OpenOrFail(FIRST, "left-open");
    static_cast<void>(OpenOrFail(SECOND));
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        host_.Post(a, {}, [&ran](ModuleSession* s) {
            ++ran;
            double v = 0;
            return Vexlo_QueryDcAmplitude(s, 1, &v);
        }, {});
    }
    host_.Stop();
    EXPECT_EQ(ran.load(), 50) << "queued calls run before the close";
    EXPECT_EQ(sim::Chassis::Default().OpenSessionCount(), 0u);
    EXPECT_THROW(static_cast<void>(host_.Open(FIRST)), HostError);
    EXPECT_THROW(host_.Post(a, {}, [](ModuleSession*) { return VI_SUCCESS; }, {}), HostError);
}

TEST_F(ModuleHostTest, ModuleJobsShareTheModulesQueue) {
    const Handle a = OpenOrFail(FIRST);
    std::vector<int> order;
    host_.Post(a, {}, [&order](ModuleSession*) {
        order.push_back(1);
        return VI_SUCCESS;
    }, {});
    host_.PostToModule("pxi0::chassis1::slot2", {}, [&order] {
        order.push_back(2);
        return VI_SUCCESS;
    }, {});
    static_cast<void>(host_.Run(a, {}, [&order](ModuleSession*) {
        order.push_back(3);
        return VI_SUCCESS;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
}

// Leases on a clock of the test's own: handles given back once unused for the idle time, each handle of a shared
// session on its own, never while a call of theirs runs, never when not leased.
TEST_F(ModuleHostTest, LeasedHandlesUnusedForTheIdleTimeAreGivenBack) {
    using namespace std::chrono_literals;
    std::atomic<std::chrono::steady_clock::rep> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    host_.SetClock([&] { return start + std::chrono::steady_clock::duration(ticks.load()); });
    auto advance = [&](std::chrono::steady_clock::duration d) { ticks += d.count(); };
    auto query = [this](Handle h) {
        return host_.Run(h, {"Vexlo_QueryDcAmplitude", 1, false, {}}, [](ModuleSession* s) {
            double v = 0;
            return Vexlo_QueryDcAmplitude(s, 1, &v);
        });
    };

    const Handle kept = OpenOrFail(FIRST);      // not leased: the host's own front-ends (the panel)
    const Handle used = OpenOrFail(SECOND, "bench");
    const Handle idle = host_.Attach("bench");  // the same session, a second client
    host_.Lease(used);
    host_.Lease(idle);
    EXPECT_THROW(host_.Lease(12345), HostError);

    advance(40s);
    EXPECT_EQ(query(used).status, VI_SUCCESS);
    advance(19s);
    EXPECT_TRUE(host_.CloseIdle(60s).empty()) << "nothing unused for a minute yet";
    advance(2s);
    std::vector<ModuleHost::Expired> expired = host_.CloseIdle(60s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].handle, idle);
    EXPECT_EQ(expired[0].session, "bench");
    EXPECT_FALSE(expired[0].closed) << "the other handle holds the session";
    EXPECT_NEAR(expired[0].idleSeconds, 61.0, 1e-6);
    EXPECT_THROW(static_cast<void>(query(idle)), HostError);
    EXPECT_EQ(sim::Chassis::Default().OpenInstrumentSessionCount(), 2u);

    // A call that runs past the idle time keeps its handle until it ends.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> running;
    host_.Post(used, {"a long call", 0, false, {}}, [&](ModuleSession*) {
        running.set_value();
        released.wait();
        return VI_SUCCESS;
    }, {});
    running.get_future().wait();
    advance(10min);
    EXPECT_TRUE(host_.CloseIdle(60s).empty()) << "a handle with a call running is in use";
    release.set_value();
    EXPECT_EQ(query(used).status, VI_SUCCESS);  // after the long call, on the same strand
    advance(61s);
    expired = host_.CloseIdle(60s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].handle, used);
    EXPECT_TRUE(expired[0].closed);
    EXPECT_EQ(expired[0].status, VI_SUCCESS);
    EXPECT_EQ(sim::Chassis::Default().OpenInstrumentSessionCount(), 1u) << "the unleased session stays";
    EXPECT_TRUE(host_.Session(kept).has_value());
    EXPECT_EQ(host_.Close(kept), VI_SUCCESS);
}

// A front-end that knows its chassis names the module a resource is: every spelling of it on one strand.
TEST_F(ModuleHostTest, AFrontEndsModuleKeyPutsEverySpellingOfAModuleOnOneStrand) {
    host_.SetModuleKey([](const std::string& resource) {
        const sim::Module* m = sim::Chassis::Default().FindResource(resource.c_str());
        return m != nullptr ? "SLOT" + std::to_string(m->Config().slot) : ModuleHost::ModuleKey(resource);
    });
    const Handle a = OpenOrFail(FIRST);
    const Handle b = OpenOrFail("PXI0::2-0::INSTR");  // the same module by its bus and device numbers
    EXPECT_EQ(host_.Modules().size(), 1u);
    const Handle c = OpenOrFail(SECOND);
    EXPECT_EQ(host_.Modules().size(), 2u);
    for (const Handle h : {a, b, c}) EXPECT_EQ(host_.Close(h), VI_SUCCESS);
}

// The simulated modules under load from every side at once: sessions' calls on two modules, the simulated
// module's controls and saves on its strand, and the state released and loaded again from another thread (as
// another process's turn with the state, or the periodic save, brings it about). A module held across all of it
// (as a server's control or a panel holds it) stays the module in its slot, and nothing is read after it is
// freed. Bounded in count and in time.
TEST_F(ModuleHostTest, ModulesHeldAcrossStateReloadsUnderLoadStayValid) {
    using namespace std::chrono_literals;
#if defined(__SANITIZE_THREAD__)
    // The bus's ownership hands off through a process-wide barrier the race detector does not see: the lock.
    sim::BusLock::SetOwnershipAllowed(false);
#endif
    sim::Chassis& chassis = sim::Chassis::Default();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vexlo-host-reload-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    chassis.KeepStateIn(dir);
    ASSERT_TRUE(chassis.AcquireState()) << chassis.StateError();
    sim::Module& first = *chassis.FindResource(FIRST);
    sim::Module& second = *chassis.FindResource(SECOND);
    for (sim::Module* m : {&first, &second}) {
        m->Poke(reg::MODULE_CTRL,
                reg::module_ctrl::INITIALISED.Set(reg::module_ctrl::STARTUP_BITS.Clear(m->Peek(reg::MODULE_CTRL))));
        chassis.Touch(*m);
    }
    ASSERT_TRUE(chassis.SaveHeldState()) << chassis.StateError();  // the reloads find them started up

    const Handle a = OpenOrFail(FIRST);
    const Handle b = OpenOrFail(SECOND);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
    std::atomic<int> reloads{0};
    std::atomic<bool> sameObjects{true};

    std::vector<std::thread> threads;
    for (const Handle h : {a, b}) {
        threads.emplace_back([&, h] {
            for (int k = 0; k < 300 && inTime(); ++k) {
                const double level = (k % 20) * 0.5;
                static_cast<void>(host_.Run(h, {"Vexlo_ConfigureDcAmplitude", 1, true, {}},
                                            [level](ModuleSession* s) { return Vexlo_ConfigureDcAmplitude(s, 1, level); }));
                double read = 0.0;
                static_cast<void>(host_.Run(h, {"Vexlo_QueryDcAmplitude", 1, false, {}},
                                            [&read](ModuleSession* s) { return Vexlo_QueryDcAmplitude(s, 1, &read); }));
            }
        });
    }
    // The controls of the first module, on its strand, through the reference taken before any reload.
    threads.emplace_back([&] {
        for (int k = 0; k < 150 && inTime(); ++k) {
            static_cast<void>(host_.RunOnModule(FIRST, {"sim control", 0, true, {}}, [&, k] {
                if (k % 10 == 0) first.PowerCycle();
                first.Adc().faults.neverBusy = k % 2 == 0;
                const std::size_t seen = first.Violations().size();
                if (seen > 0) first.ClearViolations();
                chassis.Touch(first);
                return VI_SUCCESS;
            }));
        }
    });
    // The second module saved on its strand, as the server's saver does, between its calls.
    threads.emplace_back([&] {
        for (int k = 0; k < 100 && inTime(); ++k) {
            static_cast<void>(host_.RunOnModule(SECOND, {"save", 0, false, {}}, [&] {
                static_cast<void>(chassis.SaveHeldState(second));
                return VI_SUCCESS;
            }));
        }
    });
    // The state released and loaded again while all of that goes on (on the first module's strand, in turn with
    // its controls; the second module's calls and saves run on).
    threads.emplace_back([&] {
        for (int k = 0; k < 30 && inTime(); ++k) {
            static_cast<void>(host_.RunOnModule(FIRST, {"reload", 0, false, {}}, [&] {
                static_cast<void>(chassis.ReleaseState());
                if (chassis.AcquireState()) ++reloads;
                if (chassis.FindResource(FIRST) != &first || chassis.FindResource(SECOND) != &second) {
                    sameObjects = false;
                }
                return VI_SUCCESS;
            }));
            std::this_thread::sleep_for(2ms);
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_TRUE(sameObjects) << "a reload put another module in a slot";
    EXPECT_GT(reloads.load(), 0);
    // Every session still answers, on the modules it was opened on.
    for (const Handle h : {a, b}) {
        EXPECT_EQ(host_.Run(h, {"Vexlo_ConfigureDcAmplitude", 1, true, {}},
                            [](ModuleSession* s) { return Vexlo_ConfigureDcAmplitude(s, 1, 2.0); })
                      .status,
                  VI_SUCCESS);
    }
    EXPECT_EQ(host_.Close(a), VI_SUCCESS);
    EXPECT_EQ(host_.Close(b), VI_SUCCESS);
    chassis.KeepNoState();
    first.ClearViolations();  // the misuse of the controls above is not the driver's
    second.ClearViolations();
    std::filesystem::remove_all(dir);
#if defined(__SANITIZE_THREAD__)
    sim::BusLock::SetOwnershipAllowed(true);
#endif
}

}  // namespace
}  // namespace vexlo::host
