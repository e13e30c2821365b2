/*
 * Turns the control bar's clicks into custom events, its own signals and whiteboard launches, and
 * restyles its six icon buttons as the mouse moves over them. Meeting starts and ends arrive as
 * custom events from the event hub: a start bumps m_meetingSerial and sets which buttons show, and
 * a close drops the camera feed. The camera and picture dialogs run their own event loops, so each
 * compares the serial and m_meetingRunning after it returns and does nothing for a meeting that
 * has gone. The camera feed exists only between an accepted dialog and the button being unchecked
 * or the meeting closing.
 */
#include "ui/part/meetingmainctrlform.h"

#include "ui_meetingmainctrlform.h"

#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/eventdeliverer.h"
#include "global/filepicker.h"
#include "global/localaddress.h"
#include "global/meetingkeys.h"
#include "global/meetingprompt.h"
#include "global/processlauncher.h"
#include "global/settings.h"
#include "media/camerawrapper.h"
#include "ui/Dialog/cameraselectdialog.h"
#include "ui/part/meetingctrlbutton.h"
#include "win/qssmanager.h"

#include <bridge/bg_log.h>
#include <bridge/dataauth.h>
#include <bridge/bridge_init.h>
#include <bridge/crypt.h>
#include <bridge/interface.h>

#include <json/json.h>

#include <QDebug>
#include <QLabel>
#include <QDir>
#include <QFileInfo>

#include <iterator>

namespace {

constexpr char kStyleSheet[] = ":/qss/part/meetingmainctrlform.css";
constexpr char kWhiteBoardProgram[] = "ZovWhiteBoard";
// How long the whiteboard processes get to end before killWhiteBoard forces them.
constexpr int kWhiteBoardGraceMs = 2000;

// The hub events this bar handles in event(); the constructor registers each one and the
// destructor unregisters each one.
constexpr int kEvents[] = {
    UserEventType::CloseMeeting,
    UserEventType::V3ReadyToCreateMeeting,
    UserEventType::V3ReadyToAddMeeting,
    UserEventType::V3StreamReady,
};

const QString kCaptionStyle = QStringLiteral("font-family:\"Microsoft YaHei\"; font-size: 9pt; color: %1;");
const QString kIconStyle = QStringLiteral("border-image: url(:/image/%1.png);");
constexpr char kColorIdle[] = "#979797";
constexpr char kColorActive[] = "#3597FF";

// The looks of the six icon buttons, by checked state and mouse event: caption colour and icon suffix.
struct Look {
    bool checked;
    int eventType;
    const char* color;
    const char* iconSuffix;
};
// applyLook takes the first row that matches both the checked state and the event type. Any other
// event, such as a release, matches no row and leaves the look as it is. For example, a checked
// camera button on Enter gets caption #1577DF and the icon "ctrl_camera_hover".
constexpr Look kLooks[] = {
    { false, QEvent::Leave, "#979797", "" },
    { false, QEvent::Enter, "#A7A7A7", "_hover" },
    { false, QEvent::MouseButtonPress, "#3597FF", "_press" },
    { true, QEvent::Leave, "#3597FF", "_press" },
    { true, QEvent::Enter, "#1577DF", "_hover" },
    { true, QEvent::MouseButtonPress, "#3597FF", "" },
};

// The sound buttons' starting state per audio mode of a new meeting: true means silenced.
struct AudioPreset {
    const char* text;
    bool microphoneMuted;
    bool systemMuted;
};
// Indexed by the audio mode of V3ReadyToCreateMeetingEvent. For example, mode 1 leaves the
// microphone on and silences the system sound. setupEncoder in the meeting form switches the
// studio by the same four modes.
constexpr AudioPreset kAudioPresets[] = {
    { "[仅系统声音]", true, false },
    { "[仅麦克风声音]", false, true },
    { "[系统声音和麦克风声音]", false, false },
    { "[不启动声音]", true, true },
};

// The camera dialog runs modally; where the meeting's prompts are answered by a hook (tests), the hook
// answers it too: 1 accepts the dialog's current choice.
int runCameraDialog(CameraSelectDialog& dialog)
{
    // Without a hook the dialog runs modally, and its result is returned as it is.
    if (!hasMeetingPromptHook())
        return dialog.exec();
    MeetingPrompt prompt;
    prompt.title = dialog.windowTitle();
    prompt.text = QStringLiteral("camera");
    prompt.buttons = 3;
    return runMeetingPrompt(prompt, &dialog) == 1 ? QDialog::Accepted : QDialog::Rejected;
}

bg::Value dataValue(const char* key, const bg::Value& fallback)
{
    // Gives the fallback when the shared data object or its store is absent, so callers never test
    // for it.
    return CD && CD->data ? CD->data->get_data(key, fallback) : fallback;
}

QString& lastImageDir()
{
    // One folder shared by every instance for the whole run. It starts at the home folder and
    // follows the last picture that was added.
    static QString dir = QDir::homePath();
    return dir;
}

// The icon edge in pixels, scaled by DPI: a scale of 1.5 gives 54.
int iconSize() { return static_cast<int>(QssManager::dpiScale() * 36); }

} // namespace

