/*
 * Drives FilterChannel against two kinds of filter device: the simulated engine behind SimFilter,
 * which applies real withholding and capture rules, and ScriptedFilter below, which only logs
 * requests and answers event requests from a queue. The tests cover key table uploads, capture
 * reasons, decoding of 4-byte event records, listener dispatch order, aborting a waiting request
 * on Close and Open, and remapping through a virtual keyboard. Most checks read the filter's ioctl
 * trace through TraceCapture, so tests clear it right after Open to see only the requests that
 * follow. The fixture's RecordStore holds one record, code 0x70004, loaded in SetUp.
 */
#include "core/drivers/FilterChannel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <sstream>

#include "TestSupport.h"
#include "core/drivers/VHidev.h"
#include "platform/sim/SimBroadcasts.h"
#include "platform/sim/SimFilter.h"
#include "platform/sim/SimHidBus.h"
#include "platform/sim/SimVirtualKeyboard.h"

namespace keylume {
namespace {

using ::testing::ElementsAre;
using testing::TraceCapture;
using testing::WaitUntil;

// Builds the text that RecordStore::LoadFromText parses, one record element per code with the code
// in hex without prefix, so 0x70004 becomes code="70004"; std::dec switches the stream back after
// each code.
std::string RecordsXml(const std::vector<std::uint32_t>& codes) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?>\n";
    for (const auto code : codes)
        xml << "<record code=\"" << std::hex << code << std::dec
            << "\" play=\"1\" type=\"1\" repeat=\"0\" name=\"\" group=\"\"/>\n";
    return xml.str();
}

// One key event as a listener receives it; the defaulted == lets EXPECT_EQ and ElementsAre compare
// whole events.
struct Event3 {
    std::uint16_t page;
    std::uint16_t usage;
    bool pressed;
    bool operator==(const Event3&) const = default;
};

// A listener that records what it sees and answers `result`.
struct Recorder {
    // The channel calls this on its reader thread while the test thread calls Seen and Count, so
    // every access to seen takes the mutex.
    std::int32_t OnFilterKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
        std::lock_guard lock(mutex);
        seen.push_back({page, usage, pressed});
        return result;
    }
    // A second member with the same behaviour, so the same object can be registered as a distinct
    // (object, member) pair.
    std::int32_t OtherKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
        return OnFilterKey(page, usage, pressed);
    }
    std::vector<Event3> Seen() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }

    std::mutex mutex;
    std::vector<Event3> seen;
    // Zero lets later listeners run; ListenersRunInOrderUntilOneAnswersNonZero shows that a
    // non-zero answer stops dispatch.
    std::int32_t result = 0;
};

class FilterChannelTest : public ::testing::Test {
  protected:
    // An ASSERT inside SetUp ends the test before its body runs if the single record (page 7,
    // usage 4) fails to parse.
    void SetUp() override { ASSERT_TRUE(records.LoadFromText(RecordsXml({0x70004}))); }

    // Each trace line names the ioctl code in hex and the input length, e.g. "filter ioctl 226010
    // len=4".
    std::vector<std::string> Ioctls() const { return trace.Lines("filter ioctl"); }

    TraceCapture trace;
    platform::SimSystemInput system;
    // The filter is built on system, whose received text the remap tests compare with what passed
    // through the filter.
    platform::SimFilter filter{&system};
    RecordStore records;
};

// --- Key table -------------------------------------------------------------------------------

struct KeyTableCase {
    const char* name;
    std::vector<std::uint32_t> codes;
    std::vector<std::array<std::uint8_t, 4>> firstEntries;
    // Counts table slots whose fourth byte is non-zero, over all 256 slots.
    std::size_t entries;  // non-zero entries expected

