/*
 * Implements the frameless main window. The constructor builds the UI, collects the title-bar
 * controls that isCaption skips, registers for the custom events in kReceivedEvents, stores the
 * command-API host and starts on the ready page. event() turns those custom events into page
 * changes, power holds and dialogs. Shutdown runs in a fixed order: closeAndQuit sets closing and
 * delivers the meeting-close event. After kQuitDelayMs it sets quitting, closes the window and
 * exits the loop. closeEvent and closeDown route other ways of ending through the same path. The
 * maximised state lifts the style sheet's fixed size, and the normal state restores it.
 */
#include "ui/mainwindow.h"

#include "ui_mainwindow.h"

#include "app/zovmeetingapplication.h"
#include "global/appkeys.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/servicehosts.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "net/servicepaths.h"
#include "ui/Dialog/firsttooltipsform.h"
#include "ui/Dialog/helphowtousedialog.h"
#include "ui/Dialog/logindialog.h"
#include "ui/Dialog/settingdialog.h"
#include "ui/messageboxdialog.h"
#include "ui/part/meetingmainform.h"
#include "win/framelesshelper.h"
#include "win/powerinhibitor.h"
#include "win/qssmanager.h"

#include <bridge/bg_log.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

namespace {

constexpr char kStyleSheet[] = ":/qss/mainwindow.css";
constexpr char kWindowIcon[] = ":/image/ZovMeeting.png";
constexpr int kTipsDelayMs = 1000;
constexpr int kQuitDelayMs = 10;

// Each of these types is registered with EventDeliverer in the constructor, and event() handles
// every one and returns true for it.
const int kReceivedEvents[] = {
    UserEventType::CloseMeeting,
    UserEventType::Login,
    UserEventType::Pay,
    UserEventType::Unused1004,
    UserEventType::V3ReadyToCreateMeeting,
    UserEventType::V3ReadyToAddMeeting,
};

// The title-bar controls that never count as caption, in the order the caption test walks them.
const char* const kTitleControlNames[] = {
    "pushButton_main_close",
    "pushButton_main_max",
    "pushButton_main_min",
    "pushButton_title_pic",
    "pushButton_login",
    "label_title_pic",
    "pushButton_title_setting",
    "pushButton_title_help",
    "pushButton_copy_share",
    "pushButton_pay",
};

// showPage sets one of these: the dark border around the meeting page, the light border around the
// ready page.
const char kMeetingShowStyle[] = "QWidget#widget_main_show{border-left: 1px solid #202020;"
                                 "border-right: 1px solid #202020;border-bottom: 1px solid #202020;}";
const char kReadyShowStyle[] = "QWidget#widget_main_show{border-left: 1px solid #E5E5E5;"
                               "border-right: 1px solid #E5E5E5;border-bottom: 1px solid #E5E5E5;}";

// The write is skipped when CD or its data member is null.
void setData(const char* key, const bg::Value& value)
{
    if (CD && CD->data)
        CD->data->set_data(key, value);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(tr("Tavicast"));
    setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));

    (new QssManager(this, true))->loadStyleSheet(QString::fromLatin1(kStyleSheet));

    // A name with no matching child appends null; isOnCaption skips null entries.
    for (const char* name : kTitleControlNames)
        titleControls.append(findChild<QWidget*>(QString::fromLatin1(name)));

    new FramelessHelper(this, this);

    for (int type : kReceivedEvents)
        EventDeliverer::instance()->registerReceiver(type, this);

    storeCommandApiHost();
    initUi();
    // Installed after initUi; eventFilter turns a press on this label into the avatar button's
    // click.
    ui->label_title_pic->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // Closes the first-use bubble if it is still open, which also records that the first run is
    // over.
    slot_closeHelpFresh();
    delete ui;
}

// The command-API host: the built-in one, unless "hostConfig.conf" in the working folder names another.
void MainWindow::storeCommandApiHost()
{
    QString host = QString::fromStdString(servicehosts::deploymentUrl(servicehosts::kCommandApiBase));
    QFile file(QDir::currentPath() + QLatin1Char('/') + QLatin1String(kHostConfigFile));
    // A missing or unreadable file, or one that is empty after trimming whitespace, keeps the
    // built-in host.
    if (file.open(QIODevice::ReadOnly)) {
        const QString configured = QString::fromUtf8(file.readAll().trimmed());
        if (!configured.isEmpty()) {
            host = configured;
            BG_LOGI("pre_host_set:%s", host.toUtf8().constData());
        }
    }
    BG_LOGD("[pre_host]:%s", host.toUtf8().constData());
    setData(netkeys::kPreConfigHost, bg::ValueQt(host));
}

