/*
 * Drives the main window's account area, its sign-in and purchase flows, share-link copying,
 * logout and avatar download through the shared data store and config, then checks the widgets,
 * the modal dialogs that appear and the commands a recording module captured. SetUp resets the
 * store and notes how long the recorder's log already is, so commands() returns only what the
 * current test added. ModalCloser catches and answers modal dialogs. Requests arrive either as
 * mouse clicks or as events handed to EventDeliverer and flushed with sendPostedEvents. AvatarTest
 * adds a local plain-HTTP service and points TMPDIR at a temporary folder, so downloads land
 * there.
 */
#include "global/accountkeys.h"
#include "global/appkeys.h"
#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/loginkeys.h"
#include "ui/Dialog/copysharetipsdialog.h"
#include "ui/Dialog/logindialog.h"
#include "ui/Dialog/viprightshowdialog.h"
#include "ui/mainwindow.h"
#include "ui/messageboxdialog.h"
#include "win/qssmanager.h"

#include "Main/event_recorder.h"
#include "Main/modal_closer.h"
#include "Main/shell_env.h"
#include "bridge/loader/module_fixture.h"
#include "support/scoped_env.h"
#include "support/safety_bound.h"

#include <devservice/service.h>

#include <bridge/abstract_config.h>
#include <bridge/abstract_logger.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Module whose received commands are read back as text. module_calls on its path in bin_dir
// returns the whole log so far, so the fixture keeps its length at SetUp as a baseline.
const char kRecorderModule[] = "libtest_memvia_recorder.so";

// Finds a descendant of type T by object name. A missing one is reported with its name as a
// non-fatal failure, and null is returned.
template <typename T = QWidget> T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}


// Writes one entry into the global data store, which the main window reads when its account area
// is refreshed.
void setData(const char* key, const bg::Value& value) { CD->data->set_data(key, value); }

// Shared fixture that starts each test signed out, with a preset token and end limit, and tracks
// which commands the test caused.
class AccountTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Marks the app as not on its first start and drops the copy-tips setting, so a value
        // saved by an earlier test does not carry over.
        CD->config->set(kCfgAppFirstOpen, "0");
        CD->config->remove(kCfgShowCopyTips);
        // Pins the DPI scale to 1 so pixel sizes in style sheets are exact;
        // AvatarSizeFollowsTheScreenScale overrides it again.
        QssManager::setDpiScaleOverride(1.0);
        // Erases every key a test may set, so there is no name, end date, avatar, host flag,
        // meeting host or login mark at the start.
        for (const char* key : { kDataUserName, kDataUserEndTime, kDataUserAvatar, kDataMeetingIsHost,
                 kDataNetMeetingHost, kDataIsLogin })
            CD->data->erease_data(key);
        // User id 0 is the signed-out state in these tests, and level 0 goes with it.
        setData(kDataUserId, bg::Value(0LL));
        setData(kDataUserLevel, bg::Value(0));
        // A token and a one-year end limit are preset, because the logout and pay tests read them.
        setData(kDataMeetingToken, bg::Value("token"));
        setData(kDataEndTimeLimit, bg::Value("year+1"));
        // Length of the recorder's log before this test; commands() cuts everything up to here
        // off.
        baseline = module_calls(bin_dir() + kRecorderModule).size();
    }

    void TearDown() override
    {
        // Undoes the scale override, then deletes each top-level LoginDialog left over, so a
        // dialog built in one test is not found by the next.
        QssManager::setDpiScaleOverride(0.0);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<LoginDialog*>(widget))
                delete widget;
        }
    }

    // Sets the id and level the window reads on refresh; id 0 counts as signed out. The end date
    // is written only when given, so otherwise an earlier one stays in the store.
    static void signIn(long long id, int level, const char* endDate = nullptr)
    {
        setData(kDataUserId, bg::Value(id));
        setData(kDataUserLevel, bg::Value(level));
        if (endDate)
            setData(kDataUserEndTime, bg::Value(endDate));
    }

    // Creates and shows a MainWindow and waits until it is exposed, so clicks reach it. A window
    // that is never exposed is recorded as a failure but still returned.
    std::unique_ptr<MainWindow> shownWindow()
    {
        auto window = std::make_unique<MainWindow>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // What the login dialog's refresh signal and event 1004 do: the account area follows the data store.
    static void refresh(MainWindow& window)
    {
        // sendEvent delivers at once, so the widgets already show the store's state when refresh
        // returns.
        QEvent loginResult(QEvent::Type(UserEventType::Unused1004));
        QCoreApplication::sendEvent(&window, &loginResult);
    }

    // The commands the membership module received during this test.
    std::string commands() const { return module_calls(bin_dir() + kRecorderModule).substr(baseline); }

    // Formats one command the way the recorder writes it: the id, '@', the parent pointer as %p
    // prints it, then ';'. For example, id 220 with the window as parent gives "220@" plus the
    // window's address and ";".
    static std::string command(int id, const void* parent)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d@%p;", id, parent);
        return text;
    }

    // Recorder log length taken in SetUp.
    size_t baseline = 0;
};

