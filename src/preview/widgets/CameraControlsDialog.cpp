/*
 * Builds one editor per camera control and carries values both ways between the editors and the
 * device. A user's edit goes through SetControl to the device and, if taken, into
 * changedControls_; a value coming from the device goes through ShowValue, which blocks the
 * editor's signals so that it is neither written back nor remembered. The control id ties the
 * device's controls, the editors and the remembered values together. Closing the dialog passes the
 * collected changes to the filter's Remember in one call. gone_ is set once and stays set, so
 * later updates cannot enable the editors again.
 */
#include "CameraControlsDialog.h"

#include <gst/gst.h>
#include <linux/videodev2.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "CameraMemoryFailure.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstHandles.h"
#include "preview/v4l2/V4l2Controls.h"

CameraControlsDialog::CameraControlsDialog(std::shared_ptr<GstCaptureFilter> filter,
                                           QWidget* parent)
    : QDialog(parent), filter_(std::move(filter)), form_(new QFormLayout) {
    setWindowTitle(QStringLiteral("%1 - Properties").arg(filter_->Name()));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->hide();
    if (filter_->IsTestCamera()) {
        AddTestCameraControls();
    } else {
        AddDeviceControls();
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    reset_ = buttons->addButton(QStringLiteral("Reset to defaults"), QDialogButtonBox::ResetRole);
    reset_->setObjectName(QStringLiteral("resetToDefaults"));
    connect(reset_, &QPushButton::clicked, this, &CameraControlsDialog::ResetToDefaults);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    // Checked last because StopOffering acts only once: called before reset_ exists, it would
    // leave that button enabled.
    if (controls_ && controls_->Gone()) StopOffering();
}

// Defined here, where V4l2Controls is a complete type, as the unique_ptr to it needs for deletion;
// the header only declares that class.
CameraControlsDialog::~CameraControlsDialog() = default;

void CameraControlsDialog::AddTestCameraControls() {
    auto* patterns = new QComboBox(this);
    patterns_ = patterns;
    patterns->setObjectName(QStringLiteral("pattern"));
    // The element is made only to read the names of its patterns. If the plugin is not installed,
    // source is null and the list stays empty.
    GstElementPtr source = RefObject(gst_element_factory_make("videotestsrc", nullptr));
    if (source) {
        GParamSpec* spec =
            g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "pattern");
        GEnumClass* enumClass = G_PARAM_SPEC_ENUM(spec)->enum_class;
        for (guint i = 0; i < enumClass->n_values; ++i)
            patterns->addItem(QString::fromUtf8(enumClass->values[i].value_nick));
    }
    // Selected before the signal is connected, so opening the dialog does not count as choosing a
    // pattern.
    patterns->setCurrentText(filter_->Pattern());
    connect(patterns, &QComboBox::currentTextChanged, this, [this](const QString& nick) {
        filter_->SetPattern(nick);
        changedPattern_ = nick;
    });
    form_->addRow(QStringLiteral("Pattern"), patterns);
}