    // Makes gtest print the case by its name in failure messages.
    friend void PrintTo(const KeyTableCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTableTest : public FilterChannelTest,
                     public ::testing::WithParamInterface<KeyTableCase> {};

// Each record must reach the filter as one 4-byte table entry, and the whole table must go in
// exactly one request of 1024 bytes, whatever the number of records.
TEST_P(KeyTableTest, ReachesTheFilterAsEntriesOfFourBytes) {
    const auto& c = GetParam();
    RecordStore store;
    if (!c.codes.empty()) {
        ASSERT_TRUE(store.LoadFromText(RecordsXml(c.codes)));
    }
    FilterChannel channel(filter, store);
    channel.Open();
    // Clearing after Open leaves only the upload's request in the trace, because Open can send
    // requests of its own.
    trace.Clear();
    channel.UploadKeyTable();

    const auto table = filter.Engine().KeyTable();
    for (std::size_t i = 0; i < c.firstEntries.size(); ++i) {
        EXPECT_EQ(table[4 * i], c.firstEntries[i][0]) << i;
        EXPECT_EQ(table[4 * i + 1], c.firstEntries[i][1]) << i;
        EXPECT_EQ(table[4 * i + 2], c.firstEntries[i][2]) << i;
        EXPECT_EQ(table[4 * i + 3], c.firstEntries[i][3]) << i;
    }
    std::size_t used = 0;
    // 256 slots of 4 bytes make up the 1024 bytes of the request.
    for (std::size_t i = 0; i < 256; ++i)
        used += table[4 * i + 3] != 0 ? 1 : 0;
    EXPECT_EQ(used, c.entries);
    ASSERT_EQ(Ioctls().size(), 1u);
    // rfind at position 0 is a prefix test: the line must start with the code and length, whatever
    // data bytes the trace adds after them.
    EXPECT_EQ(Ioctls()[0].rfind("filter ioctl 22a000 len=1024", 0), 0u) << Ioctls()[0];
}

// Usages cycle through 1..255 on page 7: i=0 gives 1, i=254 gives 255, and i=255 gives 1 again.
std::vector<std::uint32_t> ManyCodes(std::size_t n) {
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < n; ++i)
        codes.push_back(0x00070000u | static_cast<std::uint32_t>(i % 0xFF + 1));
    return codes;
}

// ThreeHundredRecords holds only 255 distinct usages yet expects all 256 slots used, so repeated
// usages are not merged and slots run out before the records do.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTableTest,
    ::testing::Values(KeyTableCase{"KeyA", {0x00070004}, {{0x04, 0x00, 0x07, 0x02}}, 1},
                      KeyTableCase{"VolumeUp", {0x000C00E9}, {{0xE9, 0x00, 0x0C, 0x02}}, 1},
                      KeyTableCase{"UsageAboveFF",
                                   {0x000C0223, 0x00070004},
                                   {{0x23, 0x00, 0x0C, 0x02}, {0x04, 0x00, 0x07, 0x02}},
                                   2},
                      KeyTableCase{"Empty", {}, {}, 0},
                      KeyTableCase{"ThreeHundredRecords",
                                   ManyCodes(300),
                                   {{0x01, 0x00, 0x07, 0x02}, {0x02, 0x00, 0x07, 0x02}},
                                   256}),
    [](const auto& p) { return std::string(p.param.name); });

// Even with no records the full 1024-byte table is sent, all zeros.
TEST_F(FilterChannelTest, EmptyListSendsOnlyZeros) {
    RecordStore empty;
    FilterChannel channel(filter, empty);
    channel.Open();
    trace.Clear();
    channel.UploadKeyTable();
    // Trailing zeros are left out of the trace: nothing but the length remains.
    EXPECT_THAT(Ioctls(), ElementsAre("filter ioctl 22a000 len=1024"));
}

TEST_F(FilterChannelTest, ClearAndCaptureSendTheirBuffers) {
    FilterChannel channel(filter, records);
    channel.Open();
    channel.UploadKeyTable();
    trace.Clear();
    channel.ClearKeyTable();
    channel.SendCaptureRequest();
    // Clearing uses the same code as uploading but sends only 256 bytes; the capture request is a
    // separate code with 4 bytes of input.
    EXPECT_THAT(Ioctls(), ElementsAre("filter ioctl 22a000 len=256", "filter ioctl 226010 len=4"));
    const auto table = filter.Engine().KeyTable();
    // After the clear the engine's whole table reads back as zeros, not just its first 256 bytes.
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(filter.Engine().Capturing());
}

// --- Capture reasons ---------------------------------------------------------------------------

using Reason = FilterChannel::CaptureReason;

