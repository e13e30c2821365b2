#pragma once

#include "win/resizeinterface.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

class FirstTooltipsForm;
class LoginDialog;
class MeetingMainForm;
class VIPRightShowDialog;

namespace Ui {
class MainWindow;
}

// The program's one top-level window: a frameless window with its own title bar over a stack of two
// pages, the ready page (NewMeetingReadyForm) and the meeting page (MeetingMainForm). It receives the
// application-wide custom events (meeting closed, login and purchase requests, meeting started) and hosts
// the message box that every part of the program shows through the application object.
//
// What the first screen does not show is built when first needed: the meeting page when the first meeting
// starts (it then handles the event that started it before the window does), the login dialog when it is
// first opened or when the automatic sign-in runs.
//
// Created once by the application object without a parent; lives until the process ends. Owns its forms
// and the first-use bubble; the login dialog is never deleted. GUI thread only: other threads reach it by
// invoking slot_ShowMessageBox or slot_SetImage by name.
class MainWindow : public QMainWindow, public ResizeInterface {
    Q_OBJECT
public:
    enum Page { ReadyPage = 0, MeetingPage = 1 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void showPage(int page);
    // The meeting page; null until the first meeting.
    MeetingMainForm* meetingForm() const;
    // The login dialog; null until it is first opened or the automatic sign-in runs.
    LoginDialog* loginDialogIfBuilt() const;
    // The login dialog, built now when it was not yet.
    LoginDialog* ensureLoginDialog();

    bool isOnTopEdge(QPoint point) override;
    bool isOnBottomEdge(QPoint point) override;
    bool isOnLeftEdge(QPoint point) override;
    bool isOnRightEdge(QPoint point) override;
    // True where a press drags the window: inside the title bar's height and on none of its controls.
    bool isOnCaption(QPoint point) override;
    void onSizing(int edgeFlags, long* top, long* bottom, long* left, long* right) override;

    // For the program's end, however its event loop ended: starts the window's own close, as its close
    // button does (the meeting's end, then the window's close, then the loop's end), unless that already ran
    // or nothing calls for it. True when the loop must run once more for it to finish.
    bool closeDown();

    // A press on the avatar label acts as the (hidden) avatar button and is consumed.
    bool eventFilter(QObject* watched, QEvent* event) override;

    virtual void updateMeetingKeys();
    virtual void showUserInfoDialog();
    virtual void updateUserInfo();
    virtual void showVipPayDialog();
    virtual void updateMainShowStyle(QEvent* event);
    virtual void updateJoinShowStyle(QEvent* event);

public slots:
    void slot_ShowMeetingKey(QString key);
    void slot_ShowMessageBox(QString title, QString msg, int btn_type);

private slots:
    void slot_closeHelpFresh();
    void slot_loginCallBack(QString json_result, QString errMsg, int errcode);
    void slot_SetImage(QString qss, QString url);
    void OnLoginResult();
    void on_pushButton_main_close_clicked();
    void on_pushButton_main_max_clicked();
    void on_pushButton_main_min_clicked();
    void on_pushButton_login_clicked();
    void on_pushButton_title_pic_clicked();
    void on_pushButton_title_setting_clicked();
    void on_pushButton_title_help_clicked();
    void on_pushButton_copy_share_clicked();
    void on_pushButton_pay_clicked();

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void initUi();
    MeetingMainForm* ensureMeetingForm();
    // The saved credentials' sign-in, a moment after the start, when the store asks for it.
    void scheduleAutoLogin();
    void storeCommandApiHost();
    void showTipsForm();
    void placeTipsForm();
    bool isMeetingRunning() const;
    // A hosted meeting ends as its stop button ends it, handled at once by every receiver, and the meeting's
    // token is dropped. Called before a sign-out drops the sign-in, which the meeting's delete needs.
    void endHostedMeeting();
    // Ends the meeting (event 1001), then closes the window and leaves the event loop with code 0.
    void closeAndQuit();
    // The style sheet fixes the window's size, which only a maximised window leaves: it takes the screen's
    // work area, and the pages follow it. The fixed size comes back with the normal state.
    void releaseFixedSize();
    void restoreFixedSize();
    void updateVipBorder();
    // Runs on a thread of the global pool and touches no widget: fetches the avatar, moves it into place
    // and has slot_SetImage run on the GUI thread while the window still exists.
    static void downloadAvatar(
        QString url, QString tempPath, QString avatarPath, QPointer<MainWindow> window, QString qss);

    Ui::MainWindow* ui;
    QList<QWidget*> titleControls;
    QPointer<MeetingMainForm> meetingPage;
    QPointer<LoginDialog> loginDialog;
    // The membership rights shown before a purchase, while they are.
    QPointer<VIPRightShowDialog> rightsDialog;
    QPointer<FirstTooltipsForm> tipsForm;
    // Set when the sign-out's own signal ended the hosted meeting, so its refresh does not end it again.
    bool meetingEndedForSignOut = false;
    QDateTime vipEndTime;
    bool closing = false; // the close button's steps have started
    bool quitting = false; // and have ended
    std::optional<std::pair<QSize, QSize>> fixedSize; // minimum and maximum, while released
};
