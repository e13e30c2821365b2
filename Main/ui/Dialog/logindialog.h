#pragma once

#include <QDialog>
#include <QString>

#include <json/value.h>

#include <cstdint>
#include <memory>

namespace bg {
class Value;
}
namespace Ui {
class LoginDialog;
}

namespace zov {

// Lenient JSON member readers: a missing member, or one of another type, reads as 0 or "".
class BaseData {
public:
    static int64_t getInt64(const Json::Value& object, const char* name);
    static int getInt(const Json::Value& object, const char* name);
    static QString getString(const Json::Value& object, const char* name);
};

} // namespace zov

// Signs a user in through the membership plug-in: account and password (command 301), a WeChat QR code
// (303, then 302 with the scanned code) or the saved credentials (by itself two seconds after construction,
// or when its maker runs AutoLogin). Every
// "vipstate_sig" of the plug-in, for as long as the dialog lives, rewrites the user's application-info
// properties and run-time data keys, saves the credentials and emits sig_RefreshVIP. One that signs out the
// user the store holds emits sig_signingOut first, while the store still holds the sign-in.
//
// The main window creates one without parent when first needed and keeps it. GUI thread only. Failures show
// on the error line; the stored digest is kept only while automatic sign-in is on, in a configuration file of
// mode 0600.
class LoginDialog : public QDialog, public zov::BaseData {
    Q_OBJECT
public:
    // QR sign-in states: the plug-in's scan states, -1 while a code is fetched, 0 once it is shown.
    enum QrLoginState {
        None = -1,
        Waiting = 0,
        Cancelled = 1,
        Confirmed = 2,
        NotScanned = 3,
        Expired = 4,
        Failed = 5
    };

    // With `scheduleAutoLogin` the saved credentials sign in by themselves the automatic sign-in's delay
    // after construction; without it, whoever made the dialog runs AutoLogin when it is time.
    explicit LoginDialog(QWidget* parent = nullptr, bool scheduleAutoLogin = true);
    ~LoginDialog() override;

    int qrState() const { return m_qrState; }

    // The delay of the automatic sign-in (2 s); tests set it.
    static void setAutoLoginDelayMs(int milliseconds);
    static int autoLoginDelayMs();
    // True when the stored settings ask for the automatic sign-in and hold an account and a digest for it.
    static bool autoLoginWanted();

signals:
    void sig_RefreshVIP();
    // The user is about to be signed out; what still needs the sign-in (a hosted meeting's end) runs now.
    void sig_signingOut();

public slots:
    // Signs in with the saved credentials when the stored settings ask for it; else nothing.
    void AutoLogin();

private slots:
    void on_toolButton_to_qrcode_login_page_clicked();
    void on_toolButton_to_pwd_login_page_clicked();
    void on_pushButton_login_close_clicked();
    void on_pushButton_login_clicked();
    void on_label_account_unlock_linkActivated(const QString& link);
    void on_lb_register_linkActivated(const QString& link);
    void on_lb_findpwd_linkActivated(const QString& link);
    void on_checkBox_autologin_clicked();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing (the close button, a successful sign-in, Escape) ends the QR attempt.
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void initUi();
    void initLinks();
    void login(const QString& account, const QString& password);
    void checkError(const QString& kind, const bg::Value& reply);
    void onLoginReply(const bg::Value& userInfo);
    void loadCredentials();
    void onQRCodeState(int state);
    void onQRCodeCallback(const bg::Value& message);
    void showError(const QString& text);
    // Ends the QR attempt under way: the plug-in stops polling, whatever it still reports is ignored, and
    // the next QR page starts anew.
    void endQrAttempt();
    void stopPluginQrAttempt();
    // False (with the error shown) when the plug-in is not there to take the command.
    bool sendToPlugin(
        int command, const bg::Value& message, const std::function<void(const bg::Value&)>& reply);

    std::unique_ptr<Ui::LoginDialog> ui;
    int m_vipStateListenerId = -1;
    QString m_account;
    QString m_password;
    bool m_autoLogin = false;
    int m_qrState = None;
    bool m_qrSignIn = false; // the pending sign-in came from a QR code: no digest to keep
    quint64 m_qrAttempt = 0; // the QR attempt whose messages count; each start and each end moves it on
    bool m_qrRunning = false; // the plug-in has a QR attempt of this dialog under way
};