// Only the first reason sends the capture request (226010) and only the end of the last sends
// 226008 with no input; the Editor reason counts at most once, while Playback counts each begin.
TEST_F(FilterChannelTest, CaptureLastsWhileAnyReasonRemains) {
    FilterChannel channel(filter, records);
    channel.Open();
    trace.Clear();
    channel.BeginCapture(Reason::Playback);
    channel.BeginCapture(Reason::Editor);
    channel.BeginCapture(Reason::Editor);  // the editor holds one reason however often it asks
    channel.BeginCapture(Reason::Playback);
    EXPECT_THAT(Ioctls(), ElementsAre("filter ioctl 226010 len=4"));
    EXPECT_EQ(channel.CaptureCount(Reason::Editor), 1);
    EXPECT_EQ(channel.CaptureCount(Reason::Playback), 2);

    channel.EndCapture(Reason::Playback);
    channel.EndCapture(Reason::Playback);
    EXPECT_TRUE(filter.Engine().Capturing());  // the editor still captures
    channel.EndCapture(Reason::Editor);
    channel.EndCapture(Reason::Editor);  // an end without a beginning changes nothing
    EXPECT_FALSE(filter.Engine().Capturing());
    EXPECT_THAT(Ioctls(), ElementsAre("filter ioctl 226010 len=4", "filter ioctl 226008 len=0"));
}

// What ends capture in the filter (a reader start, a re-open) asks for it again while a reason
// remains, and only then.
TEST_F(FilterChannelTest, RestartAndReopenKeepCaptureOnlyWhileAReasonRemains) {
    // capturing is the state the filter must be in after both StartListening and the re-Open;
    // forgetEditor drops the editor reason without ending it.
    struct Case {
        const char* name;
        bool playback;
        bool editor;
        bool forgetEditor;
        bool capturing;
    } cases[] = {{"none", false, false, false, false},
                 {"playback", true, false, false, true},
                 {"editor", false, true, false, true},
                 {"editor forgotten", false, true, true, false},
                 {"editor forgotten, playback on", true, true, true, true}};
    Recorder listener;
    // A fresh channel is built on the same filter in each case, with the one listener shared
    // across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterChannel channel(filter, records);
        channel.AddListener(&listener, &Recorder::OnFilterKey);
        channel.Open();
        if (c.playback)
            channel.BeginCapture(Reason::Playback);
        if (c.editor)
            channel.BeginCapture(Reason::Editor);
        if (c.forgetEditor)
            channel.ForgetCapture(Reason::Editor);
        // Starting the reader ends capture in the filter, so capture is on afterwards only if the
        // channel asked for it again.
        ASSERT_TRUE(channel.StartListening());
        EXPECT_EQ(filter.Engine().Capturing(), c.capturing);
        // A second Open replaces the handles, which ends capture the same way, and the channel
        // must ask again only while a reason remains.
        channel.Open();
        EXPECT_EQ(filter.Engine().Capturing(), c.capturing);
        // Stops the reader before the channel is destroyed at the end of the case.
        channel.StopListening();
    }
}

TEST_F(FilterChannelTest, CaptureBegunWhileClosedReachesTheFilterWhenOpened) {
    FilterChannel channel(filter, records);
    // With no handle open, the reason is only recorded; Open sends the request.
    channel.BeginCapture(Reason::Playback);
    EXPECT_FALSE(filter.Engine().Capturing());
    channel.Open();
    EXPECT_TRUE(filter.Engine().Capturing());
    channel.Close();
    EXPECT_FALSE(filter.Engine().Capturing());  // the filter forgets it with the last handle
}

TEST_F(FilterChannelTest, ClosedChannelSendsNothing) {
    FilterChannel channel(filter, records);
    // With no handle, Control answers 0 and UploadKeyTable sends nothing, so neither reaches the
    // trace.
    EXPECT_EQ(channel.Control(platform::kFilterEndCapture), 0);
    channel.UploadKeyTable();
    EXPECT_TRUE(Ioctls().empty());
    EXPECT_FALSE(channel.IsOpen());
}

// --- Requests seen by a scripted filter --------------------------------------------------------

// A filter that logs every request and every handle's end, and answers event requests from a
// script of records. Shows the channel's side of the protocol without the engine's rules.
class ScriptedFilter final : public platform::FilterDevice {
  public:
    // The path is ignored; every Open gives a new handle that logs its closing.
    std::unique_ptr<platform::FilterHandle> Open(std::string_view, std::uint32_t access) override {
        return std::make_unique<Handle>(*this, access);
    }

