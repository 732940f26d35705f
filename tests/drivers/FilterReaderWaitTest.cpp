// The filter channel's reader when it cannot read: it sleeps until that changes, then reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "TestSupport.h"
#include "core/drivers/FilterChannel.h"
#include "platform/sim/SimFilter.h"
#include "support/ThreadWakeups.h"

namespace keylume {
namespace {

using testing::WaitUntil;

// Counts the key events it is told of.
struct Counter {
    // The reader thread calls this while the test thread reads Count, hence the atomic.
    std::int32_t OnFilterKey(std::uint16_t, std::uint16_t, bool) {
        ++count;
        return 0;
    }
    std::size_t Count() const { return count.load(); }
    std::atomic<std::size_t> count{0};
};

// The built-in filter behind a switch: absent (no handle opens), or refusing every event request.
class GatedFilter final : public platform::FilterDevice {
  public:
    // Wraps a real device: Open fails while present is false, and event requests fail while refuse
    // is true.
    explicit GatedFilter(platform::FilterDevice& inner) : inner_(inner) {}

    std::unique_ptr<platform::FilterHandle> Open(std::string_view path,
                                                 std::uint32_t access) override {
        if (!present.load())
            return nullptr;
        auto handle = inner_.Open(path, access);
        // A failed inner Open passes through as nullptr as well.
        return handle ? std::make_unique<Handle>(*this, std::move(handle)) : nullptr;
    }

    std::atomic<bool> present{true};
    std::atomic<bool> refuse{false};

  private:
    class Handle final : public platform::FilterHandle {
      public:
        Handle(GatedFilter& gate, std::unique_ptr<platform::FilterHandle> inner)
            : gate_(gate), inner_(std::move(inner)) {}
        platform::ControlOutcome Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output,
                                         platform::Event& abort) override {
            // Only event requests are refused; key table uploads still reach the inner filter.
            if (code == platform::kFilterNextEvent && gate_.refuse.load())
                return platform::ControlOutcome::Failed;
            return inner_->Control(code, input, output, abort);
        }
        void CancelIo() override { inner_->CancelIo(); }

      private:
        GatedFilter& gate_;
        std::unique_ptr<platform::FilterHandle> inner_;
    };

    platform::FilterDevice& inner_;
};

// Whatever keeps the reader from reading, it sleeps until that changes rather than asking again
// and again; once it changes (a listener comes, the channel is opened again), the next key
// reaches the listener.
TEST(FilterReader, SleepsUntilItCanReadAndThenReadsAtOnce) {
    enum class Idle { NoListener, NoFilter, Refused, WaitingForAKey };
    struct Case {
        const char* name;
        Idle idle;
    } cases[] = {{"no listener", Idle::NoListener},
                 {"no filter", Idle::NoFilter},
                 {"requests refused", Idle::Refused},
                 {"waiting for a key", Idle::WaitingForAKey}};
    RecordStore records;
    ASSERT_TRUE(records.LoadFromText(
        "<?xml version=\"1.0\"?>\n"
        "<record code=\"70004\" play=\"1\" type=\"1\" repeat=\"0\" name=\"\" group=\"\"/>\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SimFilter filter;
        GatedFilter gate(filter);
        // With present off, every Open the channel makes returns no handle.
        gate.present = c.idle != Idle::NoFilter;
        gate.refuse = c.idle == Idle::Refused;
        Counter counter;
        FilterChannel channel(gate, records);
        if (c.idle != Idle::NoListener)
            channel.AddListener(&counter, &Counter::OnFilterKey);
        channel.Open();
        ASSERT_TRUE(channel.StartListening());
        channel.UploadKeyTable();
        // After 30 ms to settle, the thread named "filter-reader" must stay asleep for 300 ms, not
        // retry in a loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(testing::SleepsThrough("filter-reader", std::chrono::milliseconds(300)));

        // Each case removes what kept the reader idle; in the filter cases Open and UploadKeyTable
        // run again, because the earlier attempts left the channel without a usable handle.
        switch (c.idle) {
            case Idle::NoListener:
                channel.AddListener(&counter, &Counter::OnFilterKey);
                break;
            case Idle::NoFilter:
            case Idle::Refused:
                gate.present = true;
                gate.refuse = false;
                channel.Open();
                channel.UploadKeyTable();
                break;
            case Idle::WaitingForAKey:
                break;
        }
        // The reader's request must be waiting in the engine before the tap, or the tap would not
        // be reported.
        ASSERT_TRUE(WaitUntil([&] { return filter.Engine().PendingRequests() == 1; }));
        filter.TapKey(7, 4);
        // A tap is a press and a release, so the count reaches 2.
        ASSERT_TRUE(WaitUntil([&] { return counter.Count() == 2; }));
        // Stops the reader and removes the listener before the case's filter, gate and counter go
        // out of scope.
        channel.StopListening();
        channel.RemoveListener(&counter, &Counter::OnFilterKey);
    }
}

}  // namespace
}  // namespace keylume
