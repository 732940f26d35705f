#pragma once

#include <QWidget>
#include <atomic>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace keylume {

class SimulatedPlatform;

// The built-in keyboard's own small window in simulated mode: type on the emulated keyboard,
// unplug and plug it, and watch what its lighting is set to and what the virtual keyboard typed.
// Threads: UI thread. The keyboard and the record of what the system received tell it when they
// change (on their threads); it redraws shortly after, on the UI thread, and not otherwise.
class SimulatorPanel : public QWidget {
  public:
    explicit SimulatorPanel(SimulatedPlatform& sim, QWidget* parent = nullptr);
    ~SimulatorPanel() override;

    // Taps the keys for `text` (letters, digits, blank, line feed) on the emulated keyboard.
    void TypeText(const QString& text);
    // Re-reads the devices' state into the labels.
    void Refresh();
    QString StateText() const;

    struct Placement {
        QPoint main;  // the main window's top left corner, moved or not
        QRect panel;  // the panel's place and size
    };
    // Where the panel goes beside a main window at `main` on a screen whose free area is `area`,
    // so that it covers nothing of the window: to its right or left where the window stands; else
    // side by side with the window moved sideways, the pair centred; else below the window, or
    // the pair one above the other, centred; else narrowed down to `narrowest` (at most as wide
    // as the room) to the right of the window moved to the area's left edge. Only when none of
    // these fits does it cover the window: at the area's right edge, level with the window's
    // middle, which leaves the window's title bar and footer free. `preferred` and `narrowest`
    // are the panel's sizes at its usual width and at its narrowest.
    static Placement Place(const QRect& main, const QSize& preferred, const QSize& narrowest,
                           const QRect& area);
    // The panel's size at its usual width, and at its narrowest (with the text wrapped).
    QSize PreferredSize() const;
    QSize NarrowestSize() const;
    // Places this panel beside `main` on main's screen as Place says, moving `main` if need be.
    void PlaceBeside(QWidget& main);

  private:
    // Called on the devices' threads: asks the UI thread for a redraw, once until it is done.
    void DevicesChanged();

    SimulatedPlatform& sim_;
    QLabel* state_ = nullptr;
    QLabel* typed_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLineEdit* keyName_ = nullptr;
    QPushButton* plug_ = nullptr;
    QTimer* redraw_ = nullptr;  // single shot: changes close together make one redraw
    std::atomic<bool> redrawAsked_{false};
};

}  // namespace keylume
