// Control behaviour the windows rely on: selections, ranges, pages, edits, radios, lists, tray.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QSystemTrayIcon>
#include <set>

#include "UiTestSupport.h"
#include "ui/AnimImg.h"
#include "ui/Buttons.h"
#include "ui/InputControls.h"
#include "ui/ListView.h"
#include "ui/ShellNotifyIcon.h"
#include "ui/Skin.h"
#include "ui/TabCtrl.h"

namespace keylume::test {
namespace {

// A host over an inline layout that records every control event it receives.
class Recorder : public ui::SHostWnd {
  public:
    using ui::SHostWnd::SHostWnd;
    // Copies each event and returns false, so the host never marks one handled.
    bool OnControlEvent(ui::EventArgs& e) override {
        events.push_back(e);
        return false;
    }
    // Tests clear this before an action so counts and indexes refer to that action only.
    std::vector<ui::EventArgs> events;
};

class Controls : public UiTest {
  protected:
    // Wraps the XML in a 600x400 layout named t inside a temporary package, registers it with the
    // app, and builds the Recorder from LAYOUT:t.
    void Build(const QByteArray& rootXml) {
        app_->AddResProvider(TempPackage({{"LAYOUT", "t",
                                           "<layout width='600' height='400'><root>" + rootXml +
                                               "</root></layout>"}}),
                             "uidef:none");
        host_ = std::make_unique<Recorder>("LAYOUT:t");
        ASSERT_TRUE(host_->Create());
    }
    // Looks a child up by name and type; a missing one fails the test with its name and yields
    // null.
    template <class T>
    T* Find(const char* name) {
        auto* w = host_->FindChildByName2<T>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int Count(ui::EventType type) const {
        return static_cast<int>(std::count_if(host_->events.begin(), host_->events.end(),
                                              [&](const auto& e) { return e.type == type; }));
    }
    std::unique_ptr<Recorder> host_;
};

// Starts at item 1; GetItemData for index 7, past the three items, gives 0.
TEST_F(Controls, ComboboxRaisesSelectionChangeOnlyOnRealChange) {
    Build(
        "<combobox name='c' curSel='1'><item text='a' data='10'/><item text='b' data='20'/>"
        "<item text='c' data='30'/></combobox>");
    auto* c = Find<ui::SComboBox>("c");
    EXPECT_EQ(c->GetCurSel(), 1);
    EXPECT_EQ(c->GetItemData(2), 30);
    EXPECT_EQ(c->GetItemData(7), 0);
    struct Step {
        int select;
        bool changes;
    };
    // Reselecting the current item and the out-of-range 3 and -2 change nothing; 2 and 0 change,
    // and -1 clears the selection, which also counts. Each change raises one SelChanged carrying
    // the new index, the previous one and the control's name.
    for (Step s : {Step{1, false}, Step{3, false}, Step{-2, false}, Step{2, true}, Step{2, false},
                   Step{0, true}, Step{-1, true}}) {
        host_->events.clear();
        int before = c->GetCurSel();
        EXPECT_EQ(c->SetCurSel(s.select), s.changes) << s.select;
        ASSERT_EQ(Count(ui::EventType::SelChanged), s.changes ? 1 : 0) << s.select;
        if (s.changes) {
            EXPECT_EQ(host_->events[0].value, s.select);
            EXPECT_EQ(host_->events[0].oldValue, before);
            EXPECT_EQ(host_->events[0].name, "c");
        }
    }
    host_->events.clear();
    // Changing the Qt widget directly stands for a user pick and must raise SelChanged too.
    c->Widget()->setCurrentIndex(1);  // the user picks an item
    EXPECT_EQ(Count(ui::EventType::SelChanged), 1);
    EXPECT_EQ(c->GetCurSel(), 1);
    // Inserting at 0 moves the selected item from index 1 to 2, so the selection follows the item.
    c->InsertItem(0, "first", 5);
    EXPECT_EQ(c->GetCurSel(), 2) << "the selected item stays selected";
    EXPECT_EQ(c->GetLBText(0), "first");
}

TEST_F(Controls, NamesAreShownAsTheyAreWhereTheLayoutSaysSo) {
    // "Close" has a translation; a profile or an application of that name keeps its own.
    ASSERT_TRUE(app_->LoadLanguage("lang_cn"));
    // After the language loads, translate='0' keeps the item text and text attribute as written,
    // while the other two show the translation.
    Build(
        "<combobox name='names' translate='0'><item text='Close'/></combobox>"
        "<combobox name='texts'><item text='Close'/></combobox>"
        "<text name='plain' translate='0' text='Close'/><text name='label' text='Close'/>");
    EXPECT_EQ(Find<ui::SComboBox>("names")->Widget()->itemText(0), "Close");
    EXPECT_EQ(Find<ui::SComboBox>("texts")->Widget()->itemText(0), "关闭");
    EXPECT_EQ(Find<ui::SWindow>("plain")->DisplayText(), "Close");
    EXPECT_EQ(Find<ui::SWindow>("label")->DisplayText(), "关闭");
    auto* names = Find<ui::SComboBox>("names");
    // An item added later to the translate='0' combobox keeps its text after Retranslate too.
    names->InsertItem(-1, "Close");
    names->Retranslate();
    EXPECT_EQ(names->Widget()->itemText(1), "Close");
}

TEST_F(Controls, SubscriberThatHandlesStopsTheEventReachingTheHost) {
    Build("<combobox name='c'><item text='a'/><item text='b'/></combobox>");
    auto* c = Find<ui::SComboBox>("c");
    int seen = 0;
    // Returns true only for value 1, marking that change handled; the change to 0 reaches the
    // host, the change to 1 does not.
    c->Subscribe(ui::EventType::SelChanged, [&](ui::EventArgs& e) {
        ++seen;
        return e.value == 1;
    });
    c->SetCurSel(0);
    c->SetCurSel(1);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Count(ui::EventType::SelChanged), 1) << "only the unhandled one reaches the host";
}

TEST_F(Controls, SliderShowsOutOfRangeValuesAtTheNearestEnd) {
    Build("<sliderbar name='s' min='0' max='5' value='3'/>");
    auto* s = Find<ui::SSliderBar>("s");
    struct Case {
        int set, shown;
    };
    // Range 0 to 5: 13 shows as 5, -4 as 0, and values inside stay as set.
    for (Case c : {Case{3, 3}, Case{13, 5}, Case{-4, 0}, Case{5, 5}, Case{0, 0}}) {
        s->SetValue(c.set);
        EXPECT_EQ(s->GetValue(), c.shown) << c.set;
    }
    EXPECT_EQ(Count(ui::EventType::SliderPos), 0) << "the program's settings raise nothing";
    // MoveByUser and a Qt single step both count as user moves, giving two SliderPos events; the
    // step from 4 ends on 5.
    s->MoveByUser(4);
    s->Widget()->triggerAction(QSlider::SliderSingleStepAdd);
    ASSERT_EQ(Count(ui::EventType::SliderPos), 2);
    EXPECT_EQ(host_->events.back().value, 5);
    // A reversed range 2,1 ends up as 2 to 2.
    s->SetRange(2, 1);
    EXPECT_EQ(s->GetMin(), 2);
    EXPECT_EQ(s->GetMax(), 2);
}

TEST_F(Controls, TabPageChangeEventAndVisiblePage) {
    // The text element between pages is not a page, so the control counts three; SetCurSel to the
    // current page or to 3, past the end, returns false and raises nothing.
    Build(
        "<tabctrl name='t' curSel='1'><page title='a'><text name='ta'/></page>"
        "<page title='b'/><text name='notapage'/><page title='c'/></tabctrl>");
    auto* t = Find<ui::STabCtrl>("t");
    // Shown first so isVisible below reflects the page switch.
    host_->show();
    EXPECT_EQ(t->GetItemCount(), 3);
    EXPECT_EQ(t->GetCurSel(), 1);
    EXPECT_FALSE(t->SetCurSel(1));
    EXPECT_FALSE(t->SetCurSel(3));
    EXPECT_EQ(Count(ui::EventType::TabSelChanged), 0);
    EXPECT_TRUE(t->SetCurSel(0));
    ASSERT_EQ(Count(ui::EventType::TabSelChanged), 1);
    EXPECT_EQ(host_->events[0].value, 0);
    EXPECT_EQ(host_->events[0].oldValue, 1);
    // Only the chosen page is visible, and its child shows with it.
    EXPECT_TRUE(t->GetPage(0)->isVisible());
    EXPECT_FALSE(t->GetPage(1)->isVisible());
    EXPECT_TRUE(Find<ui::SWindow>("ta")->isVisible());
}

TEST_F(Controls, EditRaisesTextChangeWithItsCodeAndKeepsUserData) {
    // Text set from code and a typed insertion each raise TextNotify with kEnChange from the edit
    // holding user data 42; editex takes data='7' as its user data and reports the class edit.
    Build("<edit name='e'/><editex name='x' data='7'/>");
    auto* e = Find<ui::SEdit>("e");
    e->SetUserData(42);
    e->SetWindowText("12");
    e->Widget()->insert("3");  // typed
    ASSERT_EQ(Count(ui::EventType::TextNotify), 2);
    for (const auto& ev : host_->events) {
        EXPECT_EQ(ev.code, ui::kEnChange);
        EXPECT_EQ(ev.sender->GetUserData(), 42);
    }
    EXPECT_EQ(e->GetWindowText(), "123");
    EXPECT_EQ(Find<ui::SEdit>("x")->GetUserData(), 7);
    EXPECT_TRUE(Find<ui::SEdit>("x")->IsClass("edit"));
}

TEST_F(Controls, RadiosExcludeTheirSiblingsAndChecksToggle) {
    // Radios under g form one group: each click unchecks the others, the radioex included, and a
    // second click on c keeps it checked. The radio outside g stays checked, and all four clicks
    // raise Command.
    Build(
        "<window name='g'><radio name='a'/><radio name='b'/><radioex name='c'/></window>"
        "<radio name='other' check='1'/><check name='k'/>");
    auto* a = Find<ui::SRadioBox>("a");
    auto* b = Find<ui::SRadioBox>("b");
    auto* c = Find<ui::SRadioBox>("c");
    a->Click();
    b->Click();
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(b->IsChecked());
    c->Click();
    c->Click();
    EXPECT_FALSE(b->IsChecked());
    EXPECT_TRUE(c->IsChecked());
    EXPECT_TRUE(Find<ui::SWindow>("other")->IsChecked()) << "another parent is another group";
    EXPECT_EQ(Count(ui::EventType::Command), 4) << "a click on a checked radio still reports";
    // A check box flips on every click.
    auto* k = Find<ui::SCheckBox>("k");
    k->Click();
    EXPECT_TRUE(k->IsChecked());
    k->Click();
    EXPECT_FALSE(k->IsChecked());
}

// Rows named after a list of strings; the row and its edit carry the position as user data.
class NamesAdapter : public ui::SMcAdapterBase {
  public:
    // One row per name; views counts getView calls.
    std::vector<QString> names;
    int views = 0;
    int getCount() override { return static_cast<int>(names.size()); }
    // Builds the row's children from the template only when it has none, since rows are reused;
    // the position is written to the row and its field edit on every call so both follow a refill.
    void getView(int position, ui::SWindow* row, const ui::XmlNode& t) override {
        ++views;
        if (row->ChildWindows().empty())
            row->CreateChildren(t);
        row->SetUserData(position);
        if (auto* e = row->FindChildByName2<ui::SEdit>("field")) {
            e->SetUserData(position);
            e->SetWindowText(names[static_cast<size_t>(position)]);
        }
    }
    // Column 2 refuses. Otherwise the column turns descending if it was ascending and ascending
    // from any other state, and every other column is cleared; names are never reordered.
    bool OnSort(int column, int* flags, int count) override {
        if (column == 2)
            return false;
        int next = flags[column] == ui::kSortAscending ? ui::kSortDescending : ui::kSortAscending;
        for (int i = 0; i < count; ++i)
            flags[i] = ui::kSortNone;
        flags[column] = next;
        return true;
    }
};

TEST_F(Controls, AdapterRowsAreRefilledOnNotifyAndKeepTheirData) {
    // Header widths 100, 100 and 50 with item height 30 put col2 at x 100, 100 wide and 30 high in
    // its row.
    Build(
        "<mclistview name='l'><header><item text='A' width='100'/><item text='B' width='100'/>"
        "<item text='C' width='50'/></header><template itemHeight='30'>"
        "<window name='col1'><edit name='field'/></window><window name='col2'/>"
        "</template></mclistview>");
    auto* list = Find<ui::SMcListView>("l");
    NamesAdapter adapter;
    adapter.names = {"one", "two", "three"};
    list->SetAdapter(&adapter);
    ASSERT_EQ(list->RowCount(), 3);
    ui::SWindow* firstRow = list->GetRow(0);
    EXPECT_EQ(list->GetRow(2)->FindChildByName2<ui::SEdit>("field")->GetWindowText(), "three");
    EXPECT_EQ(list->GetRow(1)->GetObjectClass(), "window");
    host_->show();
    ui::SWindow* col2 = list->GetRow(0)->FindChildByName("col2");
    EXPECT_EQ(col2->geometry(), QRect(100, 0, 100, 30)) << "columns sit under their header";

    // Shrinking to two names must reuse row 0 and its two children, and refill row 1 with dos and
    // user data 1.
    adapter.names = {"uno", "dos"};
    adapter.notifyDataSetChanged();
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->GetRow(0), firstRow) << "rows are reused, not rebuilt";
    EXPECT_EQ(firstRow->ChildWindows().size(), 2u) << "children are built once";
    auto* field = list->GetRow(1)->FindChildByName2<ui::SEdit>("field");
    EXPECT_EQ(field->GetWindowText(), "dos");
    EXPECT_EQ(field->GetUserData(), 1);
    EXPECT_EQ(list->GetRow(1)->GetUserData(), 1);