    // Queues a record under the lock, then wakes any event request waiting in Control.
    void Push(std::array<std::uint8_t, 4> record) {
        {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        }
        changed_.notify_all();
    }
    std::vector<std::string> Log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Counts exact log entries of the form "code/inputsize", e.g. "226044/0" for an event request
    // with no input.
    std::size_t Count(const std::string& entry) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(log_.begin(), log_.end(), entry));
    }
    // Pending is the number of event requests waiting right now; MaxPending is the highest it has
    // ever been, which shows whether two readers ever waited at once.
    int Pending() const {
        std::lock_guard lock(mutex_);
        return pending_;
    }
    int MaxPending() const {
        std::lock_guard lock(mutex_);
        return maxPending_;
    }

    // Event requests complete at once (without going pending) when set.
    bool completeAtOnce = false;
    // Changing the flag under the lock and notifying makes a waiting request recheck it at once.
    void SetCompleteAtOnce(bool on) {
        {
            std::lock_guard lock(mutex_);
            completeAtOnce = on;
        }
        changed_.notify_all();
    }

  private:
    class Handle final : public platform::FilterHandle {
      public:
        Handle(ScriptedFilter& f, std::uint32_t access) : f_(f), access_(access) {}
        // Logs the top two bits of the access mask, e.g. 0xC0000000 >> 30 = 3, so the log shows
        // which handle closed.
        ~Handle() override { f_.Add("close " + std::to_string(access_ >> 30)); }

        // Every request is logged first; only event requests can wait, and all other codes
        // complete at once.
        platform::ControlOutcome Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output,
                                         platform::Event& abort) override {
            char text[48];
            std::snprintf(text, sizeof text, "%x/%zu", code, input.size());
            f_.Add(text);
            if (code != platform::kFilterNextEvent)
                return platform::ControlOutcome::Completed;
            // Abort wakes the condition wait through this subscription; the 5 ms wait_for below
            // also rechecks, so a missed wake costs at most 5 ms.
            const auto waker = abort.Subscribe([this] { f_.changed_.notify_all(); });
            std::unique_lock lock(f_.mutex_);
            // With completeAtOnce on, a queued record is handed out without going pending and is
            // reported as CompletedAtOnce; if nothing is queued, the request still waits.
            if (f_.completeAtOnce && !f_.records_.empty()) {
                std::copy_n(f_.records_.front().begin(), 4, output.begin());
                f_.records_.pop_front();
                lock.unlock();
                abort.Unsubscribe(waker);
                return platform::ControlOutcome::CompletedAtOnce;
            }
            f_.maxPending_ = std::max(f_.maxPending_, ++f_.pending_);
            // CancelIo bumps cancel_, so a request that was waiting when it is called ends as
            // Aborted even with no abort signalled.
            const auto generation = cancel_;
            platform::ControlOutcome outcome = platform::ControlOutcome::Aborted;
            for (;;) {
                // Records stay queued while completeAtOnce is on, so a request already waiting
                // delivers nothing until the flag is cleared.
                if (!f_.records_.empty() && !f_.completeAtOnce) {
                    std::copy_n(f_.records_.front().begin(), 4, output.begin());
                    f_.records_.pop_front();
                    outcome = platform::ControlOutcome::Completed;
                    break;
                }
                // TryConsume takes the abort signal, so one abort ends only one request.
                if (cancel_ != generation || abort.TryConsume())
                    break;
                f_.changed_.wait_for(lock, std::chrono::milliseconds(5));
            }
            // The count is lowered under the lock, so Pending never counts a request that has
            // returned.
            --f_.pending_;
            lock.unlock();
            abort.Unsubscribe(waker);
            return outcome;
        }
        // Ends every event request of this handle that is waiting now, by changing the generation
        // it compares against.
        void CancelIo() override {
            std::lock_guard lock(f_.mutex_);
            ++cancel_;
            f_.changed_.notify_all();
        }

      private:
        ScriptedFilter& f_;
        std::uint32_t access_;
        int cancel_ = 0;
    };

    void Add(std::string entry) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::array<std::uint8_t, 4>> records_;
    std::vector<std::string> log_;
    int pending_ = 0;
    int maxPending_ = 0;
};

struct RecordCase {
    std::array<std::uint8_t, 4> bytes;
    Event3 expected;
};