void MainWindow::initUi()
{
    ui->pushButton_title_pic->hide();
    ui->pushButton_main_max->setCheckable(true);
    ui->pushButton_title_help->setToolTip(QString::fromUtf8("使用帮助"));
    ui->pushButton_title_setting->setToolTip(QString::fromUtf8("设置"));
    ui->pushButton_pay->setText(QString::fromUtf8("开通会员"));
    showPage(ReadyPage);
    scheduleAutoLogin();

    // update() asks for a paint before the bubble appears one second later, placed under the help
    // button.
    if (isAppFirstOpen()) {
        update();
        QTimer::singleShot(kTipsDelayMs, this, &MainWindow::showTipsForm);
    }
    // An empty key hides the room-number label and the copy button.
    slot_ShowMeetingKey(QString());
}

MeetingMainForm* MainWindow::meetingForm() const { return meetingPage.data(); }

LoginDialog* MainWindow::loginDialogIfBuilt() const { return loginDialog.data(); }

// The meeting page takes the place of the empty page the window starts with, under the same name.
MeetingMainForm* MainWindow::ensureMeetingForm()
{
    if (meetingPage)
        return meetingPage;
    QStackedWidget* stack = ui->stackedWidget_main;
    QWidget* placeholder = ui->page_main;
    meetingPage = new MeetingMainForm;
    meetingPage->setObjectName(placeholder->objectName());
    // Inserting at the placeholder's index before removing it keeps the meeting page at the same
    // stack position. ui->page_main is then pointed at the form, so code that uses that member
    // reaches the real page.
    stack->insertWidget(stack->indexOf(placeholder), meetingPage);
    stack->removeWidget(placeholder);
    delete placeholder;
    ui->page_main = meetingPage;
    QssManager::scaleLikeItsWindow(meetingPage);
    return meetingPage;
}

LoginDialog* MainWindow::ensureLoginDialog()
{
    if (loginDialog)
        return loginDialog;
    // Built without a parent and without its own timer, because scheduleAutoLogin runs AutoLogin
    // here. QPointer turns null if the dialog is ever destroyed, and the next call then builds a
    // new one.
    loginDialog = new LoginDialog(nullptr, false);
    connect(loginDialog, &LoginDialog::sig_RefreshVIP, this, &MainWindow::OnLoginResult);
    connect(loginDialog, &LoginDialog::sig_signingOut, this, [this] {
        endHostedMeeting();
        // The flag is set after the meeting ends, so the refresh that follows the sign-out can see
        // that this has already happened.
        meetingEndedForSignOut = true;
    });
    return loginDialog;
}

void MainWindow::scheduleAutoLogin()
{
    if (!LoginDialog::autoLoginWanted())
        return;
    // The timer is tied to this window, so it does not fire after the window is gone.
    QTimer::singleShot(LoginDialog::autoLoginDelayMs(), this, [this] { ensureLoginDialog()->AutoLogin(); });
}

// Values other than the two pages are ignored.
void MainWindow::showPage(int page)
{
    if (page == MeetingPage) {
        ui->pushButton_main_max->show();
        ui->stackedWidget_main->setCurrentWidget(ensureMeetingForm());
        ui->widget_main_show->setStyleSheet(QString::fromLatin1(kMeetingShowStyle));
    } else if (page == ReadyPage) {
        // The maximise button is hidden on the ready page, so a maximised window is put back to
        // normal first. changeEvent then restores the fixed size.
        if (isMaximized()) {
            showNormal();
            ui->pushButton_main_max->setChecked(false);
        }
        ui->pushButton_main_max->hide();
        ui->stackedWidget_main->setCurrentWidget(ui->page_ready);
        ui->widget_main_show->setStyleSheet(QString::fromLatin1(kReadyShowStyle));
    }
}

bool MainWindow::isMeetingRunning() const
{
    // True only while the meeting page exists and is the current page; a meeting page built
    // earlier but now hidden does not count.
    return meetingPage && ui->stackedWidget_main->currentWidget() == meetingPage;
}

void MainWindow::updateMainShowStyle(QEvent*) { showPage(MeetingPage); }

void MainWindow::updateJoinShowStyle(QEvent*) { showPage(MeetingPage); }

// Clears the meeting and chat keys in the data store, hides the room number and returns to the
// ready page.
void MainWindow::updateMeetingKeys()
{
    setData(kDataMeetingKeyMain, bg::Value(""));
    setData(kDataMeetingKeyClient, bg::Value(""));
    setData(kDataChatHostMain, bg::Value(""));
    setData(kDataChatWssMain, bg::Value(""));
    setData(kDataChatroomHost, bg::Value(""));
    setData(kDataChatroomId, bg::Value(0));
    setData(kDataChatroomPwd, bg::Value(""));
    slot_ShowMeetingKey(QString());
    showPage(ReadyPage);
}

