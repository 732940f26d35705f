#include "core/channel/KeyboardOwner.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/LocalChannel.h"

namespace keylume::channel {

namespace {

// 64-bit FNV-1a: two folders of one user that share a digest would only wait for each other.
std::string Digest(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        canonical = std::filesystem::absolute(folder, ec);
    canonical = canonical.lexically_normal();
    // "/a/b/" and "/a/b" are one folder.
    if (!canonical.has_filename() && canonical != canonical.root_path())
        canonical = canonical.parent_path();
    const std::u8string text = canonical.u8string();
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char8_t c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

enum class Asked { kAnswered, kNobody, kBroken };

// Hands `request` to the owner's channel and reads its answer as it arrives.
Asked AskOwner(std::string_view instance, const Request& request, int answerMs, Reply& reply,
               std::string& problem) {
    FrameReader reader(Kind::kReply);
    const platform::ChannelExchange result = platform::ExchangeOnChannel(
        platform::InstanceChannelAddress(instance), EncodeRequest(request),
        [&reader](std::string_view bytes, std::string& why) {
            if (reader.Feed(bytes) != FrameReader::State::kBad)
                return true;
            why = "its answer could not be read (" + reader.Problem() + ")";
            return false;
        },
        answerMs, problem);
    if (result == platform::ChannelExchange::kNobody) {
        problem = "nothing listens on its channel";
        return Asked::kNobody;
    }
    if (result == platform::ChannelExchange::kFailed)
        return Asked::kBroken;
    if (reader.Current() != FrameReader::State::kComplete) {
        problem = "its answer broke off";
        return Asked::kBroken;
    }
    std::optional<Reply> decoded = DecodeReply(reader.Payload(), problem);
    if (!decoded) {
        problem = "its answer could not be read (" + problem + ")";
        return Asked::kBroken;
    }
    reply = std::move(*decoded);
    return Asked::kAnswered;
}

}  // namespace

std::string DataFolderLock::LockName(const std::filesystem::path& folder) {
    return "Keylume.DataFolder." + Digest(folder);
}

std::string DataFolderLock::QueueName(const std::filesystem::path& folder) {
    return "Keylume.DataFolderQueue." + Digest(folder);
}

std::unique_ptr<DataFolderLock> DataFolderLock::ForCommand(platform::NamedLocks& locks,
                                                           const std::filesystem::path& folder) {
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock);
    // Only commands take the queue, so its holder waits for nobody else to let it in.
    lock->queue_ = locks.Acquire(QueueName(folder));
    lock->folder_ = locks.TryAcquire(LockName(folder));
    if (!lock->folder_)
        return nullptr;  // an owner has the folder
    return lock;
}

std::unique_ptr<DataFolderLock> DataFolderLock::ForOwner(platform::NamedLocks& locks,
                                                         const std::filesystem::path& folder) {
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock);
    lock->folder_ = locks.Acquire(LockName(folder));
    return lock;
}

OwnerDecision OwnerOfKeyboard(platform::NamedLocks& locks, const Request& request,
                              const std::filesystem::path& dataFolder, int answerMs,
                              std::string_view instance) {
    OwnerDecision decision;
    // Another round only when an owner came or went at that very moment.
    for (int round = 0; round < 4; ++round) {
        if (locks.TryAcquire(instance) != nullptr) {
            // No owner. The folder's lock tells whether one has started since.
            if (auto folder = DataFolderLock::ForCommand(locks, dataFolder)) {
                decision.kind = OwnerDecision::Kind::kActAlone;
                decision.folder = std::move(folder);
                return decision;
            }
        }
        const Asked asked = AskOwner(instance, request, answerMs, decision.reply, decision.problem);
        if (asked == Asked::kAnswered) {
            decision.kind = OwnerDecision::Kind::kAnswered;
            return decision;
        }
        // The owner may have taken the request before its answer broke off: it is not sent
        // again, and nothing is done here.
        if (asked == Asked::kBroken)
            break;
        // Nothing listens: an owner that is still there is silent; one that has ended since
        // leaves the command to act alone.
        if (locks.TryAcquire(instance) == nullptr)
            break;
    }
    decision.kind = OwnerDecision::Kind::kSilent;
    return decision;
}

}  // namespace keylume::channel
