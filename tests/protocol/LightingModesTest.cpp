// The window's texts and controls agree with the tables of lighting effects and side-light modes:
// a combobox item in another order would make the panel send another effect than it shows.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/protocol/LightingModes.h"

namespace keylume {
namespace {

namespace fs = std::filesystem;

// KEYLUME_SOURCE_DIR is a build definition, so the tests read the resource files in the source
// tree rather than installed copies.
const fs::path kResources = fs::path(KEYLUME_SOURCE_DIR) / "uires";

class WindowTexts : public ::testing::Test {
  protected:
    // Each language maps every text's src attribute to its translation. A src that repeats with
    // the same text is accepted; one that repeats with a different text is reported.
    void SetUp() override {
        ASSERT_TRUE(layout_.load_file((kResources / "layout/mainwnd.xml").c_str()));
        for (const char* lang : {"lang_en", "lang_cn"}) {
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_file((kResources / "lang" / (std::string(lang) + ".xml")).c_str()))
                << lang;
            auto& texts = translations_[lang];
            for (const auto& hit : doc.select_nodes("//text[@src]")) {
                const auto [it, added] =
                    texts.emplace(hit.node().attribute("src").value(), hit.node().text().get());
                EXPECT_TRUE(added || it->second == hit.node().text().get())
                    << lang << " translates \"" << it->first << "\" twice, differently";
            }
        }
    }

    pugi::xml_node Named(const char* name) const {
        // find_node searches depth-first and returns the first match, or a null node that has no
        // children and no attributes, so a missing name gives empty items and empty values.
        return layout_.find_node(
            [&](pugi::xml_node n) { return n.attribute("name").value() == std::string(name); });
    }

    std::vector<std::string> ComboItems(const char* name) const {
        std::vector<std::string> items;
        for (pugi::xml_node item : Named(name).children("item"))
            items.emplace_back(item.attribute("text").value());
        return items;
    }

    // The slider's range as the layout gives it; {-1, -1} when there is no such slider.
    SettingRange Slider(const std::string& name) const {
        const pugi::xml_node slider = Named(name.c_str());
        // A node of another kind under that name also gives {-1, -1}, so a control of the wrong
        // kind fails against the table's range.
        if (!slider || std::string(slider.name()) != "sliderbar")
            return {-1, -1};
        return {slider.attribute("min").as_int(), slider.attribute("max").as_int()};
    }

    // Every name of `table` is the English file's text for itself and the Chinese file's text
    // for its Chinese name.
    template <class Table>
    void ExpectTranslated(const Table& table) {
        for (const auto& entry : table) {
            const std::string english = entry.name.english;
            // operator[] inserts an empty string for a text that a language file lacks, so a
            // missing translation shows up as a mismatch and not as a crash.
            EXPECT_EQ(translations_["lang_en"][english], english) << english;
            EXPECT_EQ(translations_["lang_cn"][english], entry.name.chinese) << english;
        }
    }

    pugi::xml_document layout_;
    std::map<std::string, std::map<std::string, std::string>> translations_;
};

template <class Table>
std::vector<std::string> EnglishNames(const Table& table) {
    std::vector<std::string> names;
    for (const auto& entry : table)
        names.emplace_back(entry.name.english);
    return names;
}

TEST_F(WindowTexts, ComboboxItemsAreTheTablesNamesInNumberOrder) {
    EXPECT_EQ(ComboItems("cbx_color_effect"), EnglishNames(kLightingEffects));
    EXPECT_EQ(ComboItems("cbx_side_color_effect"), EnglishNames(kSideLightModes));
}

TEST_F(WindowTexts, EveryNameIsTranslatedAsTheTableSays) {
    ExpectTranslated(kLightingEffects);
    ExpectTranslated(kSideLightModes);
}

TEST_F(WindowTexts, EachEffectsPageHasASliderOfTheRightRangeForEverySettingItTakes) {
    const pugi::xml_node tabs = Named("tab_color_effect");
    const auto pages = std::distance(tabs.children("page").begin(), tabs.children("page").end());
    for (const LightingEffect& effect : kLightingEffects) {
        const int page = static_cast<int>(effect.page);
        // Each effect's page must exist in the tab control before the page's controls are looked
        // up.
        ASSERT_LT(page, pages) << effect.name.english;
        // For an effect on page 3 this gives "_3", so the code looks for "bar_const_brightness_3"
        // and "radio_loader_left_3".
        const std::string suffix = "_" + std::to_string(page);
        if (effect.brightness) {
            const SettingRange slider = Slider("bar_const_brightness" + suffix);
            EXPECT_EQ(slider.low, effect.brightness->low) << effect.name.english;
            EXPECT_EQ(slider.high, effect.brightness->high) << effect.name.english;
        }
        if (effect.speed) {
            const SettingRange slider = Slider("bar_general_speed" + suffix);
            EXPECT_EQ(slider.low, effect.speed->low) << effect.name.english;
            EXPECT_EQ(slider.high, effect.speed->high) << effect.name.english;
        }
        if (effect.start) {
            int radios = 0;
            for (const char* where : {"left", "center", "right"})
                radios += Named(("radio_loader_" + std::string(where) + suffix).c_str()) ? 1 : 0;
            // A start range from 0 to 2 needs three radios. Only left, center and right are
            // counted, so the check allows at most three.
            EXPECT_EQ(radios, effect.start->high - effect.start->low + 1) << effect.name.english;
        }
    }
    for (const SideLightMode& mode : kSideLightModes) {
        // Every side-light mode shares this one slider, so all modes must have the same level
        // range as the slider.
        const SettingRange slider = Slider("bar_side_brightness");
        EXPECT_EQ(slider.low, mode.levels.low) << mode.name.english;
        EXPECT_EQ(slider.high, mode.levels.high) << mode.name.english;
    }
}

}  // namespace
}  // namespace keylume
