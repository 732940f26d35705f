// Host windows, dialogs, message boxes and menus.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidgetAction>

#include "UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/ShellNotifyIcon.h"

namespace keylume::test {
namespace {

// Records window messages and control events.
class Probe : public ui::SHostDialog {
  public:
    using ui::SHostDialog::SHostDialog;
    // Each message HandleMessage sees is kept in arrival order as a (message, w-parameter) pair;
    // the menu tests filter this for kCommand to read back the command IDs a menu sent.
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    std::vector<QString> events;
    // Thread that handled a kUser + 1 message; it stays default-constructed until such a message
    // arrives.
    std::thread::id handledOn;

  protected:
    // Returns false for every message, so the probe only records and does not claim any of them;
    // closing, commands and the modal loop still go their usual way.
    bool HandleMessage(unsigned m, std::uintptr_t w, std::intptr_t, std::intptr_t&) override {
        messages.emplace_back(m, w);
        if (m == ui::msg::kUser + 1)
            handledOn = std::this_thread::get_id();
        return false;
    }
    // btnOK ends the dialog with kIdOk, while btnDelete ends it with the control's own ID from the
    // event. Every event is recorded and reported as handled.
    bool OnControlEvent(ui::EventArgs& e) override {
        events.push_back(e.name);
        if (e.name == "btnOK")
            EndDialog(ui::kIdOk);
        if (e.name == "btnDelete")
            EndDialog(e.id);
        return true;
    }
};

// Runs `action` on the modal loop that is about to start.
void Soon(std::function<void()> action) {
    // A zero-delay single shot fires only once an event loop runs. Here that is the modal loop
    // started by DoModal, SMessageBox or TrackMenu on the caller's next line, so the action sees
    // the window or menu that is open.
    QTimer::singleShot(0, std::move(action));
}

using Hosts = UiTest;

TEST_F(Hosts, DialogEndsWithTheCodeItsButtonsGive) {
    struct Case {
        const char* button;
        int result;
    };
    // The btnDelete case expects the button's own control ID, because Probe::OnControlEvent passes
    // e.id straight to EndDialog.
    for (Case c : {Case{"btnOK", ui::kIdOk}, Case{"btnDelete", 65596}}) {
        Probe dlg("LAYOUT:macro");
        Soon([&] { dlg.FindChildByName2<ui::SButton>(c.button)->Click(); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.button;
        ASSERT_FALSE(dlg.messages.empty());
        // Whichever button ends the dialog, kInitDialog must be the first message the dialog
        // handled.
        EXPECT_EQ(dlg.messages.front().first, ui::msg::kInitDialog);
    }
    Probe closed("LAYOUT:macro");
    // A dialog closed without any button ends its modal loop with kIdCancel.
    Soon([&] { closed.close(); });
    EXPECT_EQ(closed.DoModal(), ui::kIdCancel);
}

TEST_F(Hosts, DestroyingTheMainWindowEndsTheLoopWithCodeOne) {
    ui::SHostWnd main("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(main.Create());
    app_->SetMainWindow(&main);
    main.DestroyWindow();  // before the loop starts, as when no keyboard is found
    EXPECT_FALSE(main.IsWindow());
    // The main window is already gone, so Run has nothing to wait for and returns 1 at once.
    EXPECT_EQ(app_->Run(&main), 1);
}

TEST_F(Hosts, CloseRequestDestroysATopLevelWindow) {
    ui::SHostWnd main("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(main.Create());
    // A close request on a top-level window destroys it entirely: the window and its root control
    // are both gone.
    main.SendMessage(ui::msg::kClose);
    EXPECT_FALSE(main.IsWindow());
    EXPECT_EQ(main.GetRoot(), nullptr);
}

TEST_F(Hosts, MessageBoxFromTheTemplateReturnsTheChosenButton) {
    struct Case {
        unsigned type;
        const char* click;
        int expected;
    };
    for (Case c : {Case{ui::kMbOk, "button1st", ui::kIdOk},
                   Case{ui::kMbYesNo | ui::kMbIconQuestion, "button2nd", ui::kIdNo},
                   Case{ui::kMbYesNoCancel, "button3rd", ui::kIdCancel},
                   Case{ui::kMbOkCancel, "btn_close", ui::kIdCancel}}) {
        QString seenText, seenButton;
        Soon([&] {
            // While the box's loop runs it is the active modal widget. Its buttons sit on pages of
            // btnSwitch, and the page that is visible matches the box type, so the search keeps
            // the last visible page.
            auto* box = dynamic_cast<ui::SHostWnd*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->FindChildByName("msgtext")->DisplayText();
            auto* sw = box->FindChildByName("btnSwitch");
            ui::SWindow* page = nullptr;
            for (auto* p : sw->ChildWindows()) {
                if (p->isVisibleTo(sw))
                    page = p;
            }
            // btn_close belongs to the box itself and is not on any page, so it is looked up from
            // the box.
            ui::SWindow* b = c.click == QString("btn_close") ? box->FindChildByName("btn_close")
                                                             : page->FindChildByName(c.click);
            ASSERT_NE(b, nullptr) << c.click;
            seenButton = b->DisplayText();
            dynamic_cast<ui::SButton*>(b)->Click();
        });
        // Trace for the second case: kMbYesNo shows the yes/no page, clicking its button2nd
        // answers kIdNo. For the last case, clicking btn_close on an OK/Cancel box answers
        // kIdCancel.
        EXPECT_EQ(ui::SMessageBox(nullptr, "Please insert USB device!", "Warning", c.type),
                  c.expected)
            << c.click;
        EXPECT_EQ(seenText, "Please insert USB device!");
    }
    // Texts go through the translator.
    ASSERT_TRUE(app_->LoadLanguage("lang_cn"));
    QString title;
    Soon([&] {
        auto* box = dynamic_cast<ui::SHostWnd*>(QApplication::activeModalWidget());
        title = box->FindChildByName("msgtitle")->DisplayText();
        // Closing through the window, not a button, is what the OK-only case below turns into
        // kIdOk.
        box->close();
    });
    EXPECT_EQ(ui::SMessageBox(nullptr, "Please insert USB device!", "Warning", ui::kMbOk),
              ui::kIdOk)
        << "closing a box with OK alone answers OK";
    // After lang_cn is loaded the caption "Warning" reaches the title control translated.
    EXPECT_EQ(title, QString::fromUtf8("警告"));
}

TEST_F(Hosts, ScriptAnswersMessageBoxesAndEveryAnswerIsTraced) {
    std::vector<QString> lines;
    // The trace hook receives one line for each answered box. The answer hook settles boxes
    // captioned "Warning" with kIdYes without showing them, so only the second box needs a Soon to
    // close it.
    ui::SetMessageBoxTraceHook([&](const QString& l) { lines.push_back(l); });
    ui::SetMessageBoxAnswerHook(
        [](const QString& caption, const QString&, unsigned) -> std::optional<int> {
            if (caption == "Warning")
                return ui::kIdYes;
            return std::nullopt;
        });
    EXPECT_EQ(
        ui::SMessageBox(nullptr, "All settings will be \"restored\"", "Warning", ui::kMbYesNo),
        ui::kIdYes);
    // "Other" makes the answer hook return nullopt, so a real box opens. Closing it gives
    // kIdCancel, and that answer is traced too.
    Soon([] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(ui::SMessageBox(nullptr, "Two\nlines", "Other", ui::kMbOkCancel), ui::kIdCancel);
    // Both hooks capture `lines` or nothing and are cleared before the ASSERT below. An early
    // return from the test then cannot leave a hook pointing at a destroyed vector.
    ui::SetMessageBoxAnswerHook(nullptr);
    ui::SetMessageBoxTraceHook(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // Each trace line quotes the caption and the text, with inner quotes written as \" and a
    // newline as \n, then names the answer.
    EXPECT_EQ(lines[0], R"(msgbox "Warning" "All settings will be \"restored\"" -> yes)");
    EXPECT_EQ(lines[1], R"(msgbox "Other" "Two\nlines" -> cancel)");
}

// Picks from the menu that is about to open: an action by ID or name, or a control by name.
void PickFromMenu(std::function<void(QMenu*)> pick) {
    Soon([pick] {
        // The popup TrackMenu opened is the active popup widget. With none open, the failure is
        // recorded and nothing is picked.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu open";
            return;
        }
        pick(menu);
    });
}

// Chooses the entry with `id` (or `name`) the way the keyboard does: make it active, press Return.
void Choose(QMenu* menu, const QVariant& id, const QString& name = {}) {
    for (QAction* a : menu->actions()) {
        // The name is checked first. An empty name and an invalid QVariant match nothing, so
        // passing {} as the id selects by objectName alone.
        if ((!name.isEmpty() && a->objectName() == name) || (id.isValid() && a->data() == id)) {
            menu->setActiveAction(a);
            // Return on the active action triggers it the way a keyboard user would, going through
            // the menu's own handling rather than calling trigger().
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &enter);
            return;
        }
    }
    ADD_FAILURE() << "no such entry";
    // Closing the menu on failure lets the pending TrackMenu call return instead of leaving the
    // test stuck in the popup loop.
    menu->close();
}

TEST_F(Hosts, MenusSendCommandIdsAndNamedEvents) {
    Probe owner("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(owner.Create());
    auto commands = [&] {
        std::vector<std::uintptr_t> ids;
        for (const auto& m : owner.messages) {
            if (m.first == ui::msg::kCommand)
                ids.push_back(m.second);
        }
        return ids;
    };
    // Both menu resource kinds, smenuex and SMENU, hand the chosen entry's ID to the owner as the
    // w-parameter of a kCommand message, so the list reads {1, 6}.
    PickFromMenu([](QMenu* m) { Choose(m, 1); });
    EXPECT_TRUE(ui::TrackMenu("smenuex:menu_more", QPoint(10, 10), &owner));
    PickFromMenu([](QMenu* m) { Choose(m, 6); });
    EXPECT_TRUE(ui::TrackMenu("SMENU:menu_tray", QPoint(10, 10), &owner));
    EXPECT_EQ(commands(), (std::vector<std::uintptr_t>{1, 6}));

    // A named entry reaches the owner through OnControlEvent under its name, not as a command.
    PickFromMenu([](QMenu* m) { Choose(m, {}, "btn_restore_factory"); });
    EXPECT_TRUE(ui::TrackMenu("smenuex:menu_more", QPoint(10, 10), &owner));
    PickFromMenu([](QMenu* m) {
        for (QAction* a : m->actions()) {
            // Widget entries host controls in a QWidgetAction, and the zh_cn button inside is
            // clicked directly. Its click is reported to the owner like the named entry's.
            if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
                dynamic_cast<ui::SButton*>(wa->defaultWidget()->findChild<QWidget*>("zh_cn"))
                    ->Click();
            }
        }
    });
    EXPECT_TRUE(ui::TrackMenu("smenuex:menu_more", QPoint(10, 10), &owner));
    EXPECT_EQ(owner.events, (std::vector<QString>{"btn_restore_factory", "zh_cn"}));
    EXPECT_EQ(commands().size(), 2u) << "named entries send no command message";

    PickFromMenu([](QMenu* m) { m->close(); });
    EXPECT_TRUE(ui::TrackMenu("smenuex:menu_more", QPoint(10, 10), &owner));
    EXPECT_EQ(commands().size(), 2u) << "dismissing sends nothing";
    // A menu name that cannot be loaded makes TrackMenu return false without opening anything.
    EXPECT_FALSE(ui::TrackMenu("smenuex:menu_none", QPoint(10, 10), &owner));
}

TEST_F(Hosts, TrayMenuShowsTheWindowItselfAndPassesOtherCommandsOn) {
    Probe owner("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(owner.Create());
    ui::SShellNotifyIcon* tray = nullptr;
    // The tray icon is found by type, taking the first SShellNotifyIcon among the root's
    // descendants.
    for (QWidget* w : owner.GetRoot()->findChildren<QWidget*>()) {
        if (!tray)
            tray = dynamic_cast<ui::SShellNotifyIcon*>(w);
    }
    ASSERT_NE(tray, nullptr);
    // kShowCommand is handled by the tray itself and shows the owner, with no kCommand sent. Only
    // the second choice, 6, is passed on, hence ids is exactly {6}.
    PickFromMenu([](QMenu* m) { Choose(m, ui::SShellNotifyIcon::kShowCommand); });
    tray->OnRightClick(QPoint(5, 5));
    EXPECT_TRUE(owner.isVisible());
    PickFromMenu([](QMenu* m) { Choose(m, 6); });
    tray->OnRightClick(QPoint(5, 5));
    std::vector<std::uintptr_t> ids;
    for (const auto& m : owner.messages) {
        if (m.first == ui::msg::kCommand)
            ids.push_back(m.second);
    }
    EXPECT_EQ(ids, (std::vector<std::uintptr_t>{6}));
}

// Offers a list of entries to the menus it owns and records which one was chosen.
class ListOwner : public Probe {
  public:
    using Probe::Probe;
    std::vector<ui::MenuListEntry> MenuListEntries(const QString& list) const override {
        if (list != "profiles")
            return {};
        // The second entry is the checked one, and its "&" checks that entry names are not read as
        // mnemonics.
        return {{"Profile 1", "key-1", false}, {"R&D", "key-2", true}};
    }
    void OnMenuListChosen(const QString& list, const QString& key) override {
        chosen.push_back(list + ":" + key);
    }
    std::vector<QString> chosen;
};

TEST_F(Hosts, MenuListsShowTheOwnersEntriesAndReportTheChosenKey) {
    ListOwner owner("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(owner.Create());
    auto doc = app_->LoadXml("SMENU:menu_tray");
    ASSERT_TRUE(doc);
    // BuildMenu asks the owner for the entries of its "profiles" list and places them in
    // menu_tray. The menu has no parent widget, so the unique_ptr owns it.
    std::unique_ptr<QMenu> menu(ui::BuildMenu(*doc, nullptr, &owner));
    std::vector<QString> shown;
    QAction* second = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        shown.push_back(a->text() + (a->isCheckable() && a->isChecked() ? " [x]" : ""));
        // Qt doubles a literal "&" in action text as "&&" so that it is not taken as a shortcut
        // mark.
        if (a->text() == "R&&D")
            second = a;
    }
    // The names as they are: an "&" is no shortcut mark.
    EXPECT_EQ(shown, (std::vector<QString>{"Show Keylume", "Profile 1", "R&&D [x]", "Exit"}));
    ASSERT_NE(second, nullptr);
    // Choosing a list entry calls the owner's OnMenuListChosen with the list name and the entry's
    // key, recorded here as "profiles:key-2".
    ui::DispatchMenuChoice(second, &owner);
    EXPECT_EQ(owner.chosen, (std::vector<QString>{"profiles:key-2"}));
    for (const auto& m : owner.messages)
        EXPECT_NE(m.first, ui::msg::kCommand) << "a list entry sends no command";

    // Chosen in the open menu, the same.
    PickFromMenu([](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->text() == "Profile 1") {
                m->setActiveAction(a);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(m, &enter);
                return;
            }
        }
        ADD_FAILURE() << "no list entry";
        m->close();
    });
    EXPECT_TRUE(ui::TrackMenu("SMENU:menu_tray", QPoint(10, 10), &owner));
    EXPECT_EQ(owner.chosen, (std::vector<QString>{"profiles:key-2", "profiles:key-1"}));
}

TEST_F(Hosts, TrayNoticeNeedsATray) {
    Probe owner("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(owner.Create());
    auto* tray = owner.FindChildByName2<ui::SShellNotifyIcon>("tray_icon");
    ASSERT_NE(tray, nullptr);
    // The offscreen platform has none: nothing is shown, and the caller is told so.
    EXPECT_FALSE(tray->ShowNotice("Keylume", "Profile: Work"));
}

}  // namespace
}  // namespace keylume::test

namespace keylume::ui {
namespace {

// At 200% on a 1920x1080 screen the free area is about 960x510 logical pixels, smaller than the
// main window: its title and buttons must still be on the screen, never above or left of it.
TEST(HostPlacement, CentresAndKeepsTheTopLeftCornerOnTheScreen) {
    struct Case {
        QRect area;
        QSize size;
        QPoint at;
    };
    // The expected points match the area's centre, as QRect::center gives it, less half the size,
    // kept no further up or left than the area's corner. First case: centre (959, 519) less (500,
    // 330) gives (459, 189). In the fourth case x would be 1899 and y -46, so both are lifted to
    // the area's corner (1920, 30).
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {1000, 660}, {459, 189}},    // fits: centred
        {{0, 0, 960, 510}, {1000, 660}, {0, 0}},          // larger both ways: top left kept
        {{0, 0, 960, 800}, {1000, 660}, {0, 69}},         // wider only: left kept, centred down
        {{1920, 30, 960, 510}, {1000, 660}, {1920, 30}},  // a second screen, a panel on top
        {{0, 0, 1000, 660}, {1000, 660}, {0, 0}},         // exactly the size
    };
    for (const auto& c : cases)
        EXPECT_EQ(SHostWnd::CenteredInside(c.area, c.size), c.at)
            << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height();
}

}  // namespace
}  // namespace keylume::ui
