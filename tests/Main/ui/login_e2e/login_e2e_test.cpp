// Sign-in from end to end: the login dialog, the real plug-in loaded by the framework, the local service.
#include "ui/Dialog/logindialog.h"
#include "ui/Dialog/qrcodewidget.h"
#include "ui/Dialog/viprightshowdialog.h"
#include "ui/mainwindow.h"

#include "global/customevents.h"
#include "Main/modal_closer.h"

#include "global/datakeys.h"
#include "global/loginkeys.h"
#include "win/qssmanager.h"

#include "Main/shell_env.h"
#include "support/safety_bound.h"

#include <devservice/service.h>

#include <bridge/abstract_config.h>
#include <bridge/abstract_logger.h>
#include <bridge/app.h>
#include <bridge/interface.h>
#include <bridge/dataauth.h>
#include <bridge/valuemap.h>

#pragma push_macro("emit")
#undef emit
#include <bridge/signal.h>
#pragma pop_macro("emit")

#include <korvex/zovnet.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <zbar.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Set by the environment once the local service has started and cleared before the service is
// destroyed; tests use it to script replies and read the requests it received.
devservice::Service* service = nullptr;

// Starts the local service over plain HTTP first, so its base URL exists before the host property
// points at it, then sets up the base environment and loads the real plug-in. LoadModules must
// report exactly one module loaded.
class PluginEnvironment : public BridgeEnvironment {
public:
    void SetUp() override
    {
        devservice::Service::Options options;
        options.https = false;
        m_service = std::make_unique<devservice::Service>(options);
        std::string error;
        ASSERT_TRUE(m_service->start(&error)) << error;
        service = m_service.get();
        BridgeEnvironment::SetUp();
        CD->app->set_property("host", bg::Value(m_service->baseUrl() + "/goapi"), false);
        CD->app->set_property("product_type", bg::Value(23000), false);
        CD->app->set_property("user_version_check", bg::Value(true), false);
        const char* names[] = { "libMemvia.so" };
        ASSERT_EQ(bg::LoadModules(names, 1, true), 1);
    }
    // The base environment is torn down before the service stops, and the shared pointer is
    // cleared first so nothing reaches a stopped service.
    void TearDown() override
    {
        BridgeEnvironment::TearDown();
        service = nullptr;
        m_service.reset();
    }

private:
    std::unique_ptr<devservice::Service> m_service;
};

// Returns "<missing>" for an absent key, so an absent key and an empty stored value compare
// differently.
std::string config(const char* key)
{
    bool found = false;
    const std::string value = CD->config->get(key, &found);
    return found ? value : "<missing>";
}

// The text of the QR code in a picture, as a phone's camera reads it.
std::string readQrCode(const QImage& picture)
{
    // Grayscale8 holds one byte per pixel, but QImage pads each scan line to a four-byte boundary,
    // so rows are copied one at a time, width bytes each, into the tightly packed Y800 buffer zbar
    // expects. A picture with no readable code gives an empty string; otherwise the first symbol's
    // text is returned.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::string pixels;
    for (int y = 0; y < grey.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), size_t(grey.width()));
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image image(unsigned(grey.width()), unsigned(grey.height()), "Y800", pixels.data(), pixels.size());
    if (scanner.scan(image) <= 0)
        return std::string();
    return image.symbol_begin()->get_data();
}