// All cases share one window and refresh it in turn, so each case overwrites what the one before
// set: the end date is always written, and the name is either set or erased.
TEST_F(AccountTest, AccountAreaFollowsTheUser)
{
    const struct {
        const char* what;
        long long id;
        int level;
        const char* name; // null: absent
        QString loginText;
        QString payText;
        // Whether the avatar label is expected to hold a pixmap; only the member case does.
        bool border;
    } cases[] = {
        { "signed out", 0, 0, "Alice", QStringLiteral("登录"), QStringLiteral("开通会员"), false },
        { "non-member without a name", 7, 1, nullptr, QStringLiteral("Vendrel用户"),
            QStringLiteral("开通会员"), false },
        { "member", 7, 2, "Alice", QStringLiteral("Alice"), QStringLiteral("续费会员"), true },
    };
    auto window = shownWindow();
    auto* avatar = child<QLabel>(*window, "label_title_pic");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signIn(c.id, c.level, "2030-01-01");
        if (c.name)
            setData(kDataUserName, bg::Value(c.name));
        else
            CD->data->erease_data(kDataUserName);
        refresh(*window);

        EXPECT_EQ(child<QPushButton>(*window, "pushButton_login")->text(), c.loginText);
        // The avatar is shown for any non-zero id, whether or not the user is a member.
        EXPECT_EQ(avatar->isVisible(), c.id != 0);
        EXPECT_EQ(child<QPushButton>(*window, "pushButton_pay")->text(), c.payText);
        EXPECT_EQ(!avatar->pixmap(Qt::ReturnByValue).isNull(), c.border);
        // No avatar URL is ever set here, so every case keeps the default picture at the 35 px
        // size the scale of 1 gives.
        EXPECT_TRUE(avatar->styleSheet().contains(QStringLiteral("min-width: 35px")));
        EXPECT_TRUE(avatar->styleSheet().contains(QString::fromLatin1(kDefaultAvatar)));
    }
}

TEST_F(AccountTest, AvatarSizeFollowsTheScreenScale)
{
    // At a scale of 1.25 the 35 px avatar becomes 43.75 px; the default style writes 43.
    QssManager::setDpiScaleOverride(1.25);
    signIn(7, 1);
    auto window = shownWindow();
    auto* avatar = child<QLabel>(*window, "label_title_pic");
    refresh(*window);
    // The default picture's size is truncated, a downloaded one's kept as it is.
    EXPECT_TRUE(avatar->styleSheet().contains(QStringLiteral("min-width: 43px;max-width: 43px;")))
        << avatar->styleSheet().toStdString();

    // Calls the slot by name through the meta-object system. invokeMethod returns false if no slot
    // with this signature exists, and ASSERT stops the test then.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_SetImage",
        Q_ARG(QString, QStringLiteral("%1 %2 %3 %4")), Q_ARG(QString, QStringLiteral("/tmp/7.jpg"))));
    EXPECT_EQ(avatar->styleSheet(),
        QStringLiteral(
            "QLabel{min-width: 43.75px;max-width: 43.75px;min-height: 43.75px;max-height: 43.75px; "
            "border-image:url(/tmp/7.jpg);}"));
}

