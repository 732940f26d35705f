// The filter channel and its Windows backend against a kernel driver: the test filter driver
// (testfilter/testfilter.c), loaded as a kernel service in this wine prefix for the length of the
// test program, answers on "\\.\vhidflt" as the keyboard filter does. Keys of the "physical
// keyboard" are handed to it with a test-only request.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Win32TestSupport.h"
#include "core/drivers/FilterChannel.h"
#include "core/settings/RecordStore.h"
#include "platform/HidBus.h"
#include "platform/win32/FilterDeviceWin32.h"
#include "platform/win32/Win32Util.h"
#include "testfilter/TestFilterProtocol.h"

namespace keylume {
namespace {

using platform::ControlOutcome;
using platform::win32::FilterDeviceWin32;

// The narrow spelling of the same device the TestFilter helper opens with a wide literal; both
// must name one device for the driver's counters to match what the backend does.
constexpr const char* kDevicePath = "\\\\.\\vhidflt";

// Polls the condition every 2 ms and returns true as soon as it holds; the condition is tested
// before the deadline, so even a timeout of 0 evaluates it once. Returns false only when the
// deadline passed with the condition still false.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::Sleep(2);
    }
    return true;
}

// Loads the test filter driver as a kernel service of this prefix and removes it again.
class TestFilterService : public ::testing::Environment {
  public:
    // Each failure stores its reason in why_ and returns with loaded_ still false, so every
    // FilterWin32 test then skips with that reason instead of failing; TearDown undoes whatever
    // steps did succeed.
    void SetUp() override {
        if (!test::UnderWine()) {
            why_ =
                "loading an unsigned test driver needs test signing and administrator rights "
                "on Windows: these tests run under wine only";
            return;
        }
        std::wstring source = test::OwnExecutable();
        // Keeps the folder up to and including the last backslash; with no backslash, rfind gives
        // npos, npos + 1 wraps to 0, and only the bare file name remains.
        source = source.substr(0, source.rfind(L'\\') + 1) + L"testfilter.sys";
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        // TEST_FILTER_SERVICE must be a wide string literal, since it is joined at compile time
        // with the adjacent L".sys" literal.
        target_ = std::wstring(system) + L"\\drivers\\" TEST_FILTER_SERVICE L".sys";
        // FALSE lets the copy overwrite a driver file left by an earlier run.
        if (!::CopyFileW(source.c_str(), target_.c_str(), FALSE)) {
            why_ = "the test filter driver could not be copied beside the system's drivers";
            return;
        }
        manager_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager_ == nullptr) {
            why_ = "no service control manager";
            return;
        }
        service_ =
            ::CreateServiceW(manager_, TEST_FILTER_SERVICE, TEST_FILTER_SERVICE, SERVICE_ALL_ACCESS,
                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             target_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // A service left registered by an earlier run is reopened rather than treated as a
        // failure.
        if (service_ == nullptr && ::GetLastError() == ERROR_SERVICE_EXISTS)
            service_ = ::OpenServiceW(manager_, TEST_FILTER_SERVICE, SERVICE_ALL_ACCESS);
        if (service_ == nullptr) {
            why_ = "the driver service could not be created, error " +
                   std::to_string(::GetLastError());
            return;
        }
        // A driver that is already running counts as started.
        if (!::StartServiceW(service_, 0, nullptr) &&
            ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
            why_ = "the driver service did not start, error " + std::to_string(::GetLastError());
            return;
        }
        // Set only after every step succeeded, so Loaded() never reports a half-installed driver.
        loaded_ = true;
    }

    // Stops and deletes the service, then removes the copied file; target_ is set before the copy
    // is tried, so deleting the file is attempted even when the copy failed.
    void TearDown() override {
        if (service_ != nullptr) {
            SERVICE_STATUS status{};
            ::ControlService(service_, SERVICE_CONTROL_STOP, &status);
            ::DeleteService(service_);
            ::CloseServiceHandle(service_);
        }
        if (manager_ != nullptr)
            ::CloseServiceHandle(manager_);
        if (!target_.empty())
            ::DeleteFileW(target_.c_str());
    }

    // Static so the fixtures can ask without a pointer to the environment instance that gtest
    // owns.
    static bool Loaded() { return loaded_; }
    static const std::string& Why() { return why_; }

  private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    std::wstring target_;
    // One shared state for the whole program, matching the single environment registered below.
    static inline bool loaded_ = false;
    static inline std::string why_;
};

// Registered during static initialisation so its SetUp runs before the first test and its TearDown
// after the last; gtest takes ownership of the object.
const auto* const kService = ::testing::AddGlobalTestEnvironment(new TestFilterService);