bool MainWindow::event(QEvent* event)
{
    // The first switch only builds the meeting page and forwards the event to it. Control then
    // falls into the second switch, so the window still does its own part.
    switch (int(event->type())) {
    case UserEventType::V3ReadyToCreateMeeting:
    case UserEventType::V3ReadyToAddMeeting:
        // The first meeting builds the meeting page, which missed the event: its receivers handle it now,
        // before the window, as they would have had they been there.
        if (!meetingPage)
            EventDeliverer::instance()->sendWithin(ensureMeetingForm(), *event);
        break;
    default:
        break;
    }
    switch (int(event->type())) {
    case UserEventType::CloseMeeting:
        // Releases the same hold name that V3ReadyToCreateMeeting takes. A joined meeting never
        // takes the hold.
        PowerInhibitor::instance().release(QString::fromLatin1(kHoldMeeting));
        updateMeetingKeys();
        return true;
    case UserEventType::Login:
        showUserInfoDialog();
        return true;
    case UserEventType::Pay:
        showVipPayDialog();
        return true;
    case UserEventType::Unused1004:
        OnLoginResult();
        return true;
    case UserEventType::V3ReadyToCreateMeeting:
        PowerInhibitor::instance().hold(
            QString::fromLatin1(kHoldMeeting), PowerInhibitor::Display | PowerInhibitor::System);
        updateMainShowStyle(event);
        return true;
    case UserEventType::V3ReadyToAddMeeting:
        updateJoinShowStyle(event);
        return true;
    default:
        return QMainWindow::event(event);
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    // Only window-state changes are handled here.
    if (event->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates state = windowState();
    // Any state that includes the maximised flag lifts the fixed size. Only the plain normal state
    // restores it, so minimising does neither.
    if (state & Qt::WindowMaximized)
        releaseFixedSize();
    else if (state == Qt::WindowNoState)
        restoreFixedSize();
    if (state == Qt::WindowMaximized) {
        ui->pushButton_main_max->setChecked(true);
        EventDeliverer::instance()->deliver(new V3WindowsStateChangeEvent);
    }
    if (state == Qt::WindowNoState) {
        ui->pushButton_main_max->setChecked(false);
        EventDeliverer::instance()->deliver(new V3WindowsStateChangeEvent);
    }
    // Delivered for every state except plain minimised, so it is also sent on maximising.
    if (state != Qt::WindowMinimized)
        EventDeliverer::instance()->deliver(new ShowNormalWindowEvent);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    BG_LOGD("[软件关闭]");
    // A close from the window manager while a meeting runs ends the meeting first, as the close button
    // does, so the meeting's own close handling (stream end, server calls) is not skipped.
    if (!quitting && isMeetingRunning()) {
        event->ignore();
        closeAndQuit();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Keeps the first-use bubble under the help button while the window moves.
void MainWindow::moveEvent(QMoveEvent*) { placeTipsForm(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->label_title_pic && event->type() == QEvent::MouseButtonPress) {
        QMetaObject::invokeMethod(this, "on_pushButton_title_pic_clicked");
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Every edge test is false and onSizing does nothing, so the window cannot be resized by its
// edges.
bool MainWindow::isOnTopEdge(QPoint) { return false; }

bool MainWindow::isOnBottomEdge(QPoint) { return false; }

bool MainWindow::isOnLeftEdge(QPoint) { return false; }

bool MainWindow::isOnRightEdge(QPoint) { return false; }

void MainWindow::onSizing(int, long*, long*, long*, long*) { }

bool MainWindow::isOnCaption(QPoint point)
{
    // The point is in screen coordinates. For example, with a 40-pixel title bar, a point 30
    // pixels below the window's top that lies on none of the listed controls is caption.
    if (mapFromGlobal(point).y() > ui->widget_main_title->height())
        return false;
    for (QWidget* control : titleControls) {
        if (control && control->rect().contains(control->mapFromGlobal(point)))
            return false;
    }
    return true;
}

void MainWindow::on_pushButton_main_min_clicked() { showMinimized(); }

void MainWindow::on_pushButton_main_max_clicked()
{
    if (isMaximized()) {
        showNormal();
    } else {
        // Before the state changes: the window system sizes a maximised window within its limits.
        releaseFixedSize();
        showMaximized();
    }
}

void MainWindow::releaseFixedSize()
{
    // Only the first release saves the limits. A second release would otherwise save the already
    // lifted 0 and QWIDGETSIZE_MAX limits in their place.
    if (fixedSize)
        return;
    fixedSize.emplace(minimumSize(), maximumSize());
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::restoreFixedSize()
{
    if (!fixedSize)
        return;
    // Clearing the optional as it is read means each saved pair is applied once, and a later
    // release saves afresh.
    const auto [minimum, maximum] = *std::exchange(fixedSize, std::nullopt);
    setMinimumSize(minimum);
    setMaximumSize(maximum);
}

void MainWindow::on_pushButton_main_close_clicked() { closeAndQuit(); }

bool MainWindow::closeDown()
{
    // False when the close has already finished. While it is still under way, closeAndQuit returns
    // at once, and the true result keeps the loop running until the timer ends it.
    if (quitting)
        return false;
    // A loop that ended while the window was already closed, with no meeting, has nothing left to end.
    if (!closing && !isMeetingRunning() && !isVisible())
        return false;
    closeAndQuit();
    return true;
}

void MainWindow::closeAndQuit()
{
    // Once is enough: the steps under way end the loop themselves.
    if (closing)
        return;
    closing = true;
    BG_LOGE("[CloseMeeting]:主持端点击关闭按钮");
    // Receivers such as the meeting page end the meeting on this event before the window closes.
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    // The delay lets the posted close event reach every receiver before the loop ends.
    QTimer::singleShot(kQuitDelayMs, this, [this] {
        quitting = true;
        // quitting is set first, so this close passes through closeEvent instead of starting the
        // shutdown again.
        close();
        QCoreApplication::exit(0);
    });
}

void MainWindow::on_pushButton_login_clicked() { showUserInfoDialog(); }

void MainWindow::on_pushButton_title_pic_clicked() { showUserInfoDialog(); }

void MainWindow::on_pushButton_title_help_clicked()
{
    // Opening help also ends the first-use bubble and marks the first run done.
    slot_closeHelpFresh();
    HelpHowToUseDialog dialog;
    dialog.exec();
}

void MainWindow::on_pushButton_title_setting_clicked()
{
    // When the application is not a ZovMeetingApplication or has no settings dialog, the click
    // does nothing.
    auto* app = qobject_cast<ZovMeetingApplication*>(QCoreApplication::instance());
    SettingDialog* dialog = app ? app->settingDialog() : nullptr;
    if (!dialog)
        return;
    dialog->updateMeetingHost();
    dialog->exec();
}

void MainWindow::slot_ShowMeetingKey(QString key)
{
    ui->label_meetingID->setText(QString::fromUtf8("%1%2").arg(QString::fromUtf8("房间号："), key));
    ui->label_meetingID->setVisible(!key.isEmpty());
    ui->pushButton_copy_share->setVisible(!key.isEmpty());
}

void MainWindow::slot_ShowMessageBox(QString title, QString msg, int btn_type)
{
    MessageBoxDialog box(msg, btn_type, title, this);
    box.exec();
}

void MainWindow::showTipsForm()
{
    if (tipsForm)
        return;
    tipsForm = new FirstTooltipsForm(this);
    connect(tipsForm, &FirstTooltipsForm::sig_firstClose, this, &MainWindow::slot_closeHelpFresh);
    placeTipsForm();
}

void MainWindow::placeTipsForm()
{
    if (!tipsForm)
        return;
    // The bubble is centred under the help button, 2 pixels below it. For example, with the button
    // at (800, 10), 24 wide and 30 high, and a bubble 200 wide: y = 10 + 30 + 2 = 42, and x = 800
    // − (200 − 24) / 2 = 712.
    const QPoint corner = ui->pushButton_title_help->mapToGlobal(QPoint(0, 0));
    const int y = corner.y() + ui->pushButton_title_help->height() + 2;
    const int x = corner.x() - (tipsForm->width() - ui->pushButton_title_help->width()) / 2;
    // The place is on the screen; a bubble that is a child widget rather than a window of its own is
    // moved in the window's coordinates.
    const QPoint place(x, y);
    tipsForm->move(tipsForm->isWindow() ? place : tipsForm->parentWidget()->mapFromGlobal(place));
    tipsForm->show();
}

void MainWindow::slot_closeHelpFresh()
{
    // Does nothing when no bubble is open, so the destructor and the help button can call it
    // freely.
    if (!tipsForm)
        return;
    setAppFirstOpen();
    tipsForm->close();
    // deleteLater rather than delete, because this can run from the bubble's own sig_firstClose
    // while the bubble is still in use.
    tipsForm->deleteLater();
    tipsForm = nullptr;
}