// Bytes 0 and 1 are the usage, low byte first, byte 2 is the page, and bit 0 of byte 3 is pressed;
// e.g. {0x23, 0x02, 0x0C, 0x01} gives page 12, usage 0x223, pressed.
TEST_F(FilterChannelTest, EventRecordsAreDecodedAsPageUsageAndBitZero) {
    const RecordCase cases[] = {
        {{0x04, 0x00, 0x07, 0x01}, {7, 4, true}},      {{0x04, 0x00, 0x07, 0x00}, {7, 4, false}},
        {{0x04, 0x00, 0x07, 0x03}, {7, 4, true}},   // bit 1 is not read
        {{0x04, 0x00, 0x07, 0x02}, {7, 4, false}},  // nor alone
        {{0x23, 0x02, 0x0C, 0x01}, {12, 0x223, true}}, {{0x81, 0x00, 0x01, 0x01}, {1, 0x81, true}},
    };
    ScriptedFilter scripted;
    Recorder recorder;
    FilterChannel channel(scripted, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    ASSERT_TRUE(channel.StartListening());
    for (const auto& c : cases)
        scripted.Push(c.bytes);
    // Events come from the reader thread, so the test polls until all six have arrived.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == std::size(cases); }));
    const auto seen = recorder.Seen();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(seen[i], cases[i].expected) << i;
}

// A result the filter reports as CompletedAtOnce reaches no listener, and the reader does not stop
// asking after it.
TEST_F(FilterChannelTest, EventsThatCompleteAtOnceAreNotDispatched) {
    ScriptedFilter scripted;
    scripted.completeAtOnce = true;
    Recorder recorder;
    FilterChannel channel(scripted, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    scripted.Push({0x04, 0x00, 0x07, 0x01});
    channel.StartListening();
    ASSERT_TRUE(WaitUntil([&] { return scripted.Count("226044/0") >= 1; }));
    // Gives the reader time to dispatch the record if it were going to, before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.Count(), 0u);

    // The reader goes on asking: a record that comes through a pending request is reported.
    scripted.SetCompleteAtOnce(false);
    scripted.Push({0x05, 0x00, 0x07, 0x01});
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
}

// With no listener the reader sends no event request at all; adding one makes it send its first.
TEST_F(FilterChannelTest, NoEventRequestWithoutListeners) {
    ScriptedFilter scripted;
    FilterChannel channel(scripted, records);
    channel.Open();
    ASSERT_TRUE(channel.StartListening());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(scripted.Count("226044/0"), 0u);

    Recorder recorder;
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    EXPECT_TRUE(WaitUntil([&] { return scripted.Count("226044/0") == 1; }));
    // The recorder is destroyed before the channel, so it must be removed first.
    channel.RemoveListener(&recorder, &Recorder::OnFilterKey);
}

// Each StartListening sends 226008 and then 22600c, both without input, yet only one reader thread
// remains.
TEST_F(FilterChannelTest, EveryStartSendsBothRequestsAndLeavesOneReader) {
    ScriptedFilter scripted;
    Recorder recorder;
    FilterChannel channel(scripted, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    ASSERT_TRUE(channel.StartListening());
    ASSERT_TRUE(channel.StartListening());
    EXPECT_EQ(scripted.Count("226008/0"), 2u);
    EXPECT_EQ(scripted.Count("22600c/0"), 2u);
    // After two starts exactly one event request waits.
    ASSERT_TRUE(WaitUntil([&] { return scripted.Pending() == 1; }));
    // Each event reaches the listener once: a second reader would race for it or duplicate it.
    for (int i = 0; i < 20; ++i)
        scripted.Push({static_cast<std::uint8_t>(4 + i), 0x00, 0x07, 0x01});
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 20; }));
    // Twenty events delivered with no second request ever waiting at the same time.
    EXPECT_EQ(scripted.MaxPending(), 1);
    const auto log = scripted.Log();
    const auto first008 = std::find(log.begin(), log.end(), "226008/0");
    ASSERT_NE(first008, log.end());
    // 22600c must come directly after 226008 in the log.
    EXPECT_EQ(*(first008 + 1), "22600c/0");
}