// The tests' own synchronous handle on the driver, for what only a test asks of it.
class TestFilter {
  public:
    // Opened without FILE_FLAG_OVERLAPPED, so every DeviceIoControl on this handle blocks until
    // the driver completes it.
    TestFilter()
        : handle_(::CreateFileW(L"\\\\.\\vhidflt", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr)) {}

    // SetUp checks this before any request is sent through the handle.
    bool Usable() const { return static_cast<bool>(handle_); }

    // A key of the physical keyboard; true when the filter reported it to the program.
    bool Key(std::uint16_t page, std::uint16_t usage, bool pressed, std::uint8_t extraBits = 0) {
        // Record layout: usage low byte, usage high byte, page (only its low 8 bits), then bit 0
        // for pressed ORed with extraBits. Page 0x07, usage 0x0104, pressed gives {0x04, 0x01,
        // 0x07, 0x01}, the same bytes an event request returns.
        const std::array<std::uint8_t, 4> record{
            static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8),
            static_cast<std::uint8_t>(page),
            static_cast<std::uint8_t>((pressed ? 1 : 0) | extraBits)};
        // Stays 0 if the call fails, so a failed injection reads as "not reported".
        std::uint32_t reported = 0;
        DWORD bytes = 0;
        EXPECT_TRUE(::DeviceIoControl(handle_.Get(), TEST_FILTER_INJECT_KEY,
                                      const_cast<std::uint8_t*>(record.data()), 4, &reported, 4,
                                      &bytes, nullptr));
        return reported == 1;
    }

    // On failure the expectation is recorded and a zeroed state comes back.
    TestFilterState State() {
        TestFilterState state{};
        DWORD bytes = 0;
        EXPECT_TRUE(::DeviceIoControl(handle_.Get(), TEST_FILTER_GET_STATE, nullptr, 0, &state,
                                      sizeof state, &bytes, nullptr));
        return state;
    }

    // Run from each fixture's SetUp and from each case of the loop test, so counters such as
    // cancelled count only what happened since.
    void Reset() {
        DWORD bytes = 0;
        EXPECT_TRUE(::DeviceIoControl(handle_.Get(), TEST_FILTER_RESET, nullptr, 0, nullptr, 0,
                                      &bytes, nullptr));
    }

  private:
    platform::win32::UniqueHandle handle_;
};

// The defaulted == lets EXPECT_EQ compare whole event vectors, and the operator<< below lets gtest
// print them when they differ.
struct Seen {
    std::uint16_t page;
    std::uint16_t usage;
    bool pressed;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "(" << s.page << ", " << s.usage << ", " << s.pressed << ")";
}

struct Listener {
    // Called from the channel's reader thread while the test thread reads, hence the lock in every
    // member.
    std::int32_t OnFilterKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
        std::lock_guard lock(mutex);
        seen.push_back({page, usage, pressed});
        return 0;
    }
    // Returns a copy taken under the lock, so the test can inspect it while the reader keeps
    // appending.
    std::vector<Seen> Events() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    std::mutex mutex;
    std::vector<Seen> seen;
};

class FilterWin32 : public ::testing::Test {
  protected:
    // GTEST_SKIP here skips the whole test; Reset clears the driver's state so each test starts
    // from known counters.
    void SetUp() override {
        if (!TestFilterService::Loaded())
            GTEST_SKIP() << TestFilterService::Why();
        ASSERT_TRUE(filter.Usable()) << "the driver runs but \\\\.\\vhidflt does not open";
        filter.Reset();
    }

    // Waits until the driver holds `count` key event requests.
    bool EventRequestsPending(unsigned count) {
        // Matches the exact count, so an extra request left waiting also makes this time out after
        // 3 s.
        return WaitUntil([&] { return filter.State().eventsPending == count; });
    }

    // Declared before device, so the test's own handle is opened first and closed after the
    // backend's handles.
    TestFilter filter;
    FilterDeviceWin32 device;
};

// --- The backend on its own ------------------------------------------------------------------

TEST_F(FilterWin32, OpensWithEachAccessAndRefusesAMissingDevice) {
    // Counted relative to the start because the fixture's own TestFilter handle is already open.
    const unsigned before = filter.State().openHandles;
    {
        auto read = device.Open(kDevicePath, platform::kAccessRead);
        auto write = device.Open(kDevicePath, platform::kAccessWrite);
        auto both = device.Open(kDevicePath, platform::kAccessRead | platform::kAccessWrite);
        EXPECT_TRUE(read && write && both);
        EXPECT_EQ(filter.State().openHandles, before + 3);
    }
    // Polled, since the close may reach the driver a little after the handles go out of scope.
    EXPECT_TRUE(WaitUntil([&] { return filter.State().openHandles == before; }))
        << "closing the handles reaches the driver";
    EXPECT_EQ(device.Open("\\\\.\\keylume-no-such-filter", platform::kAccessRead), nullptr);
}

