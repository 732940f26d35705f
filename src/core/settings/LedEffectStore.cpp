/*
 * Holds each lighting effect's stored settings and the selected effect, read from and written to
 * an XML file. Every field is guarded by mutex_. Values are copied out under the lock, while
 * parsing and writing happen outside it. Load records the path and whether the file must be left
 * alone, then hands the parsed document to Finish. Save writes every item back through ToXml.
 */
#include "core/settings/LedEffectStore.h"

#include "core/settings/SettingsFile.h"
#include "core/settings/XmlOut.h"

namespace keylume {

namespace {

std::uint8_t LowByte(unsigned value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

LedEffectStore::LedEffectStore() = default;

bool LedEffectStore::Load(const std::filesystem::path& path) {
    {
        std::lock_guard lock(mutex_);
        path_ = path;
        leaveFile_ = false;
    }
    pugi::xml_document doc;
    settings_file::LoadResult result = settings_file::LoadFile(doc, path, pugi::encoding_utf8);
    {
        std::lock_guard lock(mutex_);
        // This must be set before Finish, because a failed parse resets the values and saves them
        // using this flag.
        leaveFile_ = result.leaveFile;
    }
    return Finish(result.parsed, doc);
}

bool LedEffectStore::LoadFromText(std::string_view xml) {
    pugi::xml_document doc;
    bool parsed = settings_file::LoadBuffer(doc, xml.data(), xml.size(), pugi::encoding_utf8);
    return Finish(parsed, doc);
}

bool LedEffectStore::Finish(bool parsed, const pugi::xml_document& doc) {
    if (!parsed) {
        // An unparsed document resets every item and the selection, and saves at once to the
        // current path.
        Reset();
        return false;
    }
    pugi::xml_node effect = doc.child("effect");
    int sel = effect.attribute("sel").as_int(0);
    // A sel outside 0 to kItemCount - 1 becomes 0.
    if (sel < 0 || sel >= kItemCount)
        sel = 0;

    std::array<LedEffectItem, kItemCount> items;
    {
        std::lock_guard lock(mutex_);
        items = items_;
    }
    // Items the file does not cover keep what they hold.
    int n = 0;
    // The file's elements fill the items in order. The callback returns false once kItemCount
    // items are filled.
    settings_file::ForEachElement(effect, [&](const pugi::xml_node& child) {
        LedEffectItem& item = items[static_cast<std::size_t>(n)];
        // LowByte keeps the low eight bits, so a speed of 300 becomes 44 before the range checks
        // below.
        item.speed = LowByte(child.attribute("speed").as_uint(0));
        item.brightness = LowByte(child.attribute("brightness").as_uint(0));
        item.deriction = LowByte(child.attribute("deriction").as_uint(0));
        item.selection = LowByte(child.attribute("selection").as_uint(1));
        // Out-of-range values are replaced rather than clamped: speed 5 becomes 1, brightness 20
        // becomes 13, and direction 3 becomes 0. Selection is not checked, and a missing selection
        // reads as 1.
        if (item.speed > 2)
            item.speed = 1;
        if (item.brightness > 13)
            item.brightness = 13;
        if (item.deriction > 1)
            item.deriction = 0;
        return ++n < kItemCount;
    });

    std::lock_guard lock(mutex_);
    items_ = items;
    sel_ = sel;
    return true;
}

std::string LedEffectStore::ToXml() const {
    std::array<LedEffectItem, kItemCount> items;
    int sel;
    {
        std::lock_guard lock(mutex_);
        items = items_;
        sel = sel_;
    }
    XmlOut out;
    out.Open("effect");
    out.Attribute("sel", sel);
    for (const LedEffectItem& item : items) {
        out.Open("item");
        out.Attribute("speed", item.speed);
        out.Attribute("brightness", item.brightness);
        out.Attribute("deriction", item.deriction);
        out.Attribute("selection", item.selection);
        out.Close();
    }
    return out.Take();
}

bool LedEffectStore::Save(platform::WriteError* error) const {
    std::filesystem::path path;
    bool leaveFile;
    {
        std::lock_guard lock(mutex_);
        path = path_;
        leaveFile = leaveFile_;
    }
    return settings_file::Write(path, ToXml(), leaveFile, error);
}

int LedEffectStore::IndexOf(int index) const {
    // An index of -1 means the selected effect. The result is -1 when that index is out of range.
    // Callers hold mutex_.
    if (index == -1)
        index = sel_;
    return index >= 0 && index < kItemCount ? index : -1;
}

std::optional<LedEffectItem> LedEffectStore::Item(int index) const {
    std::lock_guard lock(mutex_);
    int i = IndexOf(index);
    if (i < 0)
        return std::nullopt;
    return items_[static_cast<std::size_t>(i)];
}

bool LedEffectStore::SetItem(int index, const LedEffectItem& item) {
    std::lock_guard lock(mutex_);
    int i = IndexOf(index);
    if (i < 0)
        return false;
    items_[static_cast<std::size_t>(i)] = item;
    return true;
}

int LedEffectStore::Sel() const {
    std::lock_guard lock(mutex_);
    return sel_;
}

// SetSel saves at once, while Select only changes memory and does not check the index.
void LedEffectStore::SetSel(int index) {
    Select(index);
    Save();
}

void LedEffectStore::Select(int index) {
    std::lock_guard lock(mutex_);
    sel_ = index;
}

// Reset saves the defaults, while ResetValues only changes memory.
void LedEffectStore::Reset() {
    ResetValues();
    Save();
}

void LedEffectStore::ResetValues() {
    std::lock_guard lock(mutex_);
    items_.fill(LedEffectItem{});
    sel_ = kResetSel;
}

std::filesystem::path LedEffectStore::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

LedEffectStore& GetLedEffectStore() {
    // The store is created on the first call and shared by all later callers.
    static LedEffectStore store;
    return store;
}

}  // namespace keylume