MeetingMainCtrlForm::MeetingMainCtrlForm(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MeetingMainCtrlForm>())
{
    ui->setupUi(this);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    // The buttons are styled before any hub event can reach this form.
    initButtons();
    for (int type : kEvents)
        EventDeliverer::instance()->registerReceiver(type, this);
}

MeetingMainCtrlForm::~MeetingMainCtrlForm()
{
    for (int type : kEvents)
        EventDeliverer::instance()->unregisterReceiver(type, this);
    // The feed goes without a CameraStop signal; deleting a null QPointer's data does nothing.
    delete m_camera.data();
}

void MeetingMainCtrlForm::initButtons()
{
    const int n = iconSize();
    ui->pushButton_stop->topLabel()->setText(QStringLiteral("结束"));
    ui->pushButton_stop->topLabel()->setStyleSheet(QStringLiteral(
        "QLabel{color: #D7D7D7;font-family:\"Microsoft YaHei\";font-size:13pt;font-weight: bold;}"));
    ui->pushButton_stop->bottomLabel()->setText(QStringLiteral("00:00:00"));
    ui->pushButton_stop->bottomLabel()->setStyleSheet(
        QStringLiteral("QLabel{color: #D7D7D7;font-family:\"Microsoft YaHei\";font-size:9pt;}"));

    // Only these six buttons get the "iconName" property, which is how eventFilter picks the
    // buttons it restyles; the stop, rotate and maximum buttons keep their looks.
    const struct {
        MeetingCtrlButton* button;
        const char* caption;
        const char* icon;
    } buttons[] = {
        { ui->pushButton_board, "画板", "ctrl_board" },
        { ui->pushButton_open_or_close_camera, "摄像头关", "ctrl_camera" },
        { ui->pushButton_call, "麦克风开", "ctrl_membercall" },
        { ui->pushButton_sys_voice, "系统声开", "ctrl_sysvoice" },
        { ui->pushButton_locked, "锁定", "ctrl_locked" },
        { ui->pushButton_add_image, "添加图片", "ctrl_add_image" },
    };
    for (const auto& entry : buttons) {
        entry.button->setProperty("iconName", QString::fromLatin1(entry.icon));
        entry.button->bottomLabel()->setText(tr(entry.caption));
        entry.button->bottomLabel()->setStyleSheet(kCaptionStyle.arg(QLatin1String(kColorIdle)));
        entry.button->topLabel()->setStyleSheet(kIconStyle.arg(QLatin1String(entry.icon)));
        entry.button->topLabel()->setFixedSize(n, n);
        entry.button->installEventFilter(this);
    }
    // Only these four hold an on/off state, and for the two sound buttons checked means silenced.
    for (MeetingCtrlButton* button : { ui->pushButton_open_or_close_camera, ui->pushButton_call,
             ui->pushButton_sys_voice, ui->pushButton_locked })
        button->setCheckable(true);
    // The lock button stays hidden here and again on every meeting start.
    ui->pushButton_locked->hide();
    ui->label_mmc_showip->hide();
}

void MeetingMainCtrlForm::setLiveTime(const QString& text) { ui->pushButton_stop->setBottomText(text); }

QString MeetingMainCtrlForm::liveTime() const { return ui->pushButton_stop->bottomLabel()->text(); }

bool MeetingMainCtrlForm::event(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case UserEventType::CloseMeeting:
        // The feed goes, the button stays checked until the next meeting starts.
        m_meetingRunning = false;
        switchCameraOff();
        ui->pushButton_open_or_close_camera->setBottomText(tr("摄像头关"));
        return true;
    case UserEventType::V3ReadyToCreateMeeting:
    case UserEventType::V3ReadyToAddMeeting:
        onReadyToCreateMeeting(event);
        return true;
    case UserEventType::V3StreamReady:
        ui->pushButton_stop->setEnabled(true);
        return true;
    default:
        return QWidget::event(event);
    }
}