TEST_F(FilterWin32, ARequestTheDriverFinishesAtOnceIsDoneAndAnUnknownOneFails) {
    auto handle = device.Open(kDevicePath, platform::kAccessRead | platform::kAccessWrite);
    ASSERT_TRUE(handle);
    platform::Event abort{platform::Event::Reset::Auto};
    const std::array<std::uint8_t, 4> zero{};
    // Capture-all takes four zero bytes as input and returns nothing.
    const auto capture = handle->Control(platform::kFilterCaptureAll, zero, {}, abort);
    // The driver completes it in its dispatch routine; Windows then reports it done at once.
    EXPECT_TRUE(capture == ControlOutcome::CompletedAtOnce || capture == ControlOutcome::Completed)
        << static_cast<int>(capture);
    EXPECT_EQ(filter.State().capture, 1u);
    // A control code the driver does not handle must come back as Failed, not as Completed.
    EXPECT_EQ(handle->Control(0x226FFC, {}, {}, abort), ControlOutcome::Failed);
    std::array<std::uint8_t, 2> small{};
    // Two bytes of output cannot hold one four-byte record.
    EXPECT_EQ(handle->Control(platform::kFilterNextEvent, {}, small, abort), ControlOutcome::Failed)
        << "an event request needs room for one record";
}

TEST_F(FilterWin32, APendingEventRequestIsCompletedByTheNextKey) {
    auto handle = device.Open(kDevicePath, platform::kAccessRead | platform::kAccessWrite);
    ASSERT_TRUE(handle);
    const std::array<std::uint8_t, 4> zero{};
    platform::Event abort{platform::Event::Reset::Auto};
    ASSERT_NE(handle->Control(platform::kFilterCaptureAll, zero, {}, abort),
              ControlOutcome::Failed);

    std::array<std::uint8_t, 4> record{};
    // Run on another thread because Control blocks until the request completes or is aborted.
    auto waiting = std::async(std::launch::async, [&] {
        return handle->Control(platform::kFilterNextEvent, {}, record, abort);
    });
    // Waits until the driver holds the request, so the key below cannot arrive before it.
    ASSERT_TRUE(EventRequestsPending(1));
    // 50 ms with no result shows the request is not completed without a key.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the request waits for a key";
    EXPECT_TRUE(filter.Key(0x07, 0x0104, true));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ControlOutcome::Completed);
    // Usage 0x0104 comes back as 0x04, 0x01, page 0x07, and 0x01 for pressed.
    EXPECT_EQ(record, (std::array<std::uint8_t, 4>{0x04, 0x01, 0x07, 0x01}));
}

// Each way a waiting request is ended leaves the driver's cancel routine run and the caller told
// "aborted", and the handle usable for the next request.
TEST_F(FilterWin32, AWaitingRequestEndsByTheAbortEventAndByCancelIoFromAnotherThread) {
    struct Case {
        const char* name;
        bool byEvent;
    };
    // Each case resets the driver and opens a fresh handle, so cancelled counts only that case's
    // request.
    for (const Case c : {Case{"abort event", true}, Case{"CancelIo", false}}) {
        SCOPED_TRACE(c.name);
        filter.Reset();
        auto handle = device.Open(kDevicePath, platform::kAccessRead | platform::kAccessWrite);
        ASSERT_TRUE(handle);
        platform::Event abort{platform::Event::Reset::Auto};
        std::array<std::uint8_t, 4> record{};
        auto waiting = std::async(std::launch::async, [&] {
            return handle->Control(platform::kFilterNextEvent, {}, record, abort);
        });
        ASSERT_TRUE(EventRequestsPending(1));
        // The abort event is set from the test thread, and CancelIo is likewise issued from a
        // thread other than the one waiting in Control.
        if (c.byEvent) {
            abort.Set();
        } else {
            handle->CancelIo();
        }
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(3)), std::future_status::ready)
            << "the wait ends";
        EXPECT_EQ(waiting.get(), ControlOutcome::Aborted);
        const auto state = filter.State();
        EXPECT_EQ(state.cancelled, 1u) << "the driver's cancel routine ended the request";
        EXPECT_EQ(state.eventsPending, 0u);

        // The next request on the same handle still gets its key.
        const std::array<std::uint8_t, 4> zero{};
        // Capture is asked for again so the filter reports the next key even though no key table
        // was uploaded.
        ASSERT_NE(handle->Control(platform::kFilterCaptureAll, zero, {}, abort),
                  ControlOutcome::Failed);
        auto next = std::async(std::launch::async, [&] {
            return handle->Control(platform::kFilterNextEvent, {}, record, abort);
        });
        ASSERT_TRUE(EventRequestsPending(1));
        filter.Key(0x0C, 0xE9, false);
        ASSERT_EQ(next.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        EXPECT_EQ(next.get(), ControlOutcome::Completed);
        // Usage 0xE9 with page 0x0C, and 0x00 because the key was released.
        EXPECT_EQ(record, (std::array<std::uint8_t, 4>{0xE9, 0x00, 0x0C, 0x00}));
    }
}