// The channel's destructor sends the 256-byte clear while its handles are still open, then closes
// them.
TEST_F(FilterChannelTest, DestructionClearsTheTableBeforeTheHandlesClose) {
    ScriptedFilter scripted;
    {
        Recorder recorder;
        FilterChannel channel(scripted, records);
        channel.AddListener(&recorder, &Recorder::OnFilterKey);
        channel.Open();
        channel.StartListening();
        ASSERT_TRUE(WaitUntil([&] { return scripted.Pending() == 1; }));
    }
    auto log = scripted.Log();
    // The reader's aborted request is the only 226044; drop it to compare the ending.
    std::erase(log, "226044/0");
    // Guards the end() - 4 below.
    ASSERT_GE(log.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(log.end() - 4, log.end()),
                ElementsAre("22a000/256", "close 2", "close 1", "close 3"));
}

// --- Listeners ---------------------------------------------------------------------------------

TEST_F(FilterChannelTest, ListenersRunInOrderUntilOneAnswersNonZero) {
    // Listeners run in the order they were added; second answers 1, so third never runs.
    Recorder first, second, third;
    second.result = 1;
    FilterChannel channel(filter, records);
    channel.AddListener(&first, &Recorder::OnFilterKey);
    channel.AddListener(&second, &Recorder::OnFilterKey);
    channel.AddListener(&third, &Recorder::OnFilterKey);
    channel.AddListener(&first, &Recorder::OnFilterKey);  // the same pair again: kept once
    EXPECT_EQ(channel.ListenerCount(), 3u);
    channel.AddListener(&first, &Recorder::OtherKey);  // another member: a listener of its own
    EXPECT_EQ(channel.ListenerCount(), 4u);
    // Removing the (first, OtherKey) pair leaves (first, OnFilterKey) registered.
    channel.RemoveListener(&first, &Recorder::OtherKey);

    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    // A (page 7, usage 4) is in the uploaded table, so the key goes to the listeners.
    filter.InjectKey(7, 4, true);
    ASSERT_TRUE(WaitUntil([&] { return second.Count() == 1; }));
    // Lets a wrongly dispatched call to third arrive before its count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_THAT(first.Seen(), ElementsAre(Event3{7, 4, true}));
    EXPECT_EQ(third.Count(), 0u);
}

// --- Abort by Close and Open -------------------------------------------------------------------