// The look changes, but the event still goes on to the button: the filter never consumes it.
bool MeetingMainCtrlForm::eventFilter(QObject* watched, QEvent* event)
{
    const QString iconName = watched->property("iconName").toString();
    if (!iconName.isEmpty())
        setStateStyle(watched, event->type(), iconName);
    return QWidget::eventFilter(watched, event);
}

void MeetingMainCtrlForm::setStateStyle(QObject* watched, int eventType, const QString& iconName)
{
    // A watched object that is not a MeetingCtrlButton keeps its look.
    auto* button = qobject_cast<MeetingCtrlButton*>(watched);
    if (button)
        applyLook(button, button->isChecked(), eventType, iconName);
}

void MeetingMainCtrlForm::applyLook(
    MeetingCtrlButton* button, bool checked, int eventType, const QString& iconName)
{
    for (const Look& look : kLooks) {
        if (look.checked != checked || look.eventType != eventType)
            continue;
        button->bottomLabel()->setStyleSheet(kCaptionStyle.arg(QLatin1String(look.color)));
        button->topLabel()->setStyleSheet(kIconStyle.arg(iconName + QLatin1String(look.iconSuffix)));
        // The fixed size is set again because the new style sheet could otherwise let the icon
        // label resize.
        button->topLabel()->setFixedSize(iconSize(), iconSize());
        return;
    }
}

// Runs for both the host's and the viewer's start. Bumping the serial makes any camera or file
// dialog still open from the previous meeting come back to a stale serial.
void MeetingMainCtrlForm::onReadyToCreateMeeting(QEvent* event)
{
    m_meetingRunning = true;
    ++m_meetingSerial;
    // The host flag defaults to true when no data store is present.
    const bool host = dataValue(kDataMeetingIsHost, bg::Value(true)).toBool();
    // Stop leaves the meeting whatever its connection does: one that never comes up must not keep it open.
    ui->pushButton_stop->setEnabled(true);
    // A viewer gets rotate and maximize; the host gets the five source buttons instead.
    ui->pushButton_rotate->setVisible(!host);
    ui->pushButton_maximum->setVisible(!host);
    for (QWidget* button : std::initializer_list<QWidget*> { ui->pushButton_sys_voice, ui->pushButton_call,
             ui->pushButton_open_or_close_camera, ui->pushButton_add_image, ui->pushButton_board })
        button->setVisible(host);
    ui->pushButton_locked->hide();

    // Each meeting starts with the camera button off; unchecking an already unchecked button emits
    // nothing.
    uncheckCamera();
    if (host) {
        ui->label_mmc_showip->setText(QStringLiteral("本机IP：%1").arg(localIpAddress()));
        // Only the create event carries an audio mode; a host joining through V3ReadyToAddMeeting
        // keeps the sound buttons as they were.
        if (event->type() == static_cast<QEvent::Type>(UserEventType::V3ReadyToCreateMeeting)) {
            applyAudioMode(static_cast<V3ReadyToCreateMeetingEvent*>(event)->audioMode);
            update();
        }
    }
    ui->label_mmc_showip->hide();
}

void MeetingMainCtrlForm::applyAudioMode(int audioMode)
{
    // A mode outside 0..3 leaves both sound buttons as they are.
    if (audioMode < 0 || audioMode >= static_cast<int>(std::size(kAudioPresets)))
        return;
    const AudioPreset& preset = kAudioPresets[audioMode];
    qDebug() << preset.text;
    showMicrophone(preset.microphoneMuted);
    showSystemSound(preset.systemMuted);
}

// setChecked emits toggled only; the sound events go out on clicks.
void MeetingMainCtrlForm::showMicrophone(bool muted)
{
    ui->pushButton_call->setChecked(muted);
    ui->pushButton_call->setBottomText(tr(muted ? "麦克风关" : "麦克风开"));
    // The idle (Leave) look of the new state is used so the icon matches the button's check state
    // even while the mouse is not over it.
    applyLook(ui->pushButton_call, muted, QEvent::Leave, QStringLiteral("ctrl_membercall"));
}

void MeetingMainCtrlForm::showSystemSound(bool muted)
{
    ui->pushButton_sys_voice->setChecked(muted);
    ui->pushButton_sys_voice->setBottomText(tr(muted ? "系统声关" : "系统声开"));
    applyLook(ui->pushButton_sys_voice, muted, QEvent::Leave, QStringLiteral("ctrl_sysvoice"));
}

void MeetingMainCtrlForm::showMicrophoneOff() { showMicrophone(true); }

void MeetingMainCtrlForm::showSystemSoundOff() { showSystemSound(true); }

