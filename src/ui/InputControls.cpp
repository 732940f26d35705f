/*
 * Wraps three Qt input widgets as layout controls: each control fills itself with its widget and
 * turns the widget's signals into control events. The combo box keeps its items and selection in
 * its own list and rebuilds the QComboBox from them, with syncing_ and a signal blocker keeping
 * those rebuilds silent. The slider leaves range and value to the QSlider, and programmatic_ keeps
 * the program's own changes from raising events.
 */
#include "ui/InputControls.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "ui/SApplication.h"
#include "ui/XmlNode.h"

namespace keylume::ui {

namespace {
// A zero-margin layout makes the inner widget cover the host and follow its size.
void FillParent(QWidget* host, QWidget* inner) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner);
}
}  // namespace

SComboBox::SComboBox(QWidget* parent) : SWindow(parent), combo_(new QComboBox(this)) {
    FillParent(this, combo_);
    combo_->setCursor(Qt::PointingHandCursor);
    QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_,
                     [this](int index) { OnWidgetIndex(index); });
}

bool SComboBox::SetAttribute(const QString& name, const QString& value) {
    if (name == "cursel") {
        int index = ParseInt(value);
        // Out of range, the index is only stored, as the items may not be read yet; CreateChildren
        // turns a still too large index into -1.
        if (index < -1 || index >= GetCount()) {
            curSel_ = index;  // items come later; applied once they exist
            return true;
        }
        curSel_ = index;
        Rebuild();
        return true;
    }
    return SWindow::SetAttribute(name, value);
}

// Only <item> children count; the text attribute wins over the element's text, and data defaults
// to 0.
void SComboBox::CreateChildren(const XmlNode& node, int) {
    for (const auto& child : node.children) {
        if (child->tag.compare("item", Qt::CaseInsensitive) != 0)
            continue;
        items_.push_back({child->Attribute("text", child->text), child->IntAttribute("data", 0)});
    }
    if (curSel_ >= GetCount())
        curSel_ = -1;
    Rebuild();
}

void SComboBox::Rebuild() {
    // Texts pass through ShownText on each rebuild, which is why Retranslate rebuilds.
    syncing_ = true;
    {
        QSignalBlocker block(combo_);
        combo_->clear();
        for (const auto& item : items_)
            combo_->addItem(ShownText(item.text));
        combo_->setCurrentIndex(curSel_);
    }
    syncing_ = false;
}

void SComboBox::Retranslate() {
    Rebuild();
    SWindow::Retranslate();
}

bool SComboBox::SetCurSel(int index) {
    // For example, with three items, 3 and -2 are refused.
    if (index < -1 || index >= GetCount() || index == curSel_)
        return false;
    int old = curSel_;
    curSel_ = index;
    syncing_ = true;
    {
        QSignalBlocker block(combo_);
        combo_->setCurrentIndex(index);
    }
    syncing_ = false;
    FireSimple(EventType::SelChanged, index, old);
    return true;
}

// Only user changes arrive here; program changes are blocked or flagged before they can.
void SComboBox::OnWidgetIndex(int index) {
    if (syncing_ || index == curSel_)
        return;
    int old = curSel_;
    curSel_ = index;
    FireSimple(EventType::SelChanged, index, old);
}

int SComboBox::InsertItem(int index, const QString& text, std::intptr_t itemData) {
    // With three items, -1 or 7 appends at 3.
    int at = (index < 0 || index > GetCount()) ? GetCount() : index;
    items_.insert(items_.begin() + at, Item{text, itemData});
    // With the selection at 2, inserting at 1 moves it to 3, so the same item stays selected and
    // no event is raised.
    if (curSel_ >= at)
        ++curSel_;
    Rebuild();
    return at;
}

void SComboBox::ResetContent() {
    items_.clear();
    // Cleared without a SelChanged event.
    curSel_ = -1;
    Rebuild();
}

