// A switch of profile on the built-in keyboard with the real clock and real files: from the
// request to the new key table in the filter, and to the last of the two lighting reports.
// Each switch starts after the keyboard has been quiet for longer than the pacing, as a switch
// by a key or a window does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/drivers/VHidev.h"
#include "platform/Trace.h"
#include "session/KeyboardSession.h"
#include "shell/SimulatedPlatform.h"

namespace keylume {
namespace {

using Steady = std::chrono::steady_clock;

// When the key table and the lighting reports went out, from the trace.
struct Marks {
    std::mutex mutex;
    Steady::time_point keyTable{};
    std::vector<Steady::time_point> reports;

    void Clear() {
        std::lock_guard lock(mutex);
        keyTable = {};
        reports.clear();
    }
    void Line(std::string_view line) {
        const auto now = Steady::now();
        std::lock_guard lock(mutex);
        if (line.find("filter ioctl 22a000") != std::string_view::npos)
            keyTable = now;
        else if (line.find(" hid set-feature 07 ff ff") != std::string_view::npos)
            reports.push_back(now);
    }
};

void BM_ProfileSwitch(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "keylume-switch-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SimulatedPlatform sim;
    AppConfig config;
    LedEffectStore effects;
    SideLightStore sides;
    MacroStore macros;
    RecordStore records;
    SessionStores{config, effects, sides, macros, records}.LoadFiles(folder);
    // A profile with a key table worth exchanging.
    RecordStore::List bound;
    for (std::uint32_t k = 0; k < 40; ++k) {
        KeyRecord r;
        r.code = 0x70004 + k;
        r.type = 1;
        r.play = 1;
        r.items = {MacroItem{0x70005 + k, 1, 0, L""}};
        bound.push_back(r);
    }
    records.Replace(bound);
    records.Save();
    VHidev vhidev;
    vhidev.FindDevice(sim.Hid());
    Marks marks;
    platform::Trace::SetSink([&](std::string_view line) { marks.Line(line); });
    {
        KeyboardSession session(sim, vhidev, SessionStores{config, effects, sides, macros, records},
                                nullptr);
        session.ResetPacing();
        session.OpenKeyboard();
        session.StartKeyWork();
        session.CreateProfile("Game", std::nullopt);
        session.SwitchProfile("Game", ProfileSwitchCause::kUser);
        session.SetEffect(5, EffectChange{});
        session.SetSideLight(3, std::nullopt);
        std::vector<double> tables, lasts;
        for (auto _ : state) {
            state.PauseTiming();
            // Back to back: the previous switch's paced reports are still queued.
            const bool backToBack = state.range(0) != 0;
            if (!backToBack) {
                session.Flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            marks.Clear();
            const std::string to = session.Profiles().NextAfterActive();
            state.ResumeTiming();
            const auto start = Steady::now();
            if (!session.SwitchProfile(to, ProfileSwitchCause::kKey).done) {
                state.SkipWithError("the switch failed");
                break;
            }
            if (!backToBack)
                session.Flush();
            state.PauseTiming();
            std::lock_guard lock(marks.mutex);
            if (backToBack && marks.keyTable != Steady::time_point{}) {
                tables.push_back(
                    std::chrono::duration<double, std::milli>(marks.keyTable - start).count());
                lasts.push_back(0);
                state.ResumeTiming();
                continue;
            }
            if (marks.reports.size() != 2 || marks.keyTable == Steady::time_point{}) {
                state.SkipWithError("a switch did not upload a key table and send two reports");
                break;
            }
            tables.push_back(
                std::chrono::duration<double, std::milli>(marks.keyTable - start).count());
            lasts.push_back(
                std::chrono::duration<double, std::milli>(marks.reports.back() - start).count());
            state.ResumeTiming();
        }
        if (!tables.empty()) {
            std::sort(tables.begin(), tables.end());
            std::sort(lasts.begin(), lasts.end());
            state.counters["key_table_ms_median"] = tables[tables.size() / 2];
            state.counters["key_table_ms_max"] = tables.back();
            state.counters["last_report_ms_median"] = lasts[lasts.size() / 2];
            state.counters["last_report_ms_max"] = lasts.back();
        }
    }
    platform::Trace::SetSink(nullptr);
    std::filesystem::remove_all(folder);
}
// Argument 0: each switch after the previous one's reports went out; 1: switches back to back
// (only the key table is timed then).
BENCHMARK(BM_ProfileSwitch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace keylume

BENCHMARK_MAIN();
