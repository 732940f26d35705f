/*
 * Runs a small control window for the simulated keyboard. Its edits and buttons turn text and key
 * names into taps on the simulated key filter and plug or unplug the simulated keyboard. Its
 * labels show the lighting state and what the virtual keyboard and the system input received.
 * Change listeners fire on device threads; DevicesChanged folds them, through an atomic flag and a
 * single-shot timer, into one Refresh on the UI thread. Place works on rectangles alone, and
 * PlaceBeside feeds it the panel's preferred and narrowest sizes.
 */
#include "app/SimulatorPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "shell/ScenarioScript.h"
#include "shell/SimulatedPlatform.h"

namespace keylume {

namespace {

constexpr int kGap = 12;              // between the panel and the main window
constexpr int kNarrowestWidth = 260;  // the labels wrap, the edits scroll
// Changes that come close together (a macro typing) make one redraw this long after the first.
constexpr int kRedrawDelayMs = 30;

// The usage id of a character on a US keyboard, 0 when there is no plain key for it.
std::uint16_t UsageOf(QChar c) {
    // Upper-case letters share the lower-case usage and TypeText adds Shift. Letters run
    // 0x04..0x1D ('c' is 0x04 + 2 = 0x06), digits 1..9 run 0x1E..0x26, and 0 follows at 0x27.
    const char16_t u = c.toLower().unicode();
    if (u >= 'a' && u <= 'z')
        return static_cast<std::uint16_t>(0x04 + (u - 'a'));
    if (u >= '1' && u <= '9')
        return static_cast<std::uint16_t>(0x1E + (u - '1'));
    if (u == '0')
        return 0x27;
    if (u == ' ')
        return 0x2C;
    if (u == '\n')
        return 0x28;
    return 0;
}

}  // namespace

SimulatorPanel::Placement SimulatorPanel::Place(const QRect& main, const QSize& preferred,
                                                const QSize& narrowest, const QRect& area) {
    // Clamps a span into the area, with the left edge winning when the span is wider than the
    // area: area 0..1919, width 420, x 1700 gives min(1700, 1500) = 1500.
    const auto intoX = [&area](int x, int width) {
        return std::max(area.left(), std::min(x, area.right() + 1 - width));
    };
    const auto intoY = [&area](int y, int height) {
        return std::max(area.top(), std::min(y, area.bottom() + 1 - height));
    };
    const int pw = preferred.width();
    const int ph = preferred.height();
    // Placements beside the window are tried only when the panel's full height fits the area.
    if (ph <= area.height()) {
        const int right = main.right() + 1 + kGap;
        if (right + pw <= area.right() + 1)
            return {main.topLeft(), QRect(QPoint(right, intoY(main.top(), ph)), preferred)};
        const int left = main.left() - kGap - pw;
        if (left >= area.left())
            return {main.topLeft(), QRect(QPoint(left, intoY(main.top(), ph)), preferred)};
        // Window width 1000 plus gap 12 plus panel 420 makes 1432. On an area 1920 wide, the pair
        // starts at x = 244 and the panel at 244 + 1012 = 1256.
        const int pair = main.width() + kGap + pw;
        if (pair <= area.width()) {
            const int x = area.left() + (area.width() - pair) / 2;
            return {QPoint(x, main.top()),
                    QRect(QPoint(x + main.width() + kGap, intoY(main.top(), ph)), preferred)};
        }
    }
    if (pw <= area.width()) {
        const int below = main.bottom() + 1 + kGap;
        if (below + ph <= area.bottom() + 1)
            return {main.topLeft(), QRect(QPoint(intoX(main.left(), pw), below), preferred)};
        const int pair = main.height() + kGap + ph;
        if (pair <= area.height()) {
            const int y = area.top() + (area.height() - pair) / 2;
            return {QPoint(main.left(), y),
                    QRect(QPoint(intoX(main.left(), pw), y + main.height() + kGap), preferred)};
        }
    }
    // This is the room left once the window is pushed to the area's left edge; the narrowed panel
    // takes up to its preferred width of it.
    const int room = area.width() - main.width() - kGap;
    if (room >= narrowest.width() && narrowest.height() <= area.height()) {
        const QSize size(std::min(room, pw), narrowest.height());
        return {QPoint(area.left(), main.top()),
                QRect(QPoint(area.left() + main.width() + kGap, intoY(main.top(), size.height())),
                      size)};
    }
    // No room for both: the panel leaves the window's title bar and footer free at least.
    const QPoint at(intoX(area.right() + 1 - pw, pw), intoY(main.center().y() - ph / 2, ph));
    return {main.topLeft(), QRect(at, preferred)};
}

QSize SimulatorPanel::PreferredSize() const {
    // expandedTo keeps a size the user has made larger than the hint.
    return sizeHint().expandedTo(size());
}

QSize SimulatorPanel::NarrowestSize() const {
    const QSize preferred = PreferredSize();
    // The narrowest width is the larger of kNarrowestWidth and the layout's minimum, capped by the
    // preferred width. The height at that width comes from heightForWidth, because wrapped labels
    // grow taller, and never drops below the preferred height.
    const int width =
        std::min(preferred.width(), std::max(kNarrowestWidth, minimumSizeHint().width()));
    const int height = hasHeightForWidth() ? heightForWidth(width) : -1;
    return {width, std::max(preferred.height(), height)};
}

void SimulatorPanel::PlaceBeside(QWidget& main) {
    const QScreen* screen = main.screen();
    if (screen == nullptr)
        return;
    const Placement place =
        Place(main.geometry(), PreferredSize(), NarrowestSize(), screen->availableGeometry());
    // The main window moves first; the panel is then resized and moved to its computed rectangle.
    main.move(place.main);
    resize(place.panel.size());
    move(place.panel.topLeft());
}

SimulatorPanel::SimulatorPanel(SimulatedPlatform& sim, QWidget* parent)
    : QWidget(parent, Qt::Window), sim_(sim) {
    setWindowTitle("Keylume - built-in keyboard");
    // The main window stays the active one. Where this window is activated all the same, its focus
    // starts on a button: a text field with the focus blinks its cursor twice a second for as long
    // as the program runs.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* grid = new QGridLayout(this);
    state_ = new QLabel(this);
    state_->setWordWrap(true);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(state_, 0, 0, 1, 3);

    input_ = new QLineEdit(this);
    input_->setPlaceholderText("Text to type on the keyboard");
    auto* type = new QPushButton("Type", this);
    grid->addWidget(input_, 1, 0, 1, 2);
    grid->addWidget(type, 1, 2);
    connect(type, &QPushButton::clicked, this, [this] {
        TypeText(input_->text());
        input_->clear();
    });
    connect(input_, &QLineEdit::returnPressed, type, &QPushButton::click);

    keyName_ = new QLineEdit(this);
    keyName_->setPlaceholderText("Key name or usage (Caps Lock, 0x7003a)");
    auto* tap = new QPushButton("Tap key", this);
    grid->addWidget(keyName_, 2, 0, 1, 2);
    grid->addWidget(tap, 2, 2);
    connect(tap, &QPushButton::clicked, this, [this] {
        // The parsed value packs page and usage into one number: 0x7003a taps page 7, usage 0x3A.
        // An unparsable name only turns the edit's border red, and a later success clears it.
        if (auto usage = ParseUsage(keyName_->text().trimmed().toStdString())) {
            sim_.KeyFilter().TapKey(static_cast<std::uint16_t>(*usage >> 16),
                                    static_cast<std::uint16_t>(*usage & 0xFFFF));
            keyName_->setStyleSheet({});
        } else {
            keyName_->setStyleSheet("border-color:#ff5050;");
        }
    });

    plug_ = new QPushButton(this);
    grid->addWidget(plug_, 3, 0);
    connect(plug_, &QPushButton::clicked, this, [this] {
        if (sim_.Keyboard().IsPlugged()) {
            sim_.Keyboard().Unplug();
        } else {
            sim_.Keyboard().Plug();
        }
        Refresh();
    });

    typed_ = new QLabel(this);
    typed_->setWordWrap(true);
    typed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(typed_, 4, 0, 1, 3);

    plug_->setFocus();

    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(kRedrawDelayMs);
    connect(redraw_, &QTimer::timeout, this, [this] {
        // The flag is cleared before Refresh, so a change that arrives during the redraw asks for
        // another one.
        redrawAsked_.store(false);
        Refresh();
    });
    // These listeners run on the devices' threads, so they only reach DevicesChanged and never
    // touch the widgets.
    sim_.Keyboard().SetChangeListener([this] { DevicesChanged(); });
    sim_.SystemInput().SetChangeListener([this] { DevicesChanged(); });
    Refresh();
    resize(420, 260);
}

SimulatorPanel::~SimulatorPanel() {
    // Once these return no device thread calls in any more; redraws already asked for are
    // dropped with this object.
    sim_.Keyboard().SetChangeListener(nullptr);
    sim_.SystemInput().SetChangeListener(nullptr);
}

void SimulatorPanel::DevicesChanged() {
    // Only the first change after a redraw posts anything; later ones find the flag already set
    // and return at once.
    if (redrawAsked_.exchange(true))
        return;
    // The timer is started on the panel's own thread through a queued call rather than from the
    // device thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A running timer is left alone, so the redraw stays tied to the first change instead
            // of being postponed.
            if (!redraw_->isActive())
                redraw_->start();
        },
        Qt::QueuedConnection);
}