// --- The channel through the backend ---------------------------------------------------------

class FilterChannelWin32 : public FilterWin32 {
  protected:
    void SetUp() override {
        FilterWin32::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so this
        // one must stop by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Key A and the volume-up media key have functions.
        ASSERT_TRUE(records.LoadFromText(
            R"(<record code="70004" play="1" type="1" repeat="0" name="" group=""/>)"
            R"(<record code="c00e9" play="1" type="2" repeat="0" name="" group=""/>)"));
    }

    // The program's start: listener, handles, key table, reader; returns once the reader's
    // first event request waits in the driver.
    void StartReading(FilterChannel& channel) {
        // The listener is added before the reader starts; without one the reader sends no event
        // request, as the test further down shows.
        channel.AddListener(&listener, &Listener::OnFilterKey);
        channel.Open();
        channel.UploadKeyTable();
        ASSERT_TRUE(channel.StartListening());
        // Returning only once the request waits lets tests inject keys without racing the reader.
        ASSERT_TRUE(EventRequestsPending(1)) << "the reader waits in the driver";
    }

    RecordStore records;
    Listener listener;
};

TEST_F(FilterChannelWin32, OpensThreeHandlesAndUploadsTheKeyTable) {
    const unsigned before = filter.State().openHandles;
    FilterChannel channel(device, records);
    channel.Open();
    EXPECT_TRUE(channel.IsOpen());
    // The backend opens three handles on the device for one channel.
    EXPECT_EQ(filter.State().openHandles, before + 3) << "read, write and request handle";

    channel.UploadKeyTable();
    auto state = filter.State();
    EXPECT_EQ(state.keyTables, 1u);
    // 1024 bytes, with the two bound keys in the first eight: code 70004 becomes usage 0x0004 on
    // page 0x07, and c00e9 becomes usage 0x00E9 on page 0x0C.
    EXPECT_EQ(state.keyTableLength, 1024u);
    std::array<std::uint8_t, 1024> expected{};
    const std::array<std::uint8_t, 8> entries{0x04, 0x00, 0x07, 0x02, 0xE9, 0x00, 0x0C, 0x02};
    std::copy(entries.begin(), entries.end(), expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), state.keyTable));

    channel.ClearKeyTable();
    state = filter.State();
    EXPECT_EQ(state.keyTableLength, 256u);
    // Only 256 bytes are sent, yet the driver's stored table reads as zero across all 1024.
    EXPECT_TRUE(std::all_of(state.keyTable, state.keyTable + 1024, [](auto b) { return b == 0; }));

    channel.Close();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(WaitUntil([&] { return filter.State().openHandles == before; }));
}

TEST_F(FilterChannelWin32, TheReaderHandsEachReportedKeyToTheListener) {
    FilterChannel channel(device, records);
    ASSERT_NO_FATAL_FAILURE(StartReading(channel));
    const auto state = filter.State();
    EXPECT_EQ(state.startFirst, 1u);
    EXPECT_EQ(state.startSecond, 1u);

    EXPECT_TRUE(filter.Key(0x07, 0x04, true));
    // Byte 3 is 0x02 here, bit 0 clear, so the listener sees a release.
    EXPECT_TRUE(filter.Key(0x07, 0x04, false, 0x02)) << "bits beside bit 0 are not read";
    EXPECT_TRUE(filter.Key(0x0C, 0xE9, true));
    // Usage 0x05 has no record, so it is not reported and the count stays at 3.
    EXPECT_FALSE(filter.Key(0x07, 0x05, true)) << "an unbound key goes to the system";
    ASSERT_TRUE(WaitUntil([&] { return listener.Count() == 3; }));
    EXPECT_EQ(listener.Events(),
              (std::vector<Seen>{{7, 4, true}, {7, 4, false}, {12, 0xE9, true}}));
    EXPECT_TRUE(EventRequestsPending(1)) << "the next request is issued at once";
}

