// The channel server on Windows: a named pipe of the user's (its security descriptor admits the
// user alone), served by one thread that waits on the events of its overlapped connects, reads
// and writes, and on a wake event, until one of them or the nearest deadline needs it. One pipe
// instance always waits for the next client.

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ChannelServer.h"
#include "platform/ChannelServerParts.h"
#include "platform/LocalChannel.h"
#include "platform/Trace.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {

namespace {

using Clock = detail::ServerClock;
using Phase = detail::ConnectionState::Phase;
using win32::UniqueHandle;

constexpr DWORD kReadChunk = 64 * 1024;
constexpr std::size_t kSendChunk = 1 << 20;
// WaitForMultipleObjects takes at most 64 handles: the wake event, the waiting instance, and a
// read and a write event per connection.
constexpr std::size_t kMostConnections = 30;

// One overlapped request with an event of its own, so a read and a write of one pipe are told
// apart.
struct Op {
    OVERLAPPED overlapped{};
    UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool pending = false;

    OVERLAPPED* Start() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.Get();
        ::ResetEvent(event.Get());
        return &overlapped;
    }
    bool Done() const { return pending && HasOverlappedIoCompleted(&overlapped); }
};

// A pipe instance: the one waiting for a client (its read op carries the connect), or a
// connection.
struct Connection : detail::ConnectionState {
    UniqueHandle pipe;
    Op read;
    Op write;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kReadChunk);
};

// The current user's SID as text, for the pipe's security descriptor.
std::wstring UserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    wchar_t* text = nullptr;
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, info.data(), size, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

class Win32ChannelServer final : public ChannelServer {
  public:
    Win32ChannelServer(const ChannelServerLimits& limits, MakeIntake makeIntake)
        : limits_(limits), makeIntake_(std::move(makeIntake)) {
        limits_.maxConnections = std::min(limits_.maxConnections, kMostConnections);
    }
    ~Win32ChannelServer() override;

    bool Listen(const std::string& address, std::string& problem);

  private:
    bool NewInstance(bool first, std::string* problem);
    void Run();
    void Finish(Connection& c, Op& op, Clock::time_point now);
    void Connected(Clock::time_point now);
    void StartRead(Connection& c);
    void StartWrite(Connection& c);
    void Close(Connection& c);

    ChannelServerLimits limits_;
    MakeIntake makeIntake_;
    std::wstring name_;
    PSECURITY_DESCRIPTOR security_ = nullptr;
    UniqueHandle wake_{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::shared_ptr<detail::AnswerInbox> inbox_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<Connection> listening_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::uint64_t nextId_ = 1;
    Clock::time_point instancePausedUntil_{};
    std::thread thread_;
};

bool Win32ChannelServer::Listen(const std::string& address, std::string& problem) {
    if (address.empty() || !wake_) {
        problem = address.empty() ? "no pipe name" : win32::ErrorText(::GetLastError());
        return false;
    }
    name_ = L"\\\\.\\pipe\\" + win32::Widen(address);
    // The user alone, with every right: nobody else may open, let alone answer on, the pipe.
    const std::wstring sid = UserSid();
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           sddl.c_str(), SDDL_REVISION_1, &security_, nullptr)) {
        problem = "no security descriptor for the pipe: " + win32::ErrorText(::GetLastError());
        return false;
    }
    // The first instance fails when the name is taken already, by anyone: a pipe squatted by
    // another program is never served beside.
    if (!NewInstance(true, &problem))
        return false;
    inbox_ = std::make_shared<detail::AnswerInbox>([this] { ::SetEvent(wake_.Get()); });
    thread_ = std::thread(&Win32ChannelServer::Run, this);
    return true;
}

Win32ChannelServer::~Win32ChannelServer() {
    if (thread_.joinable()) {
        stop_ = true;
        ::SetEvent(wake_.Get());
        thread_.join();
    }
    if (inbox_)
        inbox_->Close();
    for (auto& c : connections_)
        Close(*c);
    if (listening_)
        Close(*listening_);
    if (security_ != nullptr)
        ::LocalFree(security_);
}

bool Win32ChannelServer::NewInstance(bool first, std::string* problem) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security_, FALSE};
    auto c = std::make_unique<Connection>();
    c->pipe = UniqueHandle(::CreateNamedPipeW(
        name_.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kReadChunk, kReadChunk, 0, &attributes));
    if (!c->pipe || !c->read.event || !c->write.event) {
        if (problem != nullptr)
            *problem = win32::ErrorText(::GetLastError());
        else
            win32::TraceFailure("channel", "CreateNamedPipeW");
        return false;
    }
    if (!::ConnectNamedPipe(c->pipe.Get(), c->read.Start())) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            ::SetEvent(c->read.event.Get());  // a client came before the call
            c->read.overlapped.Internal = 0;
        } else if (error != ERROR_IO_PENDING) {
            if (problem != nullptr)
                *problem = win32::ErrorText(error);
            else
                win32::TraceFailure("channel", "ConnectNamedPipe", error);
            return false;
        }
    }
    c->read.pending = true;
    listening_ = std::move(c);
    return true;
}