// Signed out, a LoginDialog opens modally with the window as its parent and no command is
// recorded. Signed in, no dialog opens and exactly one command 210 with the window as parent is
// recorded.
TEST_F(AccountTest, LoginRequestShowsTheLoginDialogOrTheUserInfo)
{
    auto window = shownWindow();
    const struct {
        const char* what;
        bool signedIn;
        std::function<void()> request;
    } cases[] = {
        { "login button, signed out", false,
            [&] { QTest::mouseClick(child(*window, "pushButton_login"), Qt::LeftButton); } },
        { "login event, signed out", false,
            [&] {
                // The request goes through the deliverer, and sendPostedEvents handles it before
                // the checks run.
                EventDeliverer::instance()->deliver(new LoginEvent);
                QCoreApplication::sendPostedEvents();
            } },
        { "login button, signed in", true,
            [&] { QTest::mouseClick(child(*window, "pushButton_login"), Qt::LeftButton); } },
        { "login event, signed in", true,
            [&] {
                EventDeliverer::instance()->deliver(new LoginEvent);
                QCoreApplication::sendPostedEvents();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Level 1 in every case; only the id switches between signed out (0) and signed in (7).
        signIn(c.signedIn ? 7 : 0, 1);
        // Offset into this test's commands, so each case sees only the commands it caused.
        const size_t before = commands().size();
        QWidget* parent = nullptr;
        bool dialogFlag = false;
        // Runs for each modal dialog that opens and records its parent and whether it carries the
        // Qt::Dialog flag.
        ModalCloser answer([&](QDialog* dialog) {
            parent = dialog->parentWidget();
            dialogFlag = dialog->windowFlags().testFlag(Qt::Dialog);
        });
        c.request();
        if (c.signedIn) {
            EXPECT_TRUE(answer.seenClass.isEmpty());
            EXPECT_EQ(commands().substr(before), command(210, window.get()));
        } else {
            EXPECT_EQ(answer.seenClass, QByteArray("LoginDialog"));
            EXPECT_EQ(parent, window.get());
            EXPECT_TRUE(dialogFlag);
            EXPECT_EQ(commands().substr(before), "");
        }
    }
}

// The saved credentials sign in a moment after the start: the login dialog is built then, and not at all
// when the stored settings do not ask for it.
TEST_F(AccountTest, AutomaticSignInBuildsTheLoginDialogWhenItRuns)
{
    const struct {
        const char* what;
        const char* keyauto;
        bool signsIn;
    } cases[] = {
        { "asked for", "1", true },
        { "not asked for", "0", false },
    };
    // Shortens the wait before the automatic sign-in; the default of 2000 ms is restored after the
    // cases.
    LoginDialog::setAutoLoginDelayMs(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CD->config->set(kCfgKeyAuto, c.keyauto);
        CD->config->set(kCfgAccount, "demo");
        CD->config->set(kCfgPassword, "0123456789abcdef0123456789abcdef");
        auto window = std::make_unique<MainWindow>();
        // Right after construction no LoginDialog exists, whatever the stored settings say.
        EXPECT_EQ(window->loginDialogIfBuilt(), nullptr) << "built before the sign-in runs";
        window->show();
        // The automatic sign-in fills the account in and sends it (the recording plug-in never answers).
        const auto signingIn = [&] {
            LoginDialog* dialog = window->loginDialogIfBuilt();
            auto* account
                = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_user_name")) : nullptr;
            auto* button
                = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButton_login")) : nullptr;
            // The sign-in counts as running once the dialog's field holds the stored account and
            // its login button is disabled.
            return account && button && account->text() == QStringLiteral("demo") && !button->isEnabled();
        };
        if (c.signsIn)
            EXPECT_TRUE(QTest::qWaitFor(signingIn, testsupport::kSafetyBoundMs));
        else
            QTest::qWait(600);
        EXPECT_EQ(window->loginDialogIfBuilt() != nullptr, c.signsIn);
    }
    // Restores the delay and removes the stored credentials, so later tests do not sign in
    // automatically.
    LoginDialog::setAutoLoginDelayMs(2000);
    for (const char* key : { kCfgKeyAuto, kCfgAccount, kCfgPassword })
        CD->config->remove(key);
}

// Pay requests come from the button or a PayEvent. Signed out opens the login dialog. A non-member
// clicking the button buys at once, while a PayEvent shows the rights dialog first. A member may
// renew only while the end date stays within the limit "unit+number", counted from today.
TEST_F(AccountTest, PayFlow)
{
    enum Trigger { Button, PayRequest };
    enum Answer { Refuse, Accept };
    const QString limitMessage = QStringLiteral("会员有效期已达上限，暂时无法续费");
    const struct {
        const char* what;
        long long id;
        int level;
        QDate end;
        const char* limit;
        Trigger trigger;
        Answer answer;
        const char* dialog; // the modal dialog that comes, "" for none
        bool purchase; // command 220 sent
    } cases[] = {
        { "signed out", 0, 0, {}, "year+1", Button, Refuse, "LoginDialog", false },
        { "non-member", 7, 1, {}, "year+1", Button, Refuse, "", true },
        { "non-member, rights accepted", 7, 1, {}, "year+1", PayRequest, Accept, "VIPRightShowDialog", true },
        { "non-member, rights refused", 7, 1, {}, "year+1", PayRequest, Refuse, "VIPRightShowDialog", false },
        { "member, purchase request", 7, 2, QDate::currentDate().addYears(3), "year+1", PayRequest, Refuse,
            "", true },
        { "member exactly one year ahead", 7, 2, QDate::currentDate().addYears(1), "year+1", Button, Refuse,
            "", true },
        { "member beyond one year", 7, 2, QDate::currentDate().addYears(1).addDays(1), "year+1", Button,
            Refuse, "MessageBoxDialog", false },
        { "limit in months", 7, 2, QDate::currentDate().addYears(1).addDays(1), "month+13", Button, Refuse,
            "", true },
        { "limit in another unit counts days", 7, 2, QDate::currentDate().addDays(40), "week+31", Button,
            Refuse, "MessageBoxDialog", false },
        { "limit without '+'", 7, 2, QDate::currentDate().addDays(10), "year", Button, Refuse,
            "MessageBoxDialog", false },
        { "limit without a number", 7, 2, QDate::currentDate().addDays(10), "year+x", Button, Refuse,
            "MessageBoxDialog", false },
    };
    auto window = shownWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A member's end date is written as yyyy-MM-dd; a null QDate formats to an empty string.
        signIn(c.id, c.level, c.end.toString(QStringLiteral("yyyy-MM-dd")).toUtf8().constData());
        setData(kDataEndTimeLimit, bg::Value(c.limit));
        refresh(*window);
        const size_t before = commands().size();

        QString message;
        QString title;
        // Reads the message box's text and title when those labels exist, then clicks pay-now when
        // the case accepts, or else the close button if the dialog has one.
        ModalCloser answer([&](QDialog* dialog) {
            if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("label_messagebox_content")))
                message = text->text();
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("label_title")))
                title = label->text();
            if (c.answer == Accept)
                child<QPushButton>(*dialog, "pushButton_pay_now")->click();
            else if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_close")))
                close->click();
        });
        if (c.trigger == Button) {
            QTest::mouseClick(child(*window, "pushButton_pay"), Qt::LeftButton);
        } else {
            EventDeliverer::instance()->deliver(new PayEvent);
            QCoreApplication::sendPostedEvents();
        }

        // A case with an empty dialog name expects no modal dialog at all.
        EXPECT_EQ(answer.seenClass, QByteArray(c.dialog));
        EXPECT_EQ(commands().substr(before), c.purchase ? command(220, window.get()) : "");
        // Only the limit refusal uses a MessageBoxDialog, so its title and text are checked just
        // then.
        if (answer.seenClass == "MessageBoxDialog") {
            EXPECT_EQ(title, QStringLiteral("提示"));
            EXPECT_EQ(message, limitMessage);
        }
    }
}

