/*
 * Holds the selected side-light mode and one level byte per mode behind one mutex, reads them from
 * XML through settings_file and writes them back whole. Load and LoadFromText both end in Finish,
 * which resets and saves on a failed parse and otherwise lays the file's values over what memory
 * holds. Save copies the path and flag under the lock and then builds the text with ToXml, which
 * takes the lock again.
 */
#include "core/settings/SideLightStore.h"

#include "core/settings/SettingsFile.h"
#include "core/settings/XmlOut.h"

namespace keylume {

SideLightStore::SideLightStore() {
    ResetValues();
}

void SideLightStore::ResetValues() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kItemCount; ++i) {
        items_[static_cast<std::size_t>(i)] = SideLightItem{};
        // Each item is cleared whole, low nibble included, before its level is set: modes 0..2 get
        // 4, the rest 7.
        items_[static_cast<std::size_t>(i)].SetLevel(i < 3 ? 4 : 7);
    }
    sel_ = 0;
}

bool SideLightStore::Load(const std::filesystem::path& path) {
    pugi::xml_document doc;
    settings_file::LoadResult result = settings_file::LoadFile(doc, path, pugi::encoding_utf8);
    {
        std::lock_guard lock(mutex_);
        // Path and flag are stored before Finish, because a failed parse resets and saves, and
        // Save reads both.
        path_ = path;
        leaveFile_ = result.leaveFile;
    }
    return Finish(result.parsed, doc);
}

bool SideLightStore::LoadFromText(std::string_view xml) {
    pugi::xml_document doc;
    bool parsed = settings_file::LoadBuffer(doc, xml.data(), xml.size(), pugi::encoding_utf8);
    return Finish(parsed, doc);
}

bool SideLightStore::Finish(bool parsed, const pugi::xml_document& doc) {
    if (!parsed) {
        Reset();
        return false;
    }
    pugi::xml_node effect = doc.child("effect");
    int sel = effect.attribute("sel").as_int(0);
    std::lock_guard lock(mutex_);
    // A missing or out-of-range "sel", such as 12 or -1, becomes 0; with no effect element every
    // level also stays as it is.
    sel_ = sel >= 0 && sel < kItemCount ? sel : 0;

    // Modes the file does not cover keep their levels.
    std::size_t n = 0;
    settings_file::ForEachElement(effect, [&](const pugi::xml_node& child) {
        SideLightItem& item = items_[n];
        item.SetLevel(child.attribute("brightness").as_int(0));
        // The check sees the level after SetLevel kept four bits, so 9, or -1 stored as 15, both
        // end as 0.
        if (item.Level() > 7)
            item.SetLevel(0);
        // Any element child counts, whatever its name; the walk stops once every mode has a level.
        return ++n < items_.size();
    });
    return true;
}

std::string SideLightStore::ToXml() const {
    std::lock_guard lock(mutex_);
    XmlOut out;
    out.Open("effect");
    out.Attribute("sel", sel_);
    for (const SideLightItem& item : items_) {
        out.Open("item");
        out.Attribute("brightness", item.Level());
        out.Close();
    }
    return out.Take();
}

bool SideLightStore::Save(platform::WriteError* error) const {
    std::filesystem::path path;
    bool leaveFile;
    {
        std::lock_guard lock(mutex_);
        path = path_;
        leaveFile = leaveFile_;
    }
    // ToXml takes the lock itself, which is why path and flag are copied first; the file is
    // written with no lock held.
    return settings_file::Write(path, ToXml(), leaveFile, error);
}

int SideLightStore::IndexOf(int index) const {
    // Called with the lock held; -1 yields sel_, which Select may have set out of range, so it is
    // checked too.
    if (index == -1)
        index = sel_;
    return index >= 0 && index < kItemCount ? index : -1;
}

std::optional<SideLightItem> SideLightStore::Item(int index) const {
    std::lock_guard lock(mutex_);
    int i = IndexOf(index);
    if (i < 0)
        return std::nullopt;
    return items_[static_cast<std::size_t>(i)];
}

bool SideLightStore::SetItem(int index, SideLightItem item) {
    std::lock_guard lock(mutex_);
    int i = IndexOf(index);
    if (i < 0)
        return false;
    items_[static_cast<std::size_t>(i)] = item;
    return true;
}

int SideLightStore::Sel() const {
    std::lock_guard lock(mutex_);
    return sel_;
}

void SideLightStore::SetSel(int index) {
    Select(index);
    Save();
}

void SideLightStore::Select(int index) {
    std::lock_guard lock(mutex_);
    sel_ = index;
}

std::filesystem::path SideLightStore::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void SideLightStore::Reset() {
    ResetValues();
    Save();
}

SideLightStore& GetSideLightStore() {
    static SideLightStore store;
    return store;
}

}  // namespace keylume
