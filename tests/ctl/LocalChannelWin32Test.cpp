// keylumectl's side of the window's channel on Windows: the named pipe the window's local server
// listens on, played here by a pipe server of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/channel/ChannelMessage.h"
#include "core/channel/RequestServer.h"
#include "ctl/ChannelTestSupport.h"
#include "platform/LocalChannel.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {
namespace {

std::wstring PipePath(const std::string& name) {
    return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
}

// One connection of a pipe server: reads a whole request, then answers `answer` (or, when
// `answer` is empty, keeps the connection open for `holdMs` without answering).
class PipeServer {
  public:
    PipeServer(const std::string& name, std::string answer, int holdMs = 0)
        : answer_(std::move(answer)) {
        // The pipe allows one instance, so a client that comes while one is connected gets
        // ERROR_PIPE_BUSY, and a second server with this name cannot be created until this handle
        // is closed.
        pipe_ = CreateNamedPipeW(PipePath(name).c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                 0, nullptr);
        // The thread keeps `this`, so the destructor's join has to run before any member goes
        // away; holdMs is copied in because the constructor returns at once.
        thread_ = std::thread([this, holdMs] {
            // ERROR_PIPE_CONNECTED means the client connected between CreateNamedPipeW and this
            // call, which still counts as a connection; if pipe creation failed the call fails too
            // and the thread ends without serving.
            if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
                return;
            channel::FrameReader reader(channel::Kind::kRequest);
            char buffer[4096];
            // A byte-mode pipe can split a frame over several reads, so bytes are fed until the
            // reader stops asking for more.
            while (reader.Current() == channel::FrameReader::State::kNeedMore) {
                DWORD got = 0;
                // A failed read or a zero-byte read (the client closed) ends the loop even though
                // the frame is still incomplete.
                if (!ReadFile(pipe_, buffer, sizeof buffer, &got, nullptr) || got == 0)
                    break;
                reader.Feed(std::string_view(buffer, got));
            }
            std::string problem;
            request_ = channel::DecodeRequest(reader.Payload(), problem);
            if (answer_.empty()) {
                // The silent case writes nothing and keeps the connection open, so the client's
                // own timeout has to end its wait.
                Sleep(static_cast<DWORD>(holdMs));
            } else {
                DWORD written = 0;
                WriteFile(pipe_, answer_.data(), static_cast<DWORD>(answer_.size()), &written,
                          nullptr);
                // DisconnectNamedPipe throws away data the client has not read yet; flushing first
                // waits until the answer has been read.
                FlushFileBuffers(pipe_);
            }
            DisconnectNamedPipe(pipe_);
        });
    }
    // Join before close: the thread still uses pipe_ until it has disconnected.
    ~PipeServer() {
        thread_.join();
        CloseHandle(pipe_);
    }
    // False only when CreateNamedPipeW failed, for example because an instance with this name
    // already exists.
    bool Listening() const { return pipe_ != INVALID_HANDLE_VALUE; }
    const std::optional<channel::Request>& Request() const { return request_; }