TEST_F(FilterChannelWin32, WithoutAListenerTheReaderAsksForNoEvent) {
    FilterChannel channel(device, records);
    channel.Open();
    ASSERT_TRUE(channel.StartListening());
    ::Sleep(60);  // several of the idle reader's rounds
    EXPECT_EQ(filter.State().eventRequests, 0u);
    channel.AddListener(&listener, &Listener::OnFilterKey);
    EXPECT_TRUE(EventRequestsPending(1)) << "the first listener wakes the reader";
}

TEST_F(FilterChannelWin32, CaptureReportsEveryKeyUntilItEnds) {
    FilterChannel channel(device, records);
    ASSERT_NO_FATAL_FAILURE(StartReading(channel));

    channel.BeginCapture(FilterChannel::CaptureReason::Editor);
    EXPECT_EQ(filter.State().capture, 1u);
    EXPECT_TRUE(filter.Key(0x07, 0x05, true)) << "captured";
    ASSERT_TRUE(WaitUntil([&] { return listener.Count() == 1; }));

    channel.EndCapture(FilterChannel::CaptureReason::Editor);
    EXPECT_EQ(filter.State().capture, 0u);
    // With capture ended, the unbound key 0x05 is no longer reported.
    EXPECT_FALSE(filter.Key(0x07, 0x05, false)) << "no longer captured";

    // A reader restart ends the filter's capture; a reason that remains asks for it again.
    channel.BeginCapture(FilterChannel::CaptureReason::Playback);
    // StartListening on a running channel restarts the reader; the restart ends the filter's
    // capture, and the Playback reason still active makes the channel ask for it again.
    ASSERT_TRUE(channel.StartListening());
    EXPECT_EQ(filter.State().capture, 1u);
}

// StopListening, Close and a re-open each end the reader's waiting request through the abort event
// and CancelIo; the reader goes on with the handle that is current.
TEST_F(FilterChannelWin32, StopCloseAndReopenEndTheWaitingRequest) {
    FilterChannel channel(device, records);
    ASSERT_NO_FATAL_FAILURE(StartReading(channel));

    // A key held when the handles close is reported released to the listener.
    EXPECT_TRUE(filter.Key(0x07, 0x04, true));
    ASSERT_TRUE(WaitUntil([&] { return listener.Count() == 1; }));
    ASSERT_TRUE(EventRequestsPending(1));
    // Re-opening while the reader waits closes the old handles first, so the held A is reported
    // released before the new handles exist.
    channel.Open();  // a device arrival: closes and opens again while the reader waits
    EXPECT_EQ(listener.Events().back(), (Seen{7, 4, false}));
    EXPECT_TRUE(channel.IsListening());
    ASSERT_TRUE(EventRequestsPending(1)) << "the reader asks again on the new handle";
    // The old request may end through the driver's cancel routine or through its cleanup,
    // depending on which path the close takes.
    EXPECT_GE(filter.State().cancelled + filter.State().cleanedUp, 1u);
    // The table goes to the new handles again; without it the volume key below would not be
    // reported.
    channel.UploadKeyTable();
    EXPECT_TRUE(filter.Key(0x0C, 0xE9, true));
    // Three events: press A, the release made at re-open, press volume up.
    ASSERT_TRUE(WaitUntil([&] { return listener.Count() == 3; }));

    const unsigned endedBefore = filter.State().cancelled + filter.State().cleanedUp;
    const auto start = std::chrono::steady_clock::now();
    channel.StopListening();
    // Under two seconds shows the waiting request is ended rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(channel.IsListening());
    const auto state = filter.State();
    EXPECT_EQ(state.eventsPending, 0u);
    // Exactly one more request ended, the one the reader was waiting on.
    EXPECT_EQ(state.cancelled + state.cleanedUp, endedBefore + 1);
}

TEST_F(FilterChannelWin32, DestructionClearsTheKeyTableBeforeTheHandlesClose) {
    const unsigned before = filter.State().openHandles;
    {
        FilterChannel channel(device, records);
        ASSERT_NO_FATAL_FAILURE(StartReading(channel));
    }
    const auto state = filter.State();
    // Two tables: the one uploaded in StartReading and the clearing one sent at destruction, which
    // must reach the driver before the handles close.
    EXPECT_EQ(state.keyTables, 2u);
    EXPECT_EQ(state.keyTableLength, 256u) << "the last table is the 256 zero bytes";
    EXPECT_EQ(state.eventsPending, 0u);
    EXPECT_TRUE(WaitUntil([&] { return filter.State().openHandles == before; }));
}

}  // namespace
}  // namespace keylume