TEST_F(FilterChannelTest, PendingRequestIsAbortedByCloseAndByOpen) {
    Recorder recorder;
    FilterChannel channel(filter, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    // The reader's event request is waiting in the engine.
    ASSERT_TRUE(WaitUntil([&] { return filter.Engine().PendingRequests() == 1; }));

    channel.Close();
    // Close aborts the waiting request and closes every handle.
    EXPECT_EQ(filter.Engine().PendingRequests(), 0u);
    EXPECT_EQ(filter.Engine().OpenHandles(), 0u);
    EXPECT_TRUE(channel.IsListening());  // the reader idles without a handle

    // Reopening and uploading again: the idle reader finds the new handle and sends a new request.
    channel.Open();
    channel.UploadKeyTable();
    ASSERT_TRUE(WaitUntil([&] { return filter.Engine().PendingRequests() == 1; }));
    channel.Open();  // a re-open while the reader waits on the old handle
    // The re-open replaces the channel's three handles, so the engine still counts three, not six.
    EXPECT_EQ(filter.Engine().OpenHandles(), 3u);
    channel.UploadKeyTable();
    // The reader's request on the old handle was aborted, and it now waits on the new one.
    ASSERT_TRUE(WaitUntil([&] { return filter.Engine().PendingRequests() == 1; }));
    EXPECT_TRUE(filter.InjectKey(7, 4, true));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
}

// A typist thread taps A without pause while the channel reopens 200 times; no handle may leak or
// be used after closing.
TEST_F(FilterChannelTest, ReopeningWhileKeysArriveLosesNoHandleSafety) {
    Recorder recorder;
    FilterChannel channel(filter, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    std::atomic<bool> done{false};
    std::thread typist([&] {
        while (!done.load()) {
            filter.TapKey(7, 4);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        channel.Open();
        channel.UploadKeyTable();
        // i = 0, 10, ..., 190 restart the reader 20 times during the churn.
        if (i % 10 == 0)
            channel.StartListening();
    }
    done.store(true);
    typist.join();
    EXPECT_TRUE(channel.IsListening());
    // Exactly three handles remain open after all 200 re-opens, so none leaked.
    EXPECT_EQ(filter.Engine().OpenHandles(), 3u);
}

// --- Remapping through the virtual keyboard ----------------------------------------------------

class RemapTest : public FilterChannelTest {
  public:
    // Remaps A to B, as a single-key binding does.
    std::int32_t OnFilterKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
        // Presses or releases B (7, 5) on the virtual keyboard with the same state as A; answering
        // 0 lets any later listener run as well.
        if (page == 7 && usage == 4)
            vhidev.PressUsage(7, 5, pressed);
        return 0;
    }

  protected:
    // The virtual keyboard is attached to the bus before vhidev looks for it, so FindDevice can
    // find it.
    void SetUp() override {
        FilterChannelTest::SetUp();
        bus.Attach(vkbd);
        ASSERT_TRUE(vhidev.FindDevice(bus));
    }

    platform::SimBroadcasts broadcasts;
    platform::SimHidBus bus{broadcasts};
    // The virtual keyboard types into system, so its output appears in system.Text() beside what
    // the filter let through.
    std::shared_ptr<platform::SimVirtualKeyboard> vkbd =
        std::make_shared<platform::SimVirtualKeyboard>(platform::SimVirtualKeyboard::kDefaultPath,
                                                       &system);
    VHidev vhidev;
};

TEST_F(RemapTest, BoundKeyIsWithheldAndTheRemapIsTyped) {
    FilterChannel channel(filter, records);
    channel.AddListener(this, &RemapTest::OnFilterKey);
    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    trace.Clear();

    // A is in the table, so the filter withholds it and the listener types B instead.
    filter.TapKey(7, 4);  // bound: reaches the program only
    // Waits for the tap's press and release packets.
    ASSERT_TRUE(vkbd->WaitForPackets(2, 2000));
    filter.TapKey(7, 6);  // not bound: reaches the system
    // system saw "b" from the virtual keyboard and "c" from the filter; the filter passed only
    // "c", so A never reached the system.
    EXPECT_EQ(system.Text(), "bc");
    EXPECT_EQ(filter.SystemText(), "c");

    const auto lines = trace.Lines();
    const auto event = std::find(lines.begin(), lines.end(), "filter event 04 00 07 01");
    ASSERT_NE(event, lines.end());
    ASSERT_NE(event + 1, lines.end());
    // The remap's packet must be the very next trace line after the event that caused it.
    EXPECT_EQ(*(event + 1), "vkbd 05 01 00 20");
}

TEST_F(RemapTest, ClosingTheFilterReleasesAHeldRemap) {
    FilterChannel channel(filter, records);
    channel.AddListener(this, &RemapTest::OnFilterKey);
    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    // A stays held, so B stays pressed on the virtual keyboard.
    filter.InjectKey(7, 4, true);
    ASSERT_TRUE(vkbd->WaitForPackets(1, 2000));
    EXPECT_THAT(vkbd->PressedKeys(), ElementsAre(5));

    channel.Close();
    // Close releases B on the virtual keyboard even though A is still physically down.
    EXPECT_TRUE(vkbd->NothingHeld());
    // The physical release comes after the filter closed: it goes to the system, harmlessly.
    filter.InjectKey(7, 4, false);
    EXPECT_TRUE(vkbd->NothingHeld());
}

// Neither key is in the table, so in capture each press and release is reported and still passes
// on to the system.
TEST_F(RemapTest, CaptureReportsEveryKeyAndTheSystemStillGetsTheUnboundOnes) {
    Recorder recorder;
    FilterChannel channel(filter, records);
    channel.AddListener(&recorder, &Recorder::OnFilterKey);
    channel.Open();
    channel.StartListening();
    channel.UploadKeyTable();
    channel.SendCaptureRequest();
    filter.TapKey(7, 6);
    filter.TapKey(12, 0xE9);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 4; }));
    EXPECT_THAT(recorder.Seen(), ElementsAre(Event3{7, 6, true}, Event3{7, 6, false},
                                             Event3{12, 0xE9, true}, Event3{12, 0xE9, false}));
    // Two taps make four system key events, the same four the listener saw.
    EXPECT_EQ(filter.SystemKeys().size(), 4u);

    // What the program sends when the macro editor closes: the keyboard types normally again.
    channel.StartListening();
    channel.SendCaptureRequest();
    filter.TapKey(7, 7);
    // "c" from the first tap of 7, 6 and "d" from 7, 7 after the restart and the new capture
    // request.
    EXPECT_EQ(filter.SystemText(), "cd");
}

}  // namespace
}  // namespace keylume