// A purchase or sign-in request while its dialog is open (the meeting's ball asks as often as it likes, and
// the dialog's loop takes each request) leaves that dialog open and opens no other.
TEST_F(AccountTest, RequestsWhileTheirDialogIsOpenOpenNoOther)
{
    // One request opens the dialog; the other 999 are sent from inside its modal loop.
    constexpr int kRequests = 1000;
    const struct {
        const char* what;
        long long id;
        int level;
        std::function<QEvent*()> request;
        const char* dialog;
    } cases[] = {
        { "sign-in", 0, 0, [] { return new LoginEvent; }, "LoginDialog" },
        { "purchase of a non-member", 7, 1, [] { return new PayEvent; }, "VIPRightShowDialog" },
    };
    auto window = shownWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signIn(c.id, c.level);
        refresh(*window);
        const size_t before = commands().size();
        // Collects visible top-level widgets whose class name matches exactly.
        const auto open = [&] {
            QList<QDialog*> dialogs;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->metaObject()->className() == QByteArray(c.dialog))
                    dialogs << static_cast<QDialog*>(widget);
            }
            return dialogs;
        };
        // From inside the dialogs' loops: a second one is counted and closed at once, so that a fault ends
        // instead of nesting a thousand deep.
        int mostAtOnce = 0;
        QTimer watch;
        // A zero interval makes the timer fire on every pass of whichever event loop runs,
        // including the dialog's modal loop.
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QList<QDialog*> dialogs = open();
            mostAtOnce = std::max(mostAtOnce, int(dialogs.size()));
            if (dialogs.size() > 1)
                qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        });
        watch.start();
        // Inside the first one's loop the other requests arrive; then it is closed.
        bool asked = false;
        bool stayedOpen = false;
        QTimer inside;
        inside.setInterval(0);
        // Fires once the first dialog is visible and stops itself, so it runs only once. It then
        // sends and flushes the other requests inside that dialog's loop, notes whether the first
        // dialog is still visible, and rejects it.
        QObject::connect(&inside, &QTimer::timeout, [&] {
            const QList<QDialog*> dialogs = open();
            if (dialogs.isEmpty())
                return;
            inside.stop();
            // QPointer becomes null if the dialog is deleted while the requests are handled, so
            // the later checks never touch a deleted object.
            const QPointer<QDialog> first = dialogs.first();
            asked = true;
            for (int i = 1; i < kRequests; ++i)
                EventDeliverer::instance()->deliver(c.request());
            QCoreApplication::sendPostedEvents();
            stayedOpen = first && first->isVisible();
            if (first)
                first->reject();
        });
        inside.start();
        // The first request is sent from the test itself; the modal loop it starts is what runs
        // both timers.
        EventDeliverer::instance()->deliver(c.request());
        QCoreApplication::sendPostedEvents();
        // Passes once the inner timer has run and no matching dialog is visible any more.
        ASSERT_TRUE(waitUntil([&] { return asked && open().isEmpty(); }));
        EXPECT_TRUE(stayedOpen);
        // Exactly one dialog was visible at the most crowded moment.
        EXPECT_EQ(mostAtOnce, 1);
        EXPECT_EQ(commands().substr(before), "") << "refused: nothing is bought";
    }
}

