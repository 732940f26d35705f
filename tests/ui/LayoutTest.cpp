// The layouts of the package: every named control with its ID and class, their contents, and
// what the loader does with layouts that are wrong.
#include <QComboBox>
#include <set>

#include "UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/InputControls.h"
#include "ui/ListView.h"
#include "ui/ShellNotifyIcon.h"
#include "ui/TabCtrl.h"

namespace keylume::test {
namespace {

// One table row: the layout resource, a control name in it, and the object class that control must
// report.
struct NamedControl {
    const char* layout;
    const char* name;
    const char* className;
};

// Rows are grouped by layout: 24 for the main window, 37 for the macro editor and 7 for the
// message box. The last group of the macro editor, col1 to key_delay, lives in the key_info row
// template and exists only once a row is built.
const NamedControl kControls[] = {
    {"LAYOUT:XML_MAINWND", "title", "text"},
    {"LAYOUT:XML_MAINWND", "btn_more", "imgbtn"},
    {"LAYOUT:XML_MAINWND", "btn_min", "imgbtn"},
    {"LAYOUT:XML_MAINWND", "img_keyboard", "cbimg"},
    {"LAYOUT:XML_MAINWND", "cbx_color_effect", "combobox"},
    {"LAYOUT:XML_MAINWND", "tab_color_effect", "tabctrl"},
    {"LAYOUT:XML_MAINWND", "bar_general_speed_0", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_const_brightness_0", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "radio_direction_left_0", "radio"},
    {"LAYOUT:XML_MAINWND", "radio_direction_right_0", "radio"},
    {"LAYOUT:XML_MAINWND", "bar_general_speed_1", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_const_brightness_1", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_const_brightness_2", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_general_speed_3", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_const_brightness_3", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "radio_loader_left_3", "radio"},
    {"LAYOUT:XML_MAINWND", "radio_loader_center_3", "radio"},
    {"LAYOUT:XML_MAINWND", "radio_loader_right_3", "radio"},
    {"LAYOUT:XML_MAINWND", "btn_restore_factory", "button"},
    {"LAYOUT:XML_MAINWND", "cbx_in_lv", "combobox"},
    {"LAYOUT:XML_MAINWND", "version", "text"},
    {"LAYOUT:XML_MAINWND", "cbx_side_color_effect", "combobox"},
    {"LAYOUT:XML_MAINWND", "text_side_brightness", "window"},
    {"LAYOUT:XML_MAINWND", "bar_side_brightness", "sliderbar"},
    {"LAYOUT:macro", "btnMin", "imgbtn"},
    {"LAYOUT:macro", "btnRestore", "imgbtn"},
    {"LAYOUT:macro", "btnCancel", "imgbtn"},
    {"LAYOUT:macro", "text_recording_keys", "text"},
    {"LAYOUT:macro", "tab_macro_mode_selection", "tabctrl2"},
    {"LAYOUT:macro", "item_up", "button"},
    {"LAYOUT:macro", "item_down", "button"},
    {"LAYOUT:macro", "item_delete", "button"},
    {"LAYOUT:macro", "item_clear", "button"},
    {"LAYOUT:macro", "groupDel", "button"},
    {"LAYOUT:macro", "groupAdd", "button"},
    {"LAYOUT:macro", "groupImport", "button"},
    {"LAYOUT:macro", "groupExport", "button"},
    {"LAYOUT:macro", "macro_group", "listview"},
    {"LAYOUT:macro", "group_name", "edit"},
    {"LAYOUT:macro", "key_info", "mclistview"},
    {"LAYOUT:macro", "col1", "window"},
    {"LAYOUT:macro", "key_code", "text"},
    {"LAYOUT:macro", "col2", "window"},
    {"LAYOUT:macro", "key_name", "text"},
    {"LAYOUT:macro", "col3", "window"},
    {"LAYOUT:macro", "key_state", "text"},
    {"LAYOUT:macro", "col4", "window"},
    {"LAYOUT:macro", "key_delay", "editex"},
    {"LAYOUT:macro", "edit_macro_repeat_times", "edit"},
    {"LAYOUT:macro", "edit_macro_delay_time", "edit"},
    {"LAYOUT:macro", "chk_macro_realy_delay", "radioex"},
    {"LAYOUT:macro", "chk_macro_fixed_delay", "radioex"},
    {"LAYOUT:macro", "chk_macro_no_delay", "radioex"},
    {"LAYOUT:macro", "chk_macro_record", "checkex"},
    {"LAYOUT:macro", "macro_play_mode", "combobox"},
    {"LAYOUT:macro", "chk_single_record", "checkex"},
    {"LAYOUT:macro", "edit_single_key", "text"},
    {"LAYOUT:macro", "cmb_media_keys", "combobox"},
    {"LAYOUT:macro", "cmb_function_keys", "combobox"},
    {"LAYOUT:macro", "btnOK", "button"},
    {"LAYOUT:macro", "btnDelete", "button"},
    {"LAYOUT:SYS_XML_MSGBOX", "msgtitle", "text"},
    {"LAYOUT:SYS_XML_MSGBOX", "msgicon", "window"},
    {"LAYOUT:SYS_XML_MSGBOX", "msgtext", "text"},
    {"LAYOUT:SYS_XML_MSGBOX", "btnSwitch", "tabctrl"},
    {"LAYOUT:SYS_XML_MSGBOX", "button1st", "button"},
    {"LAYOUT:SYS_XML_MSGBOX", "button2nd", "button"},
    {"LAYOUT:SYS_XML_MSGBOX", "button3rd", "button"},
};

// Lets gtest print a failing parameter as its layout and name rather than as raw bytes.
void PrintTo(const NamedControl& c, std::ostream* os) {
    *os << c.layout << " " << c.name;
}

// Builds one row in each list so that the names inside the row templates exist too.
class OneRow : public ui::SMcAdapterBase {
  public:
    // One row is enough to create every control of a row template. getView builds the children
    // only when the row has none, so a row shown again is not filled twice.
    int getCount() override { return 1; }
    void getView(int, ui::SWindow* row, const ui::XmlNode& t) override {
        if (row->ChildWindows().empty())
            row->CreateChildren(t);
    }
};

class LayoutNames : public UiTest, public ::testing::WithParamInterface<NamedControl> {};

TEST_P(LayoutNames, ControlHasItsTableIdAndClass) {
    const NamedControl& c = GetParam();
    ui::SHostWnd host(c.layout);
    ASSERT_TRUE(host.Create());
    OneRow rows;
    // Adapters are attached before the lookup so that each list builds its row 0. Names that exist
    // only in row templates can then be found.
    for (const char* list : {"macro_group", "key_info"}) {
        if (auto* l = host.FindChildByName2<ui::SListView>(list))
            l->SetAdapter(&rows);
    }
    ui::SWindow* w = host.FindChildByName(c.name);
    // Row templates: the names live in the rows the lists built.
    for (const char* list : {"macro_group", "key_info"}) {
        auto* l = host.FindChildByName2<ui::SListView>(list);
        if (!w && l && l->GetRow(0))
            w = l->GetRow(0)->FindChildByName(c.name);
    }
    ASSERT_NE(w, nullptr) << c.name;
    // The control's ID must be the one the named ID table gives its name, and must not be 0.
    EXPECT_EQ(w->GetID(), app_->NamedIds().Find(c.name));
    EXPECT_NE(w->GetID(), 0);
    EXPECT_EQ(w->GetObjectClass(), c.className) << c.name;
    // Climbs the parents until it meets a list row or leaves the SWindow tree. Controls inside a
    // list row are exempt from the check by ID from the host; every other control must be found by
    // its ID.
    ui::SWindow* scope = w;
    while (scope->parentWidget() && !dynamic_cast<ui::SListRow*>(scope)) {
        scope = dynamic_cast<ui::SWindow*>(scope->parentWidget());
        if (!scope)
            break;
    }
    if (!dynamic_cast<ui::SListRow*>(scope)) {
        EXPECT_EQ(host.FindChildByID(w->GetID()), w) << c.name;
    }
    // The adapter is detached before `rows` goes out of scope, so no list keeps a pointer to the
    // destroyed adapter.
    for (const char* list : {"macro_group", "key_info"}) {
        if (auto* l = host.FindChildByName2<ui::SListView>(list))
            l->SetAdapter(nullptr);
    }
}

// Each instance is named after its control name, which works because the 68 names in the table are
// distinct.
INSTANTIATE_TEST_SUITE_P(Package, LayoutNames, ::testing::ValuesIn(kControls),
                         [](const auto& p) { return std::string(p.param.name); });

// Any named ID except the _name_start marker that is missing from kControls fails here, so a new
// named control needs a table row.
TEST(LayoutNamesTable, CoversEveryNamedId) {
    std::set<QString> covered;
    for (const auto& c : kControls)
        covered.insert(c.name);
    for (const auto& e : ui::KeylumeNamedIds()) {
        if (e.name != "_name_start") {
            EXPECT_TRUE(covered.count(e.name)) << e.name.toStdString();
        }
    }
    // 24 + 37 + 7 rows give 68 distinct names. A duplicated row lowers the set size, and a dropped
    // row fails both checks.
    EXPECT_EQ(covered.size(), 68u);
}

using Layouts = UiTest;

TEST_F(Layouts, MainWindowContentsFitTheStores) {
    ui::SHostWnd host("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(host.Create());
    // The two effect boxes hold 21 and 12 entries, and the main effect tab has 4 pages.
    EXPECT_EQ(host.FindChildByName2<ui::SComboBox>("cbx_color_effect")->GetCount(), 21);
    EXPECT_EQ(host.FindChildByName2<ui::SComboBox>("cbx_side_color_effect")->GetCount(), 12);
    // The window fills the profile box with the profiles' names, shown as they are.
    auto* profiles = host.FindChildByName2<ui::SComboBox>("cbx_in_lv");
    ASSERT_NE(profiles, nullptr);
    EXPECT_FALSE(profiles->Translates());
    ASSERT_NE(host.FindChildByName("btn_profile_menu"), nullptr);
    EXPECT_TRUE(host.FindChildByName("btn_profile_menu")->IsClass("button"));
    EXPECT_EQ(host.FindChildByName2<ui::STabCtrl>("tab_color_effect")->GetItemCount(), 4);
    struct Range {
        const char* name;
        int min, max;
    };
    // Speeds run 0..2, the four constant brightness bars 0..5, and the side brightness bar 0..7.
    for (const Range& r :
         {Range{"bar_general_speed_0", 0, 2}, Range{"bar_general_speed_1", 0, 2},
          Range{"bar_general_speed_3", 0, 2}, Range{"bar_const_brightness_0", 0, 5},
          Range{"bar_const_brightness_1", 0, 5}, Range{"bar_const_brightness_2", 0, 5},
          Range{"bar_const_brightness_3", 0, 5}, Range{"bar_side_brightness", 0, 7}}) {
        auto* s = host.FindChildByName2<ui::SSliderBar>(r.name);
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s->GetMin(), r.min) << r.name;
        EXPECT_EQ(s->GetMax(), r.max) << r.name;
    }
    auto* tray = dynamic_cast<ui::SShellNotifyIcon*>([&]() -> ui::SWindow* {
        for (QWidget* w : host.GetRoot()->findChildren<QWidget*>()) {
            auto* s = dynamic_cast<ui::SWindow*>(w);
            if (s && s->IsClass("shellnotifyicon"))
                return s;
        }
        return nullptr;
    }());
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->MenuName(), "SMENU:menu_tray");
    EXPECT_EQ(tray->ToolTipText(), "Keylume keyboard");
    // The keyboard picture holds 104 keys and is sized at 932x292.
    auto* kb = host.FindChildByName2<CoordButtonImage>("img_keyboard");
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(kb->Keys().size(), 104u);
    EXPECT_EQ(kb->size(), QSize(932, 292));
}

TEST_F(Layouts, MacroEditorContents) {
    ui::SHostWnd host("LAYOUT:macro");
    ASSERT_TRUE(host.Create());
    auto* tabs = host.FindChildByName2<ui::STabCtrl>("tab_macro_mode_selection");
    ASSERT_NE(tabs, nullptr);
    // Macro, single key, media key, function key, switch profile.
    EXPECT_EQ(tabs->GetItemCount(), 5);
    // The table gives this control the class tabctrl2, yet IsClass("tabctrl") holds, so IsClass
    // follows the class chain and not just the exact tag.
    EXPECT_TRUE(tabs->IsClass("tabctrl"));
    for (const char* radio : {"radio_profile_next", "radio_profile_named"})
        EXPECT_TRUE(host.FindChildByName(radio)->IsClass("radio")) << radio;
    EXPECT_FALSE(host.FindChildByName2<ui::SComboBox>("cmb_profile_names")->Translates());
    EXPECT_EQ(tabs->GetPage(0)->GetObjectClass(), "page2");
    auto* play = host.FindChildByName2<ui::SComboBox>("macro_play_mode");
    ASSERT_NE(play, nullptr);
    std::vector<std::intptr_t> data;
    for (int i = 0; i < play->GetCount(); ++i)
        data.push_back(play->GetItemData(i));
    // Item data in list order: 2 to 6, then 8.
    EXPECT_EQ(data, (std::vector<std::intptr_t>{2, 3, 4, 5, 6, 8}));
    EXPECT_TRUE(host.FindChildByName("chk_macro_record")->IsClass("check"));
    // A radioex chain reaches radio and button but not check, while a checkex chain reaches check;
    // compare Registry().Chain below.
    EXPECT_TRUE(host.FindChildByName("chk_macro_realy_delay")->IsClass("radio"));
    EXPECT_TRUE(host.FindChildByName("chk_macro_realy_delay")->IsClass("button"));
    EXPECT_FALSE(host.FindChildByName("chk_macro_realy_delay")->IsClass("check"));
}

// label names the instance, xml is the layout body, created is what Create must return, and
// present lists names that must still exist afterwards.
struct BrokenLayout {
    const char* label;
    QByteArray xml;
    bool created;
    std::vector<const char*> present;
};

void PrintTo(const BrokenLayout& c, std::ostream* os) {
    *os << c.label;
}

class BrokenLayouts : public UiTest, public ::testing::WithParamInterface<BrokenLayout> {};

TEST_P(BrokenLayouts, LoadWhatTheyCan) {
    const BrokenLayout& c = GetParam();
    // The provider is expected to return false because the named uidef does not exist. Yet layout
    // "t" is still reachable afterwards, since the cases that expect created to be true load it.
    EXPECT_FALSE(app_->AddResProvider(TempPackage({{"LAYOUT", "t", c.xml}}), "uidef:none"));
    ui::SHostWnd host("LAYOUT:t");
    EXPECT_EQ(host.Create(), c.created);
    // Even when Create fails the host has a root, so the lookups, the language message and
    // DestroyWindow below run against an empty root and not a null one.
    ASSERT_NE(host.GetRoot(), nullptr);
    for (const char* name : c.present)
        EXPECT_NE(host.FindChildByName(name), nullptr) << name;
    // A language change and then destruction are run over whatever was loaded, whether Create
    // succeeded or not.
    host.SendMessage(ui::msg::kSetLanguage);
    host.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(
    Loader, BrokenLayouts,
    ::testing::Values(
        BrokenLayout{"UnknownTags",
                     "<layout><root><blink name='x'><text name='lost'/></blink>"
                     "<text name='kept'/><button name='b' pos='1,2'/></root></layout>",
                     true,
                     {"kept", "b"}},
        BrokenLayout{"BrokenXml", "<layout><root><text name='a'></root>", false, {}},
        BrokenLayout{"NotXml", "\xff\xfe garbage", false, {}},
        BrokenLayout{"MissingPictures",
                     "<layout><root skin='main:none_png'><cbimg name='kb' bg='main:none_png' "
                     "crdxml='nowhere.xml' type='x'/><imgbtn name='i' skin='nothing'/></root>"
                     "</layout>",
                     true,
                     {"kb", "i"}},
        BrokenLayout{"BadAttributes",
                     "<layout width='-5' height='huge'><root><combobox name='c' curSel='99'>"
                     "<item text='a'/></combobox><sliderbar name='s' min='9' max='1' value='x'/>"
                     "<tabctrl name='t' curSel='-3'/><text name='p' pos='a,b,c,d' "
                     "colorText='notacolor' fontSize='99999'/></root></layout>",
                     true,
                     {"c", "s", "t", "p"}},
        BrokenLayout{"DeepNesting",
                     QByteArray("<layout><root>") + QByteArray("<window>").repeated(60) +
                         QByteArray("</window>").repeated(60) +
                         "<text name='after'/></root></layout>",
                     true,
                     {"after"}},
        BrokenLayout{"TooDeepForTheParser",
                     QByteArray("<layout><root>") + QByteArray("<window>").repeated(200) +
                         QByteArray("</window>").repeated(200) + "</root></layout>",
                     false,
                     {}}),
    [](const auto& p) { return std::string(p.param.label); });

// With no such layout Create fails, and both lookups by name and by ID find nothing.
TEST_F(Layouts, MissingLayoutGivesAnEmptyWindow) {
    ui::SHostWnd host("LAYOUT:does_not_exist");
    EXPECT_FALSE(host.Create());
    EXPECT_EQ(host.FindChildByName("title"), nullptr);
    EXPECT_EQ(host.FindChildByID(65536), nullptr);
}

TEST_F(Layouts, RegistryChainsAndRefusesUnknownBases) {
    auto& reg = app_->Registry();
    // A chain lists the tag, then each base in turn down to window.
    EXPECT_EQ(reg.Chain("checkex"), (QStringList{"checkex", "check", "button", "window"}));
    EXPECT_EQ(reg.Chain("cbimg"), (QStringList{"cbimg", "window"}));
    // Registering a tag on an unknown base is refused and leaves no entry for the tag.
    EXPECT_FALSE(reg.Register("orphan", "nosuchbase",
                              [](QWidget* p) -> ui::SWindow* { return new ui::SWindow(p); }));
    EXPECT_FALSE(reg.Has("orphan"));
    for (const char* tag : {"shellnotifyicon", "cbimg", "page2", "tabctrl2", "anmimg", "editex",
                            "radioex", "checkex"}) {
        EXPECT_TRUE(reg.Has(tag)) << tag;
    }
}

}  // namespace
}  // namespace keylume::test
