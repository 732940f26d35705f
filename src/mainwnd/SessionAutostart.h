#pragma once

#include <filesystem>
#include <string>

namespace keylume {

// The "start with the session" entry: an XDG autostart file that starts the program hidden
// ("-hid") when the user logs in, or the service (keylumed) where that is what starts. Only the
// files of our own names are ever written or removed; an entry the user made under another name
// is left alone.
class SessionAutostart {
  public:
    static constexpr const char* kFileName = "org.keylume.Keylume.desktop";
    static constexpr const char* kServiceFileName = "org.keylume.Keylumed.desktop";

    enum class Starts { kHiddenWindow, kService };

    // `configHome` is $XDG_CONFIG_HOME (or ~/.config); `program` the executable to start: the
    // window's program, or keylumed for `Starts::kService`.
    SessionAutostart(std::filesystem::path configHome, std::filesystem::path program,
                     Starts starts = Starts::kHiddenWindow);
    // From the environment: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
    static std::filesystem::path ConfigHome();

    std::filesystem::path EntryPath() const {
        return configHome_ / "autostart" /
               (starts_ == Starts::kService ? kServiceFileName : kFileName);
    }
    // Present and not switched off inside ("Hidden=true" is how desktops disable an entry).
    bool IsEnabled() const;
    // Writes the entry (replacing ours as a whole, never half) or removes it. On failure returns
    // false with the file and the system's reason in `error`; nothing else is changed then.
    bool SetEnabled(bool enabled, std::string& error) const;

    // The entry's text, and the program path quoted as the Exec key wants it.
    std::string EntryText() const;
    static std::string QuoteExecArgument(const std::string& argument);

  private:
    std::filesystem::path configHome_;
    std::filesystem::path program_;
    Starts starts_;
};

}  // namespace keylume