void CameraControlsDialog::AddDeviceControls() {
    controls_ = std::make_unique<V4l2Controls>(filter_->DevicePath());
    const auto list = controls_->List();
    if (list.empty()) {
        form_->addRow(new QLabel(QStringLiteral("This camera has no controls to set."), this));
        return;
    }
    V4l2Controls* controls = controls_.get();
    for (const V4l2Controls::Control& control : list) {
        // Starts as the default, so the editor has a defined value to show even if the read fails
        // without giving one.
        int32_t value = control.defaultValue;
        controls->Get(control.id, value);
        QWidget* editor = nullptr;
        const uint32_t id = control.id;
        // In the cases with a value, the editor gets it before its signal is connected; otherwise
        // building the dialog would write to the device and mark the controls as changed.
        switch (control.kind) {
            case V4l2Controls::Kind::Integer: {
                auto* slider = new QSlider(Qt::Horizontal, this);
                slider->setRange(control.minimum, control.maximum);
                slider->setSingleStep(control.step);
                // A tenth of the range, but at least one step: 0 to 255 with step 1 gives 25,
                // while 0 to 7 gives 7 / 10 = 0 and so falls back to 1.
                slider->setPageStep(
                    std::max(control.step, (control.maximum - control.minimum) / 10));
                slider->setValue(value);
                auto* shown = new QLabel(QString::number(value), this);
                shown->setObjectName(control.name + QStringLiteral(" value"));
                // Room for the longest number, so the slider keeps its width while the digits
                // change. For 0 to 255 the text measured is "-255", for -1000 to 10 it is "-1000".
                shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance(
                    QString::number(std::min(control.minimum, -control.maximum))));
                sliderValues_[slider] = shown;
                // Sliders track by default, so a drag writes each value it passes to the device,
                // not just the last one.
                connect(slider, &QSlider::valueChanged, this, [this, id, shown](int v) {
                    shown->setNum(v);
                    SetControl(id, v);
                });
                editor = slider;
                break;
            }
            case V4l2Controls::Kind::Boolean: {
                auto* box = new QCheckBox(this);
                box->setChecked(value != 0);
                connect(box, &QCheckBox::toggled, this,
                        [this, id](bool on) { SetControl(id, on ? 1 : 0); });
                editor = box;
                break;
            }
            case V4l2Controls::Kind::Menu: {
                auto* menu = new QComboBox(this);
                for (const auto& item : control.menu) {
                    // The device's index is kept as item data because it can differ from the row:
                    // with indexes 0, 1 and 3, row 2 stands for 3.
                    menu->addItem(item.name, item.index);
                    if (item.index == value) menu->setCurrentIndex(menu->count() - 1);
                }
                connect(menu, &QComboBox::currentIndexChanged, this, [this, id, menu](int row) {
                    // Row -1 means that nothing is selected, so there is no value to set.
                    if (row >= 0) SetControl(id, menu->itemData(row).toInt());
                });
                editor = menu;
                break;
            }
            case V4l2Controls::Kind::Button: {
                auto* button = new QPushButton(control.name, this);
                // An action, not a value: it is not remembered.
                connect(button, &QPushButton::clicked, this, [this, id] {
                    if (!controls_->Set(id, 1)) ShowRefusal(id, 1);
                    UpdateEnabledStates();
                });
                editor = button;
                break;
            }
        }
        // ShowRefusal reads this name back for its message.
        editor->setObjectName(control.name);
        editor->setEnabled(control.Changeable());
        editors_.emplace_back(id, editor);
        // sliderValues_ was filled in the Integer case above, so the lookup finds the label that
        // belongs to this slider.
        if (auto* slider = qobject_cast<QSlider*>(editor)) {
            auto* row = new QHBoxLayout;
            row->addWidget(slider, 1);
            row->addWidget(sliderValues_[slider]);
            form_->addRow(control.name, row);
        } else {
            form_->addRow(control.name, editor);
        }
        controls->Subscribe(id);
    }
    // Qt's Exception type watches for the urgent data by which the descriptor signals control
    // events. A camera with an empty list returned earlier and gets no notifier.
    auto* notifier = new QSocketNotifier(controls->Descriptor(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this,
            &CameraControlsDialog::FollowDeviceChanges);
}

// Takes all waiting changes in one go and applies them in order, so the latest value of a control
// is the one left on show. These values do not enter changedControls_: what another program sets
// is followed but not saved.
void CameraControlsDialog::FollowDeviceChanges() {
    for (const V4l2Controls::Change& change : controls_->TakeChanges()) {
        for (auto& [id, editor] : editors_) {
            if (id != change.id) continue;
            if (change.flagsChanged)
                editor->setEnabled(!gone_ && V4l2Controls::Changeable(change.flags));
            if (change.valueChanged) ShowValue(id, change.value);
        }
    }
    // Checked after the changes are taken, since that call can be the one that finds the device
    // unplugged.
    if (controls_->Gone()) StopOffering();
}

void CameraControlsDialog::StopOffering() {
    // Several paths can notice the unplugging; only the first one acts.
    if (gone_) return;
    gone_ = true;
    for (auto& [id, editor] : editors_) editor->setEnabled(false);
    if (reset_) reset_->setEnabled(false);
    ShowStatus(
        QStringLiteral("The camera is disconnected: its settings cannot be changed any more."));
}

void CameraControlsDialog::ShowStatus(const QString& text) {
    status_->setText(text);
    status_->show();
}