void MeetingMainCtrlForm::uncheckCamera()
{
    // If the button was checked, this emits toggled(false), which runs switchCameraOff and so
    // emits CameraStop and deletes any feed.
    ui->pushButton_open_or_close_camera->setChecked(false);
    applyLook(ui->pushButton_open_or_close_camera, false, QEvent::Leave, QStringLiteral("ctrl_camera"));
    ui->pushButton_open_or_close_camera->setBottomText(tr("摄像头关"));
}

void MeetingMainCtrlForm::on_pushButton_open_or_close_camera_toggled(bool checked)
{
    if (checked)
        switchCameraOn();
    else {
        switchCameraOff();
        ui->pushButton_open_or_close_camera->setBottomText(tr("摄像头关"));
    }
}

void MeetingMainCtrlForm::switchCameraOff()
{
    if (!m_camera)
        return;
    emit CameraStop();
    delete m_camera.data();
    m_camera.clear();
}

void MeetingMainCtrlForm::switchCameraOn()
{
    // The serial is taken before the dialog so that a meeting which ended and restarted while the
    // dialog was open can be seen afterwards.
    const quint64 serial = m_meetingSerial;
    QString deviceId;
    QString cameraText;
    int width = 0;
    int height = 0;
    int fps = 0;
    bool chosen = false;
    {
        CameraSelectDialog dialog(window());
        // The QPointer clears itself when the dialog leaves this scope, which is how toggleCamera
        // knows whether a dialog is open.
        m_cameraDialog = &dialog;
        // chosen holds only if the dialog was accepted and it reports a camera; the resolution
        // text is read only then.
        chosen = runCameraDialog(dialog) == QDialog::Accepted && dialog.currentCamera(deviceId, width, height, fps);
        if (chosen)
            dialog.currentResolution(cameraText);
    }
    // The dialog runs its own event loop: the meeting may have closed, or the button been switched off,
    // while it was open. Nothing starts then.
    if (!m_meetingRunning || serial != m_meetingSerial || !ui->pushButton_open_or_close_camera->isChecked()) {
        // If the button is still checked with no feed behind it, it is unchecked so it does not
        // show a camera that is not running.
        if (ui->pushButton_open_or_close_camera->isChecked() && !m_camera)
            uncheckCamera();
        return;
    }
    // A feed that already exists, started through another path while the dialog ran, is kept, and
    // no second feed is made.
    if (!chosen || m_camera) {
        if (!m_camera)
            uncheckCamera();
        return;
    }

    auto* camera = new CameraWrapper();
    m_camera = camera;
    connect(camera, &CameraWrapper::SignalStreamReady, this,
        [this, width, height](QString sourceId) { emit CameraReady(sourceId, width, height); });
    qDebug() << "[camera_id]:" << cameraText;
    if (camera->start(cameraText, width, height, fps)) {
        qDebug() << "open" << cameraText << "success";
        ui->pushButton_open_or_close_camera->setBottomText(tr("摄像头开"));
        return;
    }
    // On a failed start the feed stays in m_camera until the uncheck's toggled(false) runs
    // switchCameraOff, which deletes it and emits CameraStop.
    uncheckCamera();
}

void MeetingMainCtrlForm::toggleCamera()
{
    // The request comes from another program, as often as it likes, and the dialog's loop takes the next
    // one: flipping the button there would open a dialog inside the dialog, without end.
    if (m_cameraDialog) {
        m_cameraDialog->raise();
        m_cameraDialog->activateWindow();
        return;
    }
    MeetingCtrlButton* button = ui->pushButton_open_or_close_camera;
    // setChecked emits toggled, so turning the camera on runs the whole modal dialog inside this
    // call.
    button->setChecked(!button->isChecked());
    // The state is read again after the dialog, because a refused or failed start has unchecked
    // the button meanwhile.
    const bool checked = button->isChecked();
    // A button left checked gets the hover look and an unchecked one the idle look, as if the
    // mouse had just clicked it.
    applyLook(button, checked, checked ? QEvent::Enter : QEvent::Leave, QStringLiteral("ctrl_camera"));
}

void MeetingMainCtrlForm::on_pushButton_call_clicked(bool checked)
{
    qDebug() << "主持端打开关闭麦克风声音";
    // The event carries the new check state: true asks for the microphone to be silenced.
    EventDeliverer::instance()->deliver(new V3ControlMicroAudioEvent(checked));
    ui->pushButton_call->setBottomText(tr(checked ? "麦克风关" : "麦克风开"));
}

