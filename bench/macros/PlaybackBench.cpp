// Playback timing: how late each event goes out, how long a long macro takes against its nominal
// length, and how long a stop takes until every key is up again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/macros/MacroPlayer.h"

namespace keylume {
namespace {

using Clock = std::chrono::steady_clock;

// Records each key event's time and keeps a press-minus-release count in held; the mutex guards
// both because the benchmarks read them while playback may still be sending.
class TimingSink final : public KeySink {
  public:
    int PressUsage(std::uint16_t, std::uint16_t, bool pressed) override {
        // The time is taken before the lock, so waiting on the mutex does not count as lateness.
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        times.push_back(now);
        held += pressed ? 1 : -1;
        return 1;
    }
    std::mutex mutex_;
    std::vector<Clock::time_point> times;
    int held = 0;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Index is p*(n-1) rounded down: with 2000 values, 0.99 gives 1979 and 1.0 gives the last, the
    // maximum.
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// 2000 events 1 ms apart (nominal 2 s): per-event lateness against its due time, and the total.
void BM_MacroOf2000EventsAt1ms(benchmark::State& state) {
    for (auto _ : state) {
        TimingSink sink;
        RecordStore records;
        KeyRecord macro;
        macro.code = 0x7003A;
        macro.SetMode(PlayMode::Count);
        macro.repeat = 1;
        for (int i = 0; i < 1000; ++i) {
            macro.items.push_back({0x70004, 1, 1, L"A"});
            macro.items.push_back({0x70004, 0, 1, L"A"});
        }
        records.AddOrReplace(macro);
        MacroPlayer player(sink, records);
        const auto start = Clock::now();
        // The press matching the macro's code starts playback; the loop below polls until it ends.
        player.OnFilterKey(7, 0x3A, true);
        while (player.IsPlaying())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto end = Clock::now();
        std::vector<double> lateness;
        {
            std::lock_guard lock(sink.mutex_);
            const auto first = sink.times.front();
            // Due times count from the first event, not from start, so start-up delay stays out of
            // lateness: event i is due i ms after it, e.g. event 10 at first+10.3 ms is 300 us
            // late.
            for (std::size_t i = 0; i < 2000; ++i) {
                const auto due = first + std::chrono::milliseconds(i);
                lateness.push_back(
                    std::chrono::duration<double, std::micro>(sink.times[i] - due).count());
            }
        }
        state.counters["late_p50_us"] = Percentile(lateness, 0.50);
        state.counters["late_p99_us"] = Percentile(lateness, 0.99);
        state.counters["late_max_us"] = Percentile(lateness, 1.0);
        state.counters["total_ms"] = std::chrono::duration<double, std::milli>(end - start).count();
        // The 2000 items of 1 ms each make 2000 ms nominal; the rest is drift.
        state.counters["drift_ms"] =
            std::chrono::duration<double, std::milli>(end - start).count() - 2000.0;
    }
}
// One run only, on real time, because playback happens away from this thread while it sleeps.
BENCHMARK(BM_MacroOf2000EventsAt1ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From Stop on a macro that holds a key mid-delay to every key released.
void BM_StopToAllKeysReleased(benchmark::State& state) {
    TimingSink sink;
    RecordStore records;
    KeyRecord macro;
    macro.code = 0x7003A;
    macro.SetMode(PlayMode::WhileHeld);
    // The 1000 ms delay after the press keeps the key held when Stop is called.
    macro.items = {{0x70004, 1, 1000, L"A"}, {0x70004, 0, 1000, L"A"}};
    records.AddOrReplace(macro);
    MacroPlayer player(sink, records);
    for (auto _ : state) {
        state.PauseTiming();
        player.OnFilterKey(7, 0x3A, true);
        // Spins with timing paused until the press has arrived.
        for (;;) {
            std::lock_guard lock(sink.mutex_);
            if (sink.held == 1)
                break;
        }
        state.ResumeTiming();
        player.Stop();
        state.PauseTiming();
        {
            std::lock_guard lock(sink.mutex_);
            // Stop is timed alone, so any key it leaves held at return counts as a failure here.
            if (sink.held != 0)
                state.SkipWithError("a key stayed held");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopToAllKeysReleased)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace keylume

BENCHMARK_MAIN();