namespace {

// Why the device did not take a value, in plain words.
QString RefusalReason(int error, int32_t value) {
    // Only the refused-value cases use `value`; the others explain the state of the setting.
    // strerror gives its text in the locale's encoding, hence fromLocal8Bit in the default case.
    switch (error) {
        case EBUSY:
            return QStringLiteral("the camera does not allow it while the setting is in use");
        case EACCES:
        case EPERM:
            return QStringLiteral("the camera does not allow this setting to be changed");
        case EINVAL:
        case ERANGE:
            return QStringLiteral("the camera does not accept the value %1").arg(value);
        default:
            return QStringLiteral("the camera refused it (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

}  // namespace

void CameraControlsDialog::ShowRefusal(uint32_t id, int32_t value) {
    // A missing camera is not a refusal of this one value, so it gets the general message instead.
    if (controls_->Gone()) {
        StopOffering();
        return;
    }
    QString name;
    for (const auto& [editorId, editor] : editors_)
        if (editorId == id) name = editor->objectName();
    // The message is built before the Get below, because that call can replace the error
    // LastError() returns.
    ShowStatus(QStringLiteral("\"%1\" was not changed: %2.")
                   .arg(name, RefusalReason(controls_->LastError(), value)));
    int32_t current = 0;
    // If this read fails too, the editor keeps showing the value that was refused.
    if (controls_->Get(id, current)) ShowValue(id, current);
}

void CameraControlsDialog::ShowValue(uint32_t id, int32_t value) {
    for (auto& [editorId, editor] : editors_) {
        if (editorId != id) continue;
        // Without this the editor's own signal would call SetControl, which writes to the device
        // and may come back here through ShowRefusal.
        const QSignalBlocker quiet(editor);
        if (auto* slider = qobject_cast<QSlider*>(editor)) {
            slider->setValue(value);
            // The blocked signal would have updated the label, so it is set by hand. The number is
            // read back from the slider, which limits it to its range: 120 on a slider of 0 to 100
            // shows 100 in both places.
            sliderValues_[slider]->setNum(slider->value());
        } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            box->setChecked(value != 0);
        } else if (auto* menu = qobject_cast<QComboBox*>(editor)) {
            const int row = menu->findData(value);
            // A value without an entry in the menu leaves the selection as it was.
            if (row >= 0) menu->setCurrentIndex(row);
        }
    }
}

// The Close button and the Escape key both arrive here through reject(). Saving comes first, so a
// failure message appears while the dialog is still open to own it.
void CameraControlsDialog::done(int result) {
    RememberChanges();
    QDialog::done(result);
}

void CameraControlsDialog::RememberChanges() {
    if (!forgetRemembered_ && changedControls_.empty() && changedPattern_.isEmpty()) return;
    QString error;
    const bool saved = filter_->Remember(
        [this](CameraSettingsStore::Entry& entry) {
            // Forgetting comes before adding, so edits made after a reset survive it: with
            // controls 1 and 2 remembered, a reset followed by setting control 1 leaves an entry
            // with control 1 alone.
            if (forgetRemembered_) {
                entry.controls.clear();
                entry.pattern.clear();
            }
            for (const auto& [id, value] : changedControls_) entry.controls[id] = value;
            if (!changedPattern_.isEmpty()) entry.pattern = changedPattern_;
        },
        error);
    // Cleared whether or not the save worked, so a failed save is reported once and its changes
    // are not tried again.
    forgetRemembered_ = false;
    changedControls_.clear();
    changedPattern_.clear();
    if (!saved) CameraMemoryFailure::Show(this, filter_->Name(), error);
}

void CameraControlsDialog::ResetToDefaults() {
    // Changes made before the reset are dropped here. The defaults are then written with Set
    // directly rather than SetControl, so they are not remembered as the user's choices.
    forgetRemembered_ = true;
    changedControls_.clear();
    changedPattern_.clear();
    if (patterns_) {
        const QString pattern = filter_->DefaultPattern();
        // The pattern's handler would record the default in changedPattern_, so it is kept quiet
        // and SetPattern is called directly.
        const QSignalBlocker quiet(patterns_);
        patterns_->setCurrentIndex(pattern.isEmpty() ? 0 : patterns_->findText(pattern));
        filter_->SetPattern(patterns_->currentText());
        return;
    }
    if (!controls_) return;
    // In the device's order, so an automatic control comes before its manual partner.
    // A control set by its automatic partner is set too: the partner comes first and may
    // let go of it.
    for (const V4l2Controls::Control& control : controls_->List()) {
        // Inactive is left out of the mask on purpose of the order above: the list is read once
        // before the loop, so a control freed by its partner still carries its old flag.
        const bool locked = control.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
        if (locked || control.kind == V4l2Controls::Kind::Button) continue;
        if (controls_->Set(control.id, control.defaultValue)) {
            ShowValue(control.id, control.defaultValue);
        } else {
            ShowRefusal(control.id, control.defaultValue);
        }
    }
    UpdateEnabledStates();
}

void CameraControlsDialog::SetControl(uint32_t id, int32_t value) {
    // Only values the device took are remembered, one per control: dragging from 10 to 50 leaves
    // just 50 to save.
    if (controls_->Set(id, value)) {
        changedControls_[id] = value;
    } else {
        ShowRefusal(id, value);
    }
    // A change may make other controls active or inactive (automatic white balance
    // and its temperature): their editors follow at once.
    UpdateEnabledStates();
}

// Reads the flags again from the device instead of waiting for events, and matches them to the
// editors by id. Only the enabled state is touched, not the values shown.
void CameraControlsDialog::UpdateEnabledStates() {
    if (gone_) return;
    for (const V4l2Controls::Control& control : controls_->List()) {
        for (auto& [id, editor] : editors_) {
            if (id == control.id) editor->setEnabled(control.Changeable());
        }
    }
    if (controls_->Gone()) StopOffering();
}