std::string logText()
{
    // The logger's stream is flushed first so that buffered lines are in the file before it is
    // read.
    std::fflush(CD->logger->file());
    QFile file(QString::fromStdString(CD->logger->path()));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

class LoginEndToEnd : public testing::Test {
protected:
    // The automatic sign-in delay is set to an hour so it never fires during a test, and the
    // stored sign-in keys are removed so every test starts without saved credentials.
    void SetUp() override
    {
        QssManager::setDpiScaleOverride(1.0);
        LoginDialog::setAutoLoginDelayMs(60 * 60 * 1000);
        for (const char* key : { kCfgKeyAuto, kCfgAccount, kCfgPassword })
            CD->config->remove(key);
    }
    void TearDown() override
    {
        // Sends the same command 310 that the logout step below sends, with no callback, so the
        // plug-in forgets any account before the next test.
        CD->send("Memvia", 310, bg::Value(), {});
        QssManager::setDpiScaleOverride(0.0);
    }
};

TEST_F(LoginEndToEnd, PasswordSignInThenLogoutTurnsAutomaticSignInOff)
{
    LoginDialog dialog;
    dialog.show();
    QSignalSpy refreshed(&dialog, &LoginDialog::sig_RefreshVIP);
    dialog.findChild<QCheckBox*>("checkBox_autologin")->setChecked(true);
    dialog.findChild<QLineEdit*>("lineEdit_user_name")->setText("demo");
    dialog.findChild<QLineEdit*>("lineEdit_pwd")->setText("demo1234");
    QTest::mouseClick(dialog.findChild<QPushButton*>("pushButton_login"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, testsupport::kSafetyBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(CD->data->get_data(kDataUserId, bg::Value()).toInt64(), 10001);
    EXPECT_EQ(config(kCfgKeyAuto), "1");
    // With automatic sign-in checked, the stored password is the digest. The config file must have
    // mode 0600, read and write for its owner only.
    EXPECT_EQ(config(kCfgPassword), "6e5e58f45bda5be953e63b78503d02f3");
    struct stat info = {};
    ASSERT_EQ(::stat(CD->config->path(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Logging out: the plug-in forgets the account and the program passes the empty account on.
    std::string signedOut;
    // The callback takes the result field, or empty when it is absent; the check just after relies
    // on it having run before send returns.
    CD->send("Memvia", 310, bg::Value(), [&](const bg::Value& reply) {
        signedOut = reply.toMap().get_data("result", bg::Value("")).toStdString();
    });
    ASSERT_FALSE(signedOut.empty());
    // The signed-out payload is passed on through the state signal as the program does. The
    // default of 7 makes the 0 read back prove the user id was actually rewritten.
    CD->signal->emit_value(kSignalVipState, bg::Value(signedOut));
    EXPECT_EQ(CD->data->get_data(kDataUserId, bg::Value(7LL)).toInt64(), 0);
    EXPECT_EQ(config(kCfgKeyAuto), "0");
    EXPECT_EQ(config(kCfgPassword), "");

    const std::string log = logText();
    // Neither the password digest nor the session token may reach the log.
    EXPECT_EQ(log.find("6e5e58f45bda5be953e63b78503d02f3"), std::string::npos) << "the digest";
    EXPECT_EQ(log.find("tok-demo"), std::string::npos) << "the token";
}

// A sign-in whose transfer fails tells the user why in the program's words (never the transfer library's
// English), within the program's own request bound (10 s): a stalled service is given up long before it
// would answer.
TEST_F(LoginEndToEnd, ASignInThatFailsOnTheWayIsToldInTheProgramsWords)
{
    // The service's host is kept so it can be restored after the loop points the plug-in
    // elsewhere.
    const std::string host = CD->app->get_property("host", bg::Value(""), false).toStdString();
    // Listening on a free local port and then closing it yields a port that refuses connections,
    // used for the refused case.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string refusedHost = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/goapi";
    closed.close();

    // The stalled reply succeeds only after 60 s, far beyond the program's bound; the dropped
    // reply closes the connection without an answer.
    devservice::ScriptedReply stall = devservice::ScriptedReply::success();
    stall.delayMs = 60000;
    devservice::ScriptedReply drop;
    drop.drop = true;
    const struct {
        const char* name;
        std::optional<devservice::ScriptedReply> reply; // none: the service's port refuses
        const char* shown;
    } cases[] = {
        { "stalled", stall, "网络请求超时，请重试！" },
        { "refused", std::nullopt, "无法连接到服务器，请检查网络，再重试！" },
        { "closed without an answer", drop, "网络请求失败，请重试！" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            service->script("/goapi/user/checkLoginByAccount", *c.reply);
        // Scripted cases keep the service host; the refused case points the plug-in at the closed
        // port.
        CD->app->set_property("host", bg::Value(c.reply ? host : refusedHost), false);
        LoginDialog dialog;
        dialog.show();
        dialog.findChild<QLineEdit*>("lineEdit_user_name")->setText("demo");
        dialog.findChild<QLineEdit*>("lineEdit_pwd")->setText("demo1234");
        auto* button = dialog.findChild<QPushButton*>("pushButton_login");
        auto* error = dialog.findChild<QLabel*>("label_errmsg");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isEnabled()) << "the button waits for the answer";
        // Far past the program's bound, well short of the stall.
        EXPECT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 25000))
            << "shown after " << clock.elapsed() << " ms";
        // The exact text is compared, so a message from the transfer library would fail here.
        EXPECT_EQ(error->text().toStdString(), c.shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, testsupport::kSafetyBoundMs));
        // The default of 0 also passes when nothing was written; the message only states the
        // intent.
        EXPECT_EQ(CD->data->get_data(kDataUserId, bg::Value(0LL)).toInt64(), 0) << "nobody signed in";
    }
    CD->app->set_property("host", bg::Value(host), false);
}

TEST_F(LoginEndToEnd, QrSignInByScanningThePicture)
{
    LoginDialog dialog;
    dialog.show();
    QSignalSpy refreshed(&dialog, &LoginDialog::sig_RefreshVIP);
    QTest::mouseClick(dialog.findChild<QToolButton*>("toolButton_to_qrcode_login_page"), Qt::LeftButton);
    auto* widget = dialog.findChild<QRCodeWidget*>("widget_qrcode");
    // The code is decoded only after the widget reaches Image mode. rfind with position 0 is a
    // starts-with check: the code must begin with the service's base URL.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->mode() == QRCodeWidget::Image; }, testsupport::kSafetyBoundMs));
    const std::string confirmPage = readQrCode(widget->pixmap().toImage());
    ASSERT_EQ(confirmPage.rfind(service->baseUrl(), 0), 0u) << confirmPage;

    // An HTTP client with an empty string plays the phone; fetching the confirmation page is what
    // completes the scan on the service.
    Zov_Client::ZovNet phone { std::string() };
    ASSERT_EQ(phone.get(confirmPage).status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, testsupport::kSafetyBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(CD->data->get_data(kDataUserId, bg::Value()).toInt64(), 10001);
    // A QR sign-in stores no password, and the scan code stays out of the log.
    EXPECT_EQ(config(kCfgPassword), "");
    EXPECT_EQ(logText().find("wx-qr"), std::string::npos) << "the WeChat code";
}

// Counts the service's requests to the poll path, so a stopped attempt shows as a count that no
// longer grows.
size_t pollRequests()
{
    size_t count = 0;
    for (const auto& request : service->requests())
        count += request.path == "/goapi/wechat/poll" ? 1 : 0;
    return count;
}

// Leaving the QR page, closing the dialog or signing in another way ends the attempt in the plug-in too: the
// service sees no further poll of the scan page.
TEST_F(LoginEndToEnd, AnEndedQrAttemptStopsPolling)
{
    // Saved automatic sign-in keys let the third case sign in with the stored digest.
    CD->config->set(kCfgKeyAuto, "1");
    CD->config->set(kCfgAccount, "demo");
    CD->config->set(kCfgPassword, "6e5e58f45bda5be953e63b78503d02f3");
    const struct {
        const char* what;
        std::function<void(LoginDialog&)> end;
    } cases[] = {
        { "back to the password page",
            [](LoginDialog& dialog) {
                QTest::mouseClick(
                    dialog.findChild<QToolButton*>("toolButton_to_pwd_login_page"), Qt::LeftButton);
            } },
        { "closed", [](LoginDialog& dialog) { dialog.close(); } },
        { "signed in with the saved account",
            [](LoginDialog& dialog) {
                QSignalSpy refreshed(&dialog, &LoginDialog::sig_RefreshVIP);
                // AutoLogin is called by name through the meta-object system instead of waiting
                // out the hour-long delay set in SetUp.
                QMetaObject::invokeMethod(&dialog, "AutoLogin");
                ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, testsupport::kSafetyBoundMs));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginDialog dialog;
        dialog.show();
        QTest::mouseClick(dialog.findChild<QToolButton*>("toolButton_to_qrcode_login_page"), Qt::LeftButton);
        auto* widget = dialog.findChild<QRCodeWidget*>("widget_qrcode");
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->mode() == QRCodeWidget::Image; }, testsupport::kSafetyBoundMs));
        // Ended just after a poll, while the plug-in waits for the next one.
        const size_t before = pollRequests();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pollRequests() > before; }, testsupport::kSafetyBoundMs));
        c.end(dialog);
        const size_t polls = pollRequests();
        // Two of the plug-in's pauses between polls (1.5 s each) and some.
        QTest::qWait(3500);
        // No poll may arrive after the attempt ended.
        EXPECT_EQ(pollRequests(), polls);
        // Signs the plug-in out after each case, since the third case leaves an account signed in.
        CD->send("Memvia", 310, bg::Value(), {});
    }
}