  private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::string answer_;
    std::thread thread_;
    std::optional<channel::Request> request_;
};

TEST(LocalChannelWin32, TheAddressIsAPipeNameOfThisUser) {
    const std::string address = InstanceChannelAddress("Keylume.Instance.7f3a91c2");
    EXPECT_EQ(address.rfind("keylume-Keylume.Instance.7f3a91c2-", 0), 0u) << address;
    EXPECT_GT(address.size(), std::string("keylume-Keylume.Instance.7f3a91c2-").size());
    EXPECT_EQ(address.find('\\'), std::string::npos) << address;
}

// The server lives in an inner block, so its destructor has closed the pipe before the second
// exchange. The arguments are a 1 << 20 = 1048576 byte limit on the answer and a 5000 ms timeout.
TEST(LocalChannelWin32, ExchangesOneRequestAndReply) {
    const std::string name = "keylume-test-exchange-" + std::to_string(GetCurrentProcessId());
    const channel::Request request{"C:\\work", "", {"effect", "涟漪"}};
    const channel::Reply reply{0, "effect 5 Ripple\n", ""};
    std::string answer;
    std::string problem;
    {
        PipeServer server(name, channel::EncodeReply(reply));
        ASSERT_TRUE(server.Listening());
        ASSERT_EQ(ExchangeOnChannel(name, channel::EncodeRequest(request), answer, 1 << 20, 5000,
                                    problem),
                  ChannelExchange::kDone)
            << problem;
        EXPECT_EQ(answer, channel::EncodeReply(reply));
    }
    // Nobody listens once the server has gone: keylumectl acts itself then.
    EXPECT_EQ(ExchangeOnChannel(name, "x", answer, 1 << 20, 1000, problem),
              ChannelExchange::kNobody);
}

TEST(LocalChannelWin32, AServerThatDoesNotAnswerOrAnswersTooMuchFails) {
    const std::string name = "keylume-test-silent-" + std::to_string(GetCurrentProcessId());
    const std::string request = channel::EncodeRequest({"C:\\", "", {"status"}});
    std::string answer;
    std::string problem;
    {
        // The server holds the connection for 1500 ms while the client waits only 300 ms.
        // Finishing under 1400 ms shows that the client gave up on its own timeout and did not
        // wait for the server to hang up.
        PipeServer silent(name, "", 1500);
        ASSERT_TRUE(silent.Listening());
        const DWORD start = GetTickCount();
        EXPECT_EQ(ExchangeOnChannel(name, request, answer, 1 << 20, 300, problem),
                  ChannelExchange::kFailed);
        EXPECT_LT(GetTickCount() - start, 1400u);
        EXPECT_NE(problem.find("no answer"), std::string::npos) << problem;
    }
    {
        // The same name can be reused because the silent server's destructor closed its one
        // instance at the end of the block before. The 5000-byte answer is more than the 1000-byte
        // limit.
        PipeServer talkative(name, std::string(5000, 'x'));
        ASSERT_TRUE(talkative.Listening());
        EXPECT_EQ(ExchangeOnChannel(name, request, answer, 1000, 5000, problem),
                  ChannelExchange::kFailed);
        EXPECT_NE(problem.find("too long"), std::string::npos) << problem;
    }
}

TEST(ChannelServerWin32, AFloodOfIdleClientsKeepsNeitherThePipeNorOthersOut) {
    const std::string name = "keylume-test-flood-" + std::to_string(GetCurrentProcessId());
    channel::RequestServer::Handlers handlers;
    // The reply echoes the first argument, so "served" coming back shows that this request got an
    // answer.
    handlers.request = [](channel::Request request, channel::Responder respond) {
        respond.Send({0, request.args.front() + "\n", ""});
    };
    std::string problem;
    auto server = channel::RequestServer::Start(name, {}, std::move(handlers), problem);
    ASSERT_TRUE(server) << problem;
    // Clients that connect and send nothing, far more than the server keeps.
    std::vector<win32::UniqueHandle> flood;
    const std::wstring path = PipePath(name);
    for (int i = 0; i < 200; ++i) {
        win32::UniqueHandle client(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
        // When every instance is taken, WaitNamedPipeW waits up to 2000 ms for one to be free and
        // the open is tried once more.
        if (!client && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(path.c_str(), 2000))
            client = win32::UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(client) << "client " << i << ": " << win32::ErrorText(GetLastError());
        // The handles stay open in `flood` until the test ends, so all 200 clients stay connected
        // while the real request is asked.
        flood.push_back(std::move(client));
    }
    const DWORD start = GetTickCount();
    const auto reply =
        testing::Ask(name, channel::EncodeRequest({"C:\\", "", {"served"}}), problem);
    ASSERT_TRUE(reply) << problem;
    EXPECT_EQ(reply->out, "served\n");
    EXPECT_LT(GetTickCount() - start, 2000u);
}

}  // namespace
}  // namespace keylume::platform