TEST_F(AccountTest, ShareLinkGoesToTheClipboard)
{
    const struct {
        const char* host;
        QString link;
    } cases[] = {
        { "https://h:4433/cmdApi", QStringLiteral("https://h:4433/?id=12345678") },
        { "https://h:4433", QStringLiteral("https://h:4433/?id=12345678") },
        // Only a host that ends in the path loses it.
        { "https://h/cmdApi/v2", QStringLiteral("https://h/cmdApi/v2/?id=12345678") },
    };
    // With the tips switched off, a click copies the link without a dialog.
    CD->config->set(kCfgShowCopyTips, "0");
    auto window = shownWindow();
    // Sets the meeting key that the copied link carries.
    window->slot_ShowMeetingKey(QStringLiteral("12345678"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        setData(kDataNetMeetingHost, bg::Value(c.host));
        // A ModalCloser without a handler only records; any dialog that shows up fails the check
        // below.
        ModalCloser unexpected;
        QTest::mouseClick(child(*window, "pushButton_copy_share"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), c.link);
        EXPECT_TRUE(unexpected.seenClass.isEmpty()) << "tips are switched off";
    }
}

TEST_F(AccountTest, CopyTipsAreRememberedAfterNotRemind)
{
    setData(kDataNetMeetingHost, bg::Value("https://h:4433/cmdApi"));
    auto window = shownWindow();
    window->slot_ShowMeetingKey(QStringLiteral("12345678"));

    QWidget* parent = nullptr;
    // Ticks "not remind" and accepts, and records the dialog's parent, which must be the window.
    ModalCloser tick([&](QDialog* dialog) {
        parent = dialog->parentWidget();
        child<QCheckBox>(*dialog, "checkBox_not_reminder")->click();
        dialog->accept();
    });
    QTest::mouseClick(child(*window, "pushButton_copy_share"), Qt::LeftButton);
    EXPECT_EQ(tick.seenClass, QByteArray("CopyShareTipsDialog"));
    EXPECT_EQ(parent, window.get());
    EXPECT_EQ(CD->config->get(kCfgShowCopyTips), "0");
    // Saved, not only kept in memory.
    EXPECT_NE(read_text(CD->config->path()).find("show_copy_tips : 0"), std::string::npos);
    // Waits until the tips dialog is gone from the window before the second click.
    EXPECT_TRUE(waitUntil([&] { return window->findChild<CopyShareTipsDialog*>() == nullptr; }));

    ModalCloser none;
    QTest::mouseClick(child(*window, "pushButton_copy_share"), Qt::LeftButton);
    EXPECT_TRUE(none.seenClass.isEmpty());
    // The second click copies silently, and the link is built the same way as in
    // ShareLinkGoesToTheClipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://h:4433/?id=12345678"));
}

TEST_F(AccountTest, CopyTipsStayOnWithoutNotRemind)
{
    auto window = shownWindow();
    window->slot_ShowMeetingKey(QStringLiteral("1"));
    ModalCloser ok([](QDialog* dialog) { dialog->accept(); });
    QTest::mouseClick(child(*window, "pushButton_copy_share"), Qt::LeftButton);
    EXPECT_EQ(ok.seenClass, QByteArray("CopyShareTipsDialog"));
    // Accepting without the tick leaves the setting at "1", so the next copy asks again.
    EXPECT_EQ(CD->config->get(kCfgShowCopyTips), "1");
}

// SetUp left the user id at 0, so each refresh takes the signed-out path. With the host flag unset
// or true, CloseMeeting is posted before V3Logout and the token is cleared; a viewer gets only
// V3Logout and keeps the token.
TEST_F(AccountTest, LogoutEndsAHostedMeeting)
{
    const struct {
        const char* what;
        int isHost; // -1: unset
        QVector<int> delivered;
        const char* token;
    } cases[] = {
        { "host unset counts as host", -1, { UserEventType::CloseMeeting, UserEventType::V3Logout }, "" },
        { "viewer", 0, { UserEventType::V3Logout }, "token" },
    };
    auto window = shownWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setData(kDataMeetingToken, bg::Value("token"));
        if (c.isHost >= 0)
            setData(kDataMeetingIsHost, bg::Value(c.isHost != 0));
        else
            CD->data->erease_data(kDataMeetingIsHost);
        // Records only these two event types, in the order they are delivered.
        EventRecorder recorder { UserEventType::CloseMeeting, UserEventType::V3Logout };
        refresh(*window);
        // The logout events are posted, so they are flushed before the recorder is read.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(recorder.types, c.delivered);
        EXPECT_EQ(CD->data->get_data(kDataMeetingToken, bg::Value("<none>")).toStdString(), c.token);
    }
}