TEST_F(LoginEndToEnd, PayEventForANonMemberLeadsThroughTheRightsToThePurchaseDialog)
{
    LoginDialog dialog;
    dialog.show();
    QSignalSpy refreshed(&dialog, &LoginDialog::sig_RefreshVIP);
    dialog.findChild<QLineEdit*>("lineEdit_user_name")->setText("demo");
    dialog.findChild<QLineEdit*>("lineEdit_pwd")->setText("demo1234");
    QTest::mouseClick(dialog.findChild<QPushButton*>("pushButton_login"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, testsupport::kSafetyBoundMs));
    // A level of 1 marks demo as no member, which is what leads the pay event to the rights
    // dialog.
    ASSERT_EQ(CD->data->get_data(kDataUserLevel, bg::Value(0)).toInt(), 1) << "demo is no member";

    // The rights dialog gets one fixed entry and a brief text from this source; it is cleared once
    // the pay event has been handled.
    VIPRightShowDialog::setRightsSource([](VIPRightShowDialog::Rights& rights, QString& brief) {
        rights = { { "直播", "1" } };
        brief = "权益";
    });
    MainWindow window;
    window.show();
    QByteArray modal;
    // The closer handles the modal rights dialog: it records its class name and presses its
    // pay-now button.
    ModalCloser closer([&](QDialog* rights) {
        modal = rights->metaObject()->className();
        QTest::mouseClick(rights->findChild<QPushButton*>("pushButton_pay_now"), Qt::LeftButton);
    });
    PayEvent pay;
    // sendEvent is synchronous, so the modal rights dialog is opened and answered within this
    // call.
    QCoreApplication::sendEvent(&window, &pay);
    VIPRightShowDialog::setRightsSource({});
    EXPECT_EQ(modal, "VIPRightShowDialog");

    QDialog* purchase = nullptr;
    // The purchase dialog is looked up among the visible top-level widgets by class name.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == "VipPayDialog" && widget->isVisible())
            purchase = qobject_cast<QDialog*>(widget);
    }
    ASSERT_NE(purchase, nullptr) << "command 220 opened the purchase dialog";
    EXPECT_EQ(purchase->parentWidget(), &window);
    auto* code = purchase->findChild<QWidget*>("widget_userPay")->findChild<QLabel*>("label_payqrcode_wc");
    // Waits until the purchase dialog's payment code has a picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !code->pixmap(Qt::ReturnByValue).isNull(); }, testsupport::kSafetyBoundMs));
    purchase->close();
}

} // namespace

int main(int argc, char** argv)
{
    // The QApplication is created before gtest parses the arguments. gtest takes ownership of the
    // environment and runs its SetUp before the first test.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PluginEnvironment);
    return RUN_ALL_TESTS();
}