void Win32ChannelServer::Run() {
    while (!stop_) {
        Clock::time_point now = Clock::now();
        std::vector<HANDLE> handles{wake_.Get()};
        bool ready = false;
        if (listening_) {
            handles.push_back(listening_->read.event.Get());
            ready = ready || listening_->read.Done();
        }
        for (const auto& c : connections_) {
            for (const Op* op : {&c->read, &c->write}) {
                if (op->pending)
                    handles.push_back(op->event.Get());
                ready = ready || op->Done();
            }
        }
        const auto next = detail::NextDeadline(
            connections_, limits_, listening_ ? std::nullopt : std::optional(instancePausedUntil_));
        DWORD timeout = INFINITE;
        if (ready)
            timeout = 0;  // a request finished while the last round was at work
        else if (next)
            timeout = static_cast<DWORD>(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(*next - now).count(), 0,
                60 * 60 * 1000));
        const DWORD wait = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                    handles.data(), FALSE, timeout);
        if (wait == WAIT_FAILED) {
            win32::TraceFailure("channel", "WaitForMultipleObjects");
            ::Sleep(static_cast<DWORD>(limits_.backOff.count()));
        }
        now = Clock::now();
        for (const auto& c : connections_) {
            if (c->read.Done())
                Finish(*c, c->read, now);
            if (c->write.Done())
                Finish(*c, c->write, now);
        }
        if (listening_ && listening_->read.Done())
            Connected(now);
        if (!listening_ && now >= instancePausedUntil_ && !NewInstance(false, nullptr))
            instancePausedUntil_ = now + limits_.backOff;
        detail::DeliverAnswers(*inbox_, connections_, now, [this](Connection& c, bool send) {
            if (send)
                StartWrite(c);
            else
                Close(c);
        });
        for (const auto& c : connections_) {
            if (const auto d = c->Deadline(limits_); !c->closed && d && now >= *d)
                Close(*c);
        }
        std::erase_if(connections_, [](const auto& c) { return c->closed; });
    }
}

void Win32ChannelServer::Connected(Clock::time_point now) {
    std::unique_ptr<Connection> c = std::move(listening_);
    c->read.pending = false;
    DWORD ignored = 0;
    if (!::GetOverlappedResult(c->pipe.Get(), &c->read.overlapped, &ignored, FALSE) &&
        ::GetLastError() != ERROR_PIPE_CONNECTED) {
        Close(*c);  // the client went before it was taken
        return;
    }
    if (detail::OpenCount(connections_) >= limits_.maxConnections) {
        Connection* room = detail::OldestReading(connections_);
        if (room == nullptr) {
            Close(*c);
            return;
        }
        Close(*room);
    }
    auto intake = makeIntake_(PeerIsSameUser(reinterpret_cast<std::intptr_t>(c->pipe.Get())));
    if (!intake) {
        Close(*c);
        return;
    }
    c->Open(nextId_++, std::move(intake), now);
    StartRead(*c);
    connections_.push_back(std::move(c));
}

void Win32ChannelServer::StartRead(Connection& c) {
    // While reading, at most what is left of the bound; once the request is whole, a read only
    // notices the client's leaving (so its answer is marked gone) or bytes it should not send.
    DWORD room = kReadChunk;
    if (c.phase == Phase::kReading)
        room = static_cast<DWORD>(
            std::min<std::size_t>(kReadChunk, limits_.maxRequestBytes - c.received));
    if (room == 0 || (!::ReadFile(c.pipe.Get(), c.buffer.get(), room, nullptr, c.read.Start()) &&
                      ::GetLastError() != ERROR_IO_PENDING)) {
        Close(c);
        return;
    }
    c.read.pending = true;
}

void Win32ChannelServer::StartWrite(Connection& c) {
    const std::size_t size = std::min(c.out.size() - c.sent, kSendChunk);
    if (!::WriteFile(c.pipe.Get(), c.out.data() + c.sent, static_cast<DWORD>(size), nullptr,
                     c.write.Start()) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        Close(c);
        return;
    }
    c.write.pending = true;
}

void Win32ChannelServer::Finish(Connection& c, Op& op, Clock::time_point now) {
    op.pending = false;
    DWORD bytes = 0;
    const bool ok = ::GetOverlappedResult(c.pipe.Get(), &op.overlapped, &bytes, FALSE);
    if (c.closed)
        return;
    if (!ok || (&op == &c.read && bytes == 0)) {
        Close(c);  // the client left (ERROR_BROKEN_PIPE), or the pipe failed
        return;
    }
    c.lastProgress = now;
    if (&op == &c.write) {
        c.sent += bytes;
        if (c.sent < c.out.size())
            StartWrite(c);
        else
            Close(c);  // the answer is in the pipe: the client reads it, then finds the end
        return;
    }
    if (c.phase != Phase::kReading) {
        Close(c);  // bytes after the request: one message per connection
        return;
    }
    c.received += bytes;
    if (!c.intake->Feed(std::string_view(c.buffer.get(), bytes))) {
        StartRead(c);
        return;
    }
    const std::unique_ptr<ChannelIntake> intake = std::move(c.intake);
    ChannelAnswer answer = c.BecomeWhole(inbox_);
    StartRead(c);
    if (!c.closed)
        intake->Whole(std::move(answer));
}

void Win32ChannelServer::Close(Connection& c) {
    if (c.closed)
        return;
    // A request is never left running on a record that goes away.
    for (Op* op : {&c.read, &c.write}) {
        if (!op->pending)
            continue;
        ::CancelIoEx(c.pipe.Get(), &op->overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(c.pipe.Get(), &op->overlapped, &ignored, TRUE);
        op->pending = false;
    }
    c.pipe.Reset();
    c.Closed();
}

}  // namespace

std::unique_ptr<ChannelServer> StartChannelServer(const std::string& address,
                                                  const ChannelServerLimits& limits,
                                                  ChannelServer::MakeIntake makeIntake,
                                                  std::string& problem) {
    auto server = std::make_unique<Win32ChannelServer>(limits, std::move(makeIntake));
    if (!server->Listen(address, problem))
        return nullptr;
    return server;
}

}  // namespace keylume::platform