TEST_F(AccountTest, LoginCallbackMarksTheLoginWithoutLoggingTheToken)
{
    auto window = shownWindow();
    TempDir logDir;
    // "w+" creates or truncates the file for both writing and reading.
    FILE* log = std::fopen(logDir.file("log.txt").c_str(), "w+");
    ASSERT_NE(log, nullptr);
    // Saves the logger's stream and level, so they can be put back after the call.
    FILE* previousFile = CD->logger->file();
    const int previousLevel = CD->logger->level();
    CD->logger->set_file(log);
    CD->logger->set_level(5);
    // An empty error text and code 0 take the success path. The reply holds a name and three
    // secret values: the log must show the name and none of the secrets.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_loginCallBack",
        Q_ARG(QString,
            QStringLiteral(R"({"result":{"name":"Alice","token":"s3cret","list":[{"accessToken":"x9"}],)"
                           R"("room_pwd":"r00mpw"}})")),
        Q_ARG(QString, QString()), Q_ARG(int, 0)));
    CD->logger->set_level(previousLevel);
    // Taking the borrowed stream closed the logger's own file: only the console can be handed back, and
    // without it the logger opens its own file again at the next record.
    CD->logger->set_file(previousFile == stdout ? stdout : nullptr);
    std::fclose(log);
    // The success path sets the login mark in the data store.
    EXPECT_TRUE(CD->data->get_data(kDataIsLogin, bg::Value(false)).toBool());
    const std::string logged = read_text(logDir.file("log.txt"));
    EXPECT_NE(logged.find("执行成功："), std::string::npos) << logged;
    EXPECT_NE(logged.find("Alice"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("x9"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("r00mpw"), std::string::npos) << logged;

    // Erased first, so it is clear the failure path does not set it again.
    CD->data->erease_data(kDataIsLogin);
    QString text;
    ModalCloser answer([&](QDialog* dialog) {
        text = dialog->windowTitle();
        dialog->accept();
    });
    // A non-zero code with an error text shows a QMessageBox with the failure caption as its
    // title, and leaves the login mark unset.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_loginCallBack", Q_ARG(QString, QString()),
        Q_ARG(QString, QStringLiteral("密码错误")), Q_ARG(int, 5)));
    EXPECT_EQ(answer.seenClass, QByteArray("QMessageBox"));
    EXPECT_EQ(text, QStringLiteral("失败提示"));
    EXPECT_FALSE(CD->data->get_data(kDataIsLogin, bg::Value(false)).toBool());
}