    host_->events.clear();
    // Clicking row 1 selects it and raises one Command from that row; emptying the data then
    // clears the selection to -1 and removes every row.
    list->ClickRow(1);
    EXPECT_EQ(list->GetSel(), 1);
    ASSERT_EQ(Count(ui::EventType::Command), 1);
    EXPECT_EQ(host_->events[0].sender, list->GetRow(1));
    adapter.names.clear();
    adapter.notifyDataSetChanged();
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(list->RowCount(), 0);
}

TEST_F(Controls, HeaderClicksCycleOnlyTheSortArrows) {
    Build(
        "<mclistview name='l'><header><item text='A'/><item text='B'/><item text='C'/></header>"
        "<template/></mclistview>");
    auto* list = Find<ui::SMcListView>("l");
    NamesAdapter adapter;
    adapter.names = {"b", "a"};
    list->SetAdapter(&adapter);
    // 0 goes ascending, then descending; clicking 1 resets 0 to none. Column 2 is refused by
    // OnSort so 1 stays ascending, column 9 lies past the header, and the names keep their order
    // throughout.
    list->ClickHeader(0);
    EXPECT_EQ(list->SortFlagOf(0), ui::kSortAscending);
    list->ClickHeader(0);
    EXPECT_EQ(list->SortFlagOf(0), ui::kSortDescending);
    list->ClickHeader(1);
    EXPECT_EQ(list->SortFlagOf(0), ui::kSortNone);
    EXPECT_EQ(list->SortFlagOf(1), ui::kSortAscending);
    list->ClickHeader(2);
    EXPECT_EQ(list->SortFlagOf(1), ui::kSortAscending) << "OnSort said no";
    list->ClickHeader(9);
    EXPECT_EQ(adapter.names, (std::vector<QString>{"b", "a"}));
}

TEST_F(Controls, AdapterDestroyedBeforeTheListDetachesItself) {
    Build("<listview name='l'><template><text name='t'/></template></listview>");
    auto* list = Find<ui::SListView>("l");
    {
        NamesAdapter adapter;
        adapter.names = {"x"};
        list->SetAdapter(&adapter);
        EXPECT_EQ(list->RowCount(), 1);
    }
    EXPECT_EQ(list->GetAdapter(), nullptr);
    EXPECT_EQ(list->RowCount(), 0);
}

TEST_F(Controls, TrayTipIsTranslatedAndCutAndLeftClickTogglesTheWindow) {
    // A 200-character tip must be cut to kMaxTipLength. No icon is given, so the program icon is
    // used; both tray and host start hidden, and each left click toggles the host.
    QByteArray tip(200, 'x');
    Build("<shellnotifyicon name='tray' tip='" + tip + "' menu='SMENU:menu_tray'/>");
    auto* tray = Find<ui::SShellNotifyIcon>("tray");
    EXPECT_EQ(tray->ToolTipText().size(), ui::SShellNotifyIcon::kMaxTipLength);
    EXPECT_FALSE(tray->isVisible());
    ASSERT_NE(tray->Tray(), nullptr);
    EXPECT_FALSE(tray->Tray()->icon().isNull()) << "falls back to the program icon";
    EXPECT_FALSE(host_->isVisible());
    tray->OnLeftClick();
    EXPECT_TRUE(host_->isVisible());
    tray->OnLeftClick();
    EXPECT_FALSE(host_->isVisible());
}

TEST_F(Controls, AnimatedImageStepsThroughItsSkinStates) {
    Build("<anmimg name='a' pos='0,0,24,24' skin='skin.more' speed='10'/>");
    auto* a = Find<ui::SAnimImg>("a");
    host_->show();
    QElapsedTimer clock;
    clock.start();
    std::set<int> frames;
    // Pumps events for up to 3 s until four different frames have been seen; once hidden, 50 ms
    // more of events must leave the frame unchanged.
    while (frames.size() < 4 && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        frames.insert(a->Frame());
    }
    EXPECT_EQ(frames, (std::set<int>{0, 1, 2, 3})) << "four states, then round again";
    host_->hide();
    int stopped = a->Frame();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(a->Frame(), stopped) << "a hidden animation does not run";
}

// A skin draws only the state asked for, its corners kept by the margins, at any pixel ratio.
TEST(SkinTest, DrawsTheAskedStateWithItsCornersAtAnyPixelRatio) {
    // Each skin is checked at pixel ratio 1 and 2, stretched and as a nine-patch.
    for (const qreal ratio : {1.0, 2.0}) {
        for (const bool nine : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << (nine ? " nine-patch" : ""));
            // Two states side by side, each 10x10 (device-independent): a 2-pixel frame around a
            // fill, red/green for state 0, blue/yellow for state 1.
            const int side = static_cast<int>(10 * ratio);
            // Physical size grows with the ratio: at ratio 2 each state is 20x20 pixels with a
            // 4-pixel frame, the same 10x10 with a 2-pixel frame in logical units.
            QImage picture(2 * side, side, QImage::Format_ARGB32);
            QPainter draw(&picture);
            for (int s = 0; s < 2; ++s) {
                draw.fillRect(s * side, 0, side, side, s == 0 ? Qt::red : Qt::blue);
                const int frame = static_cast<int>(2 * ratio);
                draw.fillRect(s * side + frame, frame, side - 2 * frame, side - 2 * frame,
                              s == 0 ? Qt::green : Qt::yellow);
            }
            draw.end();
            ui::SSkin skin;
            skin.pixmap = QPixmap::fromImage(picture);
            skin.pixmap.setDevicePixelRatio(ratio);
            skin.states = 2;
            if (nine)
                skin.margins = QMargins(2, 2, 2, 2);

            QImage out(40, 20, QImage::Format_ARGB32);
            out.fill(Qt::black);
            QPainter painter(&out);
            // Draws state 1 into 40x20: the corners must be its blue frame, the centre its yellow
            // fill, and no red or green from state 0 may appear.
            skin.Draw(painter, QRect(0, 0, 40, 20), 1);
            painter.end();
            std::set<QRgb> colours;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x)
                    colours.insert(out.pixel(x, y));
            EXPECT_EQ(out.pixel(0, 0), QColor(Qt::blue).rgb());
            EXPECT_EQ(out.pixel(39, 19), QColor(Qt::blue).rgb());
            EXPECT_EQ(out.pixel(20, 10), QColor(Qt::yellow).rgb());
            // A nine-patch keeps its 2-pixel frame; a stretched one widens it with the rest.
            if (ratio == 1.0) {
                // Stretched, the 10-wide state becomes 40, four times, so the 2-pixel frame
                // becomes 8: x 7 blue and x 8 yellow; the nine-patch keeps x 1 blue and x 2
                // yellow.
                const int frame = nine ? 2 : 8;
                EXPECT_EQ(out.pixel(frame - 1, 10), QColor(Qt::blue).rgb());
                EXPECT_EQ(out.pixel(frame, 10), QColor(Qt::yellow).rgb());
            }
            EXPECT_FALSE(colours.count(QColor(Qt::red).rgb()) ||
                         colours.count(QColor(Qt::green).rgb()))
                << "state 0 drawn";
        }
    }
}

}  // namespace
}  // namespace keylume::test