QString SComboBox::GetLBText(int index) const {
    if (index < 0 || index >= GetCount())
        return {};
    return items_[static_cast<size_t>(index)].text;
}

std::intptr_t SComboBox::GetItemData(int index) const {
    if (index < 0 || index >= GetCount())
        return 0;
    return items_[static_cast<size_t>(index)].data;
}

SSliderBar::SSliderBar(QWidget* parent)
    : SWindow(parent), slider_(new QSlider(Qt::Horizontal, this)) {
    FillParent(this, slider_);
    slider_->setRange(0, 100);
    slider_->setPageStep(1);
    slider_->setCursor(Qt::PointingHandCursor);
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int v) {
        if (!programmatic_)
            FireSimple(EventType::SliderPos, v);
    });
}

bool SSliderBar::SetAttribute(const QString& name, const QString& value) {
    if (name == "min") {
        // Raising min above max raises max with it: min 10 with max 5 gives 10..10; max works the
        // same way downward.
        SetRange(ParseInt(value), std::max(ParseInt(value), GetMax()));
    } else if (name == "max") {
        SetRange(std::min(GetMin(), ParseInt(value)), ParseInt(value));
    } else if (name == "value") {
        SetValue(ParseInt(value));
    } else if (name == "vertical") {
        slider_->setOrientation(value != "0" ? Qt::Vertical : Qt::Horizontal);
    } else {
        return SWindow::SetAttribute(name, value);
    }
    return true;
}

void SSliderBar::SetRange(int minimum, int maximum) {
    programmatic_ = true;
    // setRange may move the value into the range and emit valueChanged; the flag keeps that
    // silent.
    slider_->setRange(minimum, std::max(minimum, maximum));
    programmatic_ = false;
}

int SSliderBar::GetMin() const {
    return slider_->minimum();
}
int SSliderBar::GetMax() const {
    return slider_->maximum();
}
int SSliderBar::GetValue() const {
    return slider_->value();
}

void SSliderBar::SetValue(int value) {
    programmatic_ = true;
    slider_->setValue(std::clamp(value, GetMin(), GetMax()));
    programmatic_ = false;
}

void SSliderBar::MoveByUser(int value) {
    // No flag here, so a change raises SliderPos as a drag would; QSlider emits nothing when the
    // value stays the same.
    slider_->setValue(std::clamp(value, GetMin(), GetMax()));
}

SEdit::SEdit(QWidget* parent) : SWindow(parent), edit_(new QLineEdit(this)) {
    FillParent(this, edit_);
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString&) {
        // setText from SetWindowText triggers this too, whenever the text changes.
        FireSimple(EventType::TextNotify, 0, 0, kEnChange);
    });
}

bool SEdit::SetAttribute(const QString& name, const QString& value) {
    if (name == "maxlength") {
        // A value of 0 gives 1; anything above 32767 gives 32767.
        edit_->setMaxLength(std::clamp(ParseInt(value), 1, 32767));
        return true;
    }
    if (name == "readonly") {
        edit_->setReadOnly(value != "0");
        return true;
    }
    if (name == "align") {
        // Any other value aligns left.
        edit_->setAlignment(value == "center"  ? Qt::AlignCenter
                            : value == "right" ? (Qt::AlignRight | Qt::AlignVCenter)
                                               : (Qt::AlignLeft | Qt::AlignVCenter));
        return true;
    }
    return SWindow::SetAttribute(name, value);
}

void SEdit::SetWindowText(const QString& text) {
    SWindow::SetWindowText(text);
    edit_->setText(text);
}

QString SEdit::GetEditText() const {
    return edit_->text();
}

// Read from the widget, so it includes what the user typed.
QString SEdit::GetWindowText() const {
    return edit_->text();
}

void SEdit::changeEvent(QEvent* event) {
    // Passes the host's enabled state on to the line edit.
    if (event->type() == QEvent::EnabledChange)
        edit_->setEnabled(isEnabled());
    SWindow::changeEvent(event);
}

}  // namespace keylume::ui