// The avatar comes from the local service into a temporary folder of this test.
class AvatarTest : public AccountTest {
protected:
    // Redirects the temp folder, starts the image service and signs in a user whose id maps to a
    // known avatar file name.
    void SetUp() override
    {
        AccountTest::SetUp();
        ASSERT_TRUE(tempDir.isValid());
        // Points TMPDIR at the test folder; the assert confirms that Qt's temp path follows it.
        tmpdir = std::make_unique<ScopedEnv>("TMPDIR", tempDir.path().toStdString());
        ASSERT_EQ(QDir::tempPath(), tempDir.path());

        devservice::Service::Options options;
        // Plain HTTP, so the download needs no certificate.
        options.https = false;
        service = std::make_unique<devservice::Service>(options);
        devservice::Route image;
        image.signedBody = false;
        // Default reply for the avatar path is the fixed picture bytes; tests replace it with
        // script().
        image.handler = [](const devservice::RecordedRequest&) {
            devservice::ScriptedReply reply;
            reply.rawBody = kPicture;
            return reply;
        };
        service->addRoute(kAvatarPath, image);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;

        // Only the low 32 bits name the file, as a signed number.
        signIn((1LL << 32) | 0xffffffffLL, 1);
        avatarFile = tempDir.filePath(QStringLiteral("-1.jpg"));
    }

    void TearDown() override
    {
        // Waits up to 30 s for downloads still on the global pool, before the service they talk to
        // is stopped.
        QThreadPool::globalInstance()->waitForDone(30000);
        service.reset();
        tmpdir.reset();
        AccountTest::TearDown();
    }

    void useAvatar(const std::string& path)
    {
        // The avatar URL is the service's base URL followed by the path.
        setData(kDataUserAvatar, bg::Value(service->baseUrl() + path));
    }

