#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel/ChannelMessage.h"
#include "platform/NamedLock.h"

namespace keylume::channel {

// Who owns the keyboard is decided by the instance lock, not by whether a socket answers: the
// program that holds it (the window now, the service later) owns the keyboard and its data folder
// and serves the instance channel; a keylumectl that finds the lock free acts alone.
// The window takes this name from its string table's first entry.
inline constexpr char kInstanceLockName[] = "Keylume.Instance.7f3a91c2";

// Held by the window for its whole life, taken before the instance lock. A service that finds the
// instance lock free takes it only while it holds this one for a moment, so a window that is
// starting never loses the keyboard to it; and the service waits on it for the window to end.
inline std::string WindowLockName(std::string_view instance) {
    return std::string(instance) + ".Window";
}

// Held by keylumed for its life: one service per user.
inline std::string ServiceLockName(std::string_view instance) {
    return std::string(instance) + ".Service";
}

// How long keylumectl waits for the owner's answer: a restore takes a moment, and a message box
// the window shows about a file it cannot save waits for the user.
inline constexpr int kOwnerAnswerMs = 30000;

// The lock of one data folder (by its canonical path). A keylumectl acting alone holds it around
// its read, change and save, so commands run in parallel queue and none is lost; an owner holds it
// for as long as it owns the folder.
//
// Commands queue on a second lock of the folder that only they take; holding it, a command only
// tries the folder's lock, and finding that taken means an owner has it. So a command never waits
// for an owner, which may hold the folder for days, and an owner waits only for the one command
// that is at work on its folder.
// Threads: released on the thread that took it (named locks are).
class DataFolderLock {
  public:
    // For a command acting alone: waits while other commands work on `folder`; nullptr when an
    // owner holds the folder (the command goes to the owner instead).
    static std::unique_ptr<DataFolderLock> ForCommand(platform::NamedLocks& locks,
                                                      const std::filesystem::path& folder);
    // For an owner, held for as long as it owns `folder`: waits while a command works on it.
    static std::unique_ptr<DataFolderLock> ForOwner(platform::NamedLocks& locks,
                                                    const std::filesystem::path& folder);

    // False when named locks cannot be had here (no private runtime folder): nothing is guarded.
    bool Owns() const { return folder_ && folder_->Owns(); }

    // The lock names of `folder`: its canonical path's digest after a fixed prefix, so any path
    // gives a short name that is valid as a file name and as a Windows object name.
    static std::string LockName(const std::filesystem::path& folder);
    static std::string QueueName(const std::filesystem::path& folder);

  private:
    DataFolderLock() = default;

    // In this order, so the folder is let go before the queue.
    std::unique_ptr<platform::NamedLocks::Held> queue_;
    std::unique_ptr<platform::NamedLocks::Held> folder_;
};

// What became of a keylumectl command: carried out alone (under the data folder's lock), answered
// by the owner, or left undone because the owner did not answer.
struct OwnerDecision {
    enum class Kind {
        kActAlone,  // no owner: `folder` is held while the command reads, changes and saves
        kAnswered,  // the owner carried the command out: `reply` is what to print
        kSilent,    // an owner holds the lock but gave no answer that can be read: `problem`
    };
    Kind kind = Kind::kActAlone;
    std::unique_ptr<DataFolderLock> folder;
    Reply reply;
    std::string problem;
};

// Decides who carries out `request` for the data folder `dataFolder` and, when it is the owner,
// hands the request over and waits up to `answerMs` for the answer. An owner that goes away while
// it is asked (the lock is free again) makes the command act alone. `instance` names the lock and,
// through InstanceChannelAddress, the channel (tests give a name of their own).
// Threads: any; the folder lock is to be released on the calling thread.
OwnerDecision OwnerOfKeyboard(platform::NamedLocks& locks, const Request& request,
                              const std::filesystem::path& dataFolder,
                              int answerMs = kOwnerAnswerMs,
                              std::string_view instance = kInstanceLockName);

}  // namespace keylume::channel