void MeetingMainCtrlForm::on_pushButton_sys_voice_clicked(bool checked)
{
    qDebug() << "主持端打开关闭系统声音";
    EventDeliverer::instance()->deliver(new V3ControlSystemAudioEvent(checked));
    ui->pushButton_sys_voice->setBottomText(tr(checked ? "系统声关" : "系统声开"));
}

void MeetingMainCtrlForm::on_pushButton_locked_clicked(bool checked)
{
    qDebug() << "主持端直播房间上锁解锁";
    // Locking only changes the caption; no event or signal goes out.
    ui->pushButton_locked->setBottomText(tr(checked ? "已锁定" : "锁定"));
}

void MeetingMainCtrlForm::on_pushButton_board_clicked()
{
    // A user id of 0 is taken as not logged in, and the login flow is requested instead of the
    // whiteboard.
    if (dataInteger(dataValue(kDataUserId, bg::Value(0LL))) == 0) {
        EventDeliverer::instance()->deliver(new LoginEvent());
        return;
    }
    // Levels 0 and 1 are sent to the pay flow; the whiteboard starts from level 2.
    if (dataInteger(dataValue(kDataUserLevel, bg::Value(0LL))) < 2) {
        EventDeliverer::instance()->deliver(new PayEvent());
        return;
    }
    Json::Value command(Json::objectValue);
    command["cmd"] = "show_hide";
    // The command travels as base64 of the styled JSON {"cmd":"show_hide"}, passed as one
    // argument.
    const QString argument = QString::fromStdString(bg::Crypt().base64_encode(command.toStyledString()));
    const QString program = QString::fromLatin1(kWhiteBoardProgram);
    qDebug() << "command:" << findHelperProgram(program) << argument;
    // The flag is set before the launch, so a later kill still runs (and clears it) even if this
    // launch fails.
    m_whiteBoardStarted = true;
    qint64 pid = 0;
    if (!launchHelperProgram(program, { argument }, &pid)) {
        qWarning() << "could not start the whiteboard program" << program << "(beside this program or on PATH)";
        return;
    }
    // A replaced launcher (tests) may answer an id of its own making: only a real start is held, so the
    // kill can never reach a process that happens to carry such an id.
    if (hasProcessLauncher())
        return;
    OwnedProcess process(pid);
    if (process.isValid())
        m_whiteBoards.push_back(std::move(process));
}

void MeetingMainCtrlForm::killWhiteBoard()
{
    if (!m_whiteBoardStarted)
        return;
    qDebug() << "command: ending" << m_whiteBoards.size() << "whiteboard process(es)";
    // Each held process is ended through its own handle within the grace time; the vector is moved
    // out and then cleared, so it is empty for the next meeting.
    OwnedProcess::terminate(std::move(m_whiteBoards), kWhiteBoardGraceMs);
    m_whiteBoards.clear();
    m_whiteBoardStarted = false;
}

void MeetingMainCtrlForm::on_pushButton_add_image_clicked(bool)
{
    const quint64 serial = m_meetingSerial;
    // The file dialog's loop may delete this form; alive is checked before any member is touched.
    const QPointer<MeetingMainCtrlForm> alive(this);
    const QString path = pickOpenFile(
        window(), tr("添加图片"), lastImageDir(), QStringLiteral("files (*.bmp *.png *.jpeg *.jpg)"));
    if (!alive || path.isEmpty())
        return;
    // The dialog runs its own event loop: a picture chosen for a meeting that closed meanwhile (or was
    // followed by another) is dropped.
    if (!m_meetingRunning || serial != m_meetingSerial) {
        qDebug() << "[添加图片] the meeting ended while the file was chosen; not added:" << path;
        return;
    }
    // The folder is remembered only for a picture that was actually added.
    lastImageDir() = QFileInfo(path).absolutePath();
    emit sig_tmpAddImageSource(path);
}

void MeetingMainCtrlForm::on_pushButton_stop_clicked()
{
    // Marks the end as asked for before the close event goes out, so the stream's stop is not
    // reported as a failure.
    setNormalCancel(true);
    BG_LOGE("[CloseMeeting]:主持端点击停止按钮停止直播");
    EventDeliverer::instance()->deliver(new CloseMeetingEvent());
}

void MeetingMainCtrlForm::on_pushButton_rotate_clicked() { emit FrameRotate(); }

void MeetingMainCtrlForm::on_pushButton_maximum_clicked()
{
    qDebug() << "观看端界面最大化";
    EventDeliverer::instance()->deliver(new V3ShowFullScreenEvent());
}