    QStringList leftInTemp() const
    {
        // Lists hidden entries too, so a leftover partial download cannot hide.
        return QDir(tempDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static std::string contents(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable path gives "<unreadable>", which
        // QuittingAbandonsAStalledDownload checks for.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }

    static constexpr char kAvatarPath[] = "/avatar/7.jpg";
    static inline const std::string kPicture = "new picture";

    QTemporaryDir tempDir;
    std::unique_ptr<ScopedEnv> tmpdir;
    std::unique_ptr<devservice::Service> service;
    QString avatarFile;
};

// Each case puts an old file or a folder where the avatar goes, then downloads. Only a 2xx reply
// with a file that can be replaced changes the picture and the style.
TEST_F(AvatarTest, DownloadReplacesTheOldPictureOrKeepsIt)
{
    const struct {
        const char* what;
        int status; // 0: the route's picture; 2xx: the picture with that status
        bool renameFails;
        bool replaced;
    } cases[] = {
        { "200 replaces the file", 0, false, true },
        { "206 replaces the file", 206, false, true },
        { "404 leaves the old one", 404, false, false },
        { "500 leaves the old one", 500, false, false },
        { "a failed rename leaves the old one", 0, true, false },
    };
    auto window = shownWindow();
    auto* avatar = child<QLabel>(*window, "label_title_pic");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the folder or file left at the avatar's path by the previous case.
        QDir(avatarFile).removeRecursively();
        QFile::remove(avatarFile);
        if (c.renameFails) {
            // A folder in the avatar's place cannot be replaced by a file.
            ASSERT_TRUE(QDir().mkpath(avatarFile + QStringLiteral("/inside")));
        } else {
            QFile old(avatarFile);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old picture");
        }
        // Refreshing with no avatar URL puts the default style in place, to compare against
        // afterwards.
        CD->data->erease_data(kDataUserAvatar);
        refresh(*window);
        const QString defaultStyle = avatar->styleSheet();
        // A non-zero status scripts one reply: its body is the new picture when the case expects a
        // replacement, and other text otherwise.
        if (c.status) {
            devservice::ScriptedReply reply;
            reply.status = c.status;
            reply.rawBody = c.replaced ? kPicture : "no such picture";
            service->script(kAvatarPath, reply);
        }
        useAvatar(kAvatarPath);
        refresh(*window);

        // The download runs on the global thread pool. Once the pool is done the file is final,
        // and any style update is waiting in the event loop.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        if (c.replaced) {
            EXPECT_TRUE(waitUntil([&] { return avatar->styleSheet() != defaultStyle; }));
            EXPECT_TRUE(
                avatar->styleSheet().contains(QStringLiteral("border-image:url(%1)").arg(avatarFile)));
            EXPECT_EQ(contents(avatarFile), kPicture);
        } else {
            // Handles any queued update, so an unchanged style means that none was sent.
            QCoreApplication::processEvents();
            EXPECT_EQ(avatar->styleSheet(), defaultStyle);
            if (c.renameFails)
                EXPECT_TRUE(QFileInfo(avatarFile).isDir());
            else
                EXPECT_EQ(contents(avatarFile), "old picture");
        }
        // Whether the download succeeds or fails, only "-1.jpg" remains, as a file or a folder.
        EXPECT_EQ(leftInTemp(), QStringList { QStringLiteral("-1.jpg") }) << "no temporary file is left";
    }
}

TEST_F(AvatarTest, DownloadOutlivingTheWindowTouchesNothing)
{
    // A 300 ms delay keeps the download running after the window is destroyed at the end of the
    // block below.
    devservice::ScriptedReply slow;
    slow.rawBody = kPicture;
    slow.delayMs = 300;
    service->script(kAvatarPath, slow);
    useAvatar(kAvatarPath);
    {
        auto window = shownWindow();
        refresh(*window);
    }
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // One request was made, and the file is still written even though the window is gone.
    EXPECT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(contents(avatarFile), kPicture);
}

// Quitting abandons a stalled download: the exit (which waits for the thread pool) does not wait for it.
// The application quits once per process; ctest runs every case in a process of its own.
TEST_F(AvatarTest, QuittingAbandonsAStalledDownload)
{
    devservice::ScriptedReply stalled;
    stalled.rawBody = kPicture;
    stalled.delayMs = 8000;
    service->script(kAvatarPath, stalled);
    useAvatar(kAvatarPath);
    auto window = shownWindow();
    refresh(*window);
    // Quits 300 ms in, while the 8000 ms reply is still outstanding.
    QTimer::singleShot(300, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    QElapsedTimer waited;
    waited.start();
    // The 4000 ms bound is half the stall, so the pool must finish without waiting for the reply.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(4000)) << "the download still holds the exit";
    EXPECT_LT(waited.elapsed(), 4000);
    EXPECT_EQ(contents(avatarFile), "<unreadable>") << "an abandoned download stores nothing";
}

// Runs once per process: after the bridge is set up, it loads the recorder module and requires
// that exactly one module loaded.
class MembershipEnvironment : public BridgeEnvironment {
public:
    void SetUp() override
    {
        BridgeEnvironment::SetUp();
        const char* names[] = { kRecorderModule };
        ASSERT_EQ(bg::LoadModules(names, 1, true), 1);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // QApplication is built before gtest parses the arguments, because the widgets and the
    // clipboard need it.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the environment and runs its SetUp before the first test.
    testing::AddGlobalTestEnvironment(new MembershipEnvironment);
    return RUN_ALL_TESTS();
}
