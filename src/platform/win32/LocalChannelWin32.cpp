#include <windows.h>

#include <chrono>
#include <vector>

#include "platform/LocalChannel.h"
#include "platform/NamedLock.h"
#include "platform/win32/OverlappedIo.h"
#include "platform/win32/Win32Util.h"

namespace keylume::platform {

namespace {

constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";

// What is left of the exchange's time for the next wait.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The reason a transfer did not finish, in the system's words.
std::string Why(const win32::IoOutcome& outcome) {
    return win32::ErrorText(outcome.status == win32::IoStatus::TimedOut ? ERROR_TIMEOUT
                                                                        : outcome.error);
}

}  // namespace

// Pipe names are shared by every session of the machine, so the user's name is part of it; the
// pipe's security then keeps other users out.
std::string InstanceChannelAddress(std::string_view instanceName) {
    wchar_t user[257];
    DWORD size = 257;
    std::string owner = GetUserNameW(user, &size) ? win32::Narrow(user) : std::string();
    return "keylume-" + LockFileName(instanceName) + "-" + LockFileName(owner);
}

ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                  const ChannelBytes& onBytes, int timeoutMs,
                                  std::string& problem) {
    if (address.empty())
        return ChannelExchange::kNobody;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::wstring name = kPipePrefix + win32::Widen(address);
    win32::UniqueHandle pipe;
    for (;;) {
        pipe =
            win32::UniqueHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return ChannelExchange::kNobody;
        // Every instance of the pipe is taken: the window serves another client just now.
        if (error != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() >= deadline ||
            !WaitNamedPipeW(name.c_str(), 200)) {
            problem = "it did not take the connection (" + win32::ErrorText(error) + ")";
            return ChannelExchange::kFailed;
        }
    }
    win32::OverlappedCall call;
    while (!request.empty()) {
        const BOOL started = WriteFile(pipe.Get(), request.data(),
                                       static_cast<DWORD>(request.size()), nullptr, call.Prepare());
        const win32::IoOutcome sent = call.Finish(pipe.Get(), started, MsLeft(deadline), nullptr);
        if (!sent.Done()) {
            problem = "it did not read the command (" + Why(sent) + ")";
            return ChannelExchange::kFailed;
        }
        request.remove_prefix(sent.bytes);
    }
    char buffer[65536];
    for (;;) {
        const BOOL started = ReadFile(pipe.Get(), buffer, sizeof buffer, nullptr, call.Prepare());
        const win32::IoOutcome got = call.Finish(pipe.Get(), started, MsLeft(deadline), nullptr);
        if (!got.Done()) {
            // The window closes its end once it has answered.
            if (got.status == win32::IoStatus::Failed &&
                (got.error == ERROR_BROKEN_PIPE || got.error == ERROR_PIPE_NOT_CONNECTED))
                return ChannelExchange::kDone;
            problem = "no answer (" + Why(got) + ")";
            return ChannelExchange::kFailed;
        }
        if (!onBytes(std::string_view(buffer, got.bytes), problem))
            return ChannelExchange::kFailed;
    }
}

namespace {

// The user (SID) a process token belongs to; empty when it cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    win32::UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, info.data(), size, &size))
        return {};
    return info;
}

}  // namespace

// The pipe's security descriptor admits the user alone; the client's process is looked at all
// the same, so a handle passed on by another program counts for that program's user.
bool PeerIsSameUser(std::intptr_t descriptor) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(descriptor), &pid))
        return false;
    const win32::UniqueHandle client(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!client)
        return false;
    std::vector<unsigned char> theirs = TokenUserOf(client.Get());
    std::vector<unsigned char> ours = TokenUserOf(::GetCurrentProcess());
    return !theirs.empty() && !ours.empty() &&
           ::EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                      reinterpret_cast<TOKEN_USER*>(ours.data())->User.Sid);
}

}  // namespace keylume::platform