void SimulatorPanel::TypeText(const QString& text) {
    for (QChar c : text) {
        const std::uint16_t usage = UsageOf(c);
        // Characters without a plain key, such as punctuation, are skipped without a tap.
        if (usage == 0)
            continue;
        // Only upper-case letters hold Shift, which is pressed before the tap and released after
        // it; 0xE1 on page 7 is the left Shift key.
        const bool shift = c.isUpper();
        if (shift)
            sim_.KeyFilter().InjectKey(7, 0xE1, true);
        sim_.KeyFilter().TapKey(7, usage);
        if (shift)
            sim_.KeyFilter().InjectKey(7, 0xE1, false);
    }
}

QString SimulatorPanel::StateText() const {
    const auto s = sim_.Keyboard().State();
    return QString(
               "Keyboard: %1\nEffect %2, brightness %3, speed %4, direction %5\n"
               "Side light: mode %6, level %7\nFactory restores: %8")
        .arg(sim_.Keyboard().IsPlugged() ? "plugged in" : "unplugged")
        .arg(s.effect)
        .arg(s.brightness)
        .arg(s.speed)
        .arg(s.direction)
        .arg(s.sideMode)
        .arg(s.sideLevel)
        .arg(s.restores);
}

void SimulatorPanel::Refresh() {
    state_->setText(StateText());
    plug_->setText(sim_.Keyboard().IsPlugged() ? "Unplug" : "Plug in");
    QString typed = QString::fromStdString(sim_.VirtualKeyboard().Text());
    // Both texts show at most their last 200 characters, and only the virtual keyboard's is marked
    // with a leading ellipsis.
    if (typed.size() > 200)
        typed = "..." + typed.right(200);
    typed_->setText("Virtual keyboard typed: " + typed + "\nSystem received: " +
                    QString::fromStdString(sim_.SystemInput().Text()).right(200));
}

}  // namespace keylume
