// The real plug-in, loaded by the framework by name, answering the program's commands.
#include "Main/shell_env.h"
#include "support/safety_bound.h"

#include <devservice/service.h>

#include <bridge/abstract_app.h>
#include <bridge/abstract_logger.h>
#include <bridge/app.h>
#include <bridge/bridge_init.h>
#include <bridge/interface.h>
#include <bridge/valuemap.h>

#pragma push_macro("emit")
#undef emit
#include <bridge/signal.h>
#pragma pop_macro("emit")

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Set by PluginEnvironment for the whole run so free helpers and tests can script the service and
// read its requests; null before its SetUp and after its TearDown.
devservice::Service* service = nullptr;

// One global environment starts a local HTTP service, points the bridge app at it and loads the
// plug-in by file name, so every test shares one plug-in instance and whatever state it keeps.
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
        // Properties are set before LoadModules so the plug-in sees them when it starts;
        // user_version_check true makes the start skip its version check, which the last version
        // test relies on.
        CD->app->set_property("host", bg::Value(m_service->baseUrl() + "/goapi"), false);
        CD->app->set_property("product_type", bg::Value(23000), false);
        CD->app->set_property("user_version_check", bg::Value(true), false);
        const char* names[] = { "libMemvia.so" };
        // LoadModules returns how many modules loaded, so 1 means the plug-in was found and
        // initialised.
        ASSERT_EQ(bg::LoadModules(names, 1, true), 1);
    }
    void TearDown() override
    {
        // The framework is torn down before the service is reset, so the plug-in stops while the
        // service it talks to still exists.
        BridgeEnvironment::TearDown();
        service = nullptr;
        m_service.reset();
    }

private:
    std::unique_ptr<devservice::Service> m_service;
};

// Collects every answer a command gives; wait pumps the event loop until at least `count` answers
// arrived or the deadline passes.
struct Answers {
    std::vector<bg::Value> values;
    bg::MsgCallback callback()
    {
        return [this](const bg::Value& value) { values.push_back(value); };
    }
    bool wait(size_t count = 1, int deadlineMs = 20000)
    {
        return QTest::qWaitFor([&] { return values.size() >= count; }, deadlineMs);
    }
};

// Sends command `id` to the plug-in named "Memvia" through the framework; without a callback an
// empty MsgCallback is passed.
bg::Value send(int id, const bg::Value& msg, const bg::MsgCallback& cb = {})
{
    return CD->send("Memvia", id, msg, cb);
}

// Counts recorded requests whose path equals `path` exactly, repeats included.
size_t requestsOn(const std::string& path)
{
    size_t count = 0;
    for (const auto& request : service->requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// The parse result is discarded, so a bad text shows up later as a failed comparison of its
// members.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Builds the map command 301 takes: the account and password under those keys.
bg::Value accountLogin(const char* account, const char* password)
{
    bg::ValueMap map;
    map["account"] = bg::Value(account);
    map["password"] = bg::Value(password);
    return bg::Value(map);
}

// Answers the next modal dialog with `act` once it is shown.
void answerNextModal(std::function<void(QDialog*)> act)
{
    // Polls every 10 ms because the dialog runs modal inside send, and the caller cannot act until
    // send returns.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // No modal dialog yet: keep polling.
        if (!dialog)
            return;
        // Stops and schedules its own deletion before acting, so closing the dialog cannot make
        // the timer act a second time.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(10);
}

// Command 202 returns the plug-in's bg::Interface as a void pointer; commands 100 and 311 must
// return that same pointer.
TEST(MemviaModule, EveryCommandAnswersWithTheModuleItself)
{
    const bg::Value module = send(202, bg::Value());
    ASSERT_EQ(module.type(), bg::Value::VT_VOID);
    ASSERT_NE(module.toVoid(), nullptr);
    auto* component = static_cast<bg::Interface*>(module.toVoid());
    EXPECT_STREQ(component->name, "Memvia");
    // Even with a null widget pointer, command 100 returns the module.
    EXPECT_EQ(send(100, bg::Value(static_cast<void*>(nullptr))).toVoid(), module.toVoid());
    EXPECT_EQ(send(311, bg::Value()).toVoid(), module.toVoid());
}

// None of these ids calls the callback; 200 ms gives a late answer time to arrive.
TEST(MemviaModule, UnknownCommandsNeverAnswer)
{
    Answers answers;
    for (int id : { 202, 205, 209, 210, 220, 99, 312 })
        send(id, bg::Value(), answers.callback());
    QTest::qWait(200);
    EXPECT_TRUE(answers.values.empty());
}

TEST(MemviaModule, FramelessFrameOnlyForARealWidget)
{
    QDialog dialog;
    dialog.setProperty("header_visible", false);
    // A null pointer first must leave nothing that stops the real widget from being framed.
    send(100, bg::Value(static_cast<void*>(nullptr)));
    send(100, bg::Value(static_cast<void*>(&dialog)));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A second command keeps the one frame.
    const int children = dialog.children().size();
    send(100, bg::Value(static_cast<void*>(&dialog)));
    EXPECT_EQ(dialog.children().size(), children);
}

TEST(MemviaModule, MessageFormsAnswerTheChoice)
{
    const struct {
        const char* what;
        int id;
        bool asMap;
        // Buttons are found by object name; `buttons` counts children whose names match ^vf_btn_.
        const char* button; // null: Escape
        int expected;
        int buttons;
    } cases[] = {
        { "notice, OK", 200, false, "vf_btn_ok", 1, 1 },
        { "question, OK", 201, true, "vf_btn_ok", 1, 2 },
        { "question, Cancel", 201, true, "vf_btn_cancel", 0, 2 },
        { "notice, Escape", 200, true, nullptr, 0, 1 },
    };
    QWidget parent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        QString shownTitle;
        int shownButtons = 0;
        QWidget* shownParent = nullptr;
        // Installed before send because send blocks in the modal form until this timer answers it.
        answerNextModal([&](QDialog* dialog) {
            shownTitle = dialog->windowTitle();
            shownButtons = dialog->findChildren<QPushButton*>(QRegularExpression("^vf_btn_")).size();
            shownParent = dialog->parentWidget();
            if (c.button)
                QTest::mouseClick(dialog->findChild<QPushButton*>(c.button), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // A plain string gives no parent; the map form carries the parent and the text.
        bg::Value msg("纯文本");
        if (c.asMap) {
            bg::ValueMap map;
            map["parent"] = bg::Value(static_cast<void*>(&parent));
            map["text"] = bg::Value("要继续吗？");
            msg = bg::Value(map);
        }
        send(c.id, msg, answers.callback());
        // The form was modal: the answer is there when the command returns.
        ASSERT_EQ(answers.values.size(), 1u);
        // OK answers 1; Cancel and Escape answer 0.
        EXPECT_EQ(answers.values[0].toInt(), c.expected);
        EXPECT_EQ(shownTitle, QStringLiteral("提示"));
        EXPECT_EQ(shownButtons, c.buttons);
        EXPECT_EQ(shownParent, c.asMap ? &parent : nullptr);
    }
}

// Each test listens on vipstate_sig and records signal and callback in one ordered list, so a test
// can check which came first.
class LoginCommands : public testing::Test {
protected:
    void SetUp() override
    {
        listener = CD->signal->connect("vipstate_sig", [this](const char*, const bg::Value& value, auto) {
            events.push_back("signal");
            signalled = value.toStdString();
        });
    }
    void TearDown() override
    {
        CD->signal->remove("vipstate_sig", listener);
        // Command 310 logs out after every test so the next one starts signed out.
        send(310, bg::Value());
    }

    bg::MsgCallback recording(Answers& answers)
    {
        return [this, &answers](const bg::Value& value) {
            events.push_back("callback");
            answers.values.push_back(value);
        };
    }

    int listener = -1;
    std::vector<std::string> events;
    std::string signalled;
};

TEST_F(LoginCommands, SuccessfulLoginSignalsBeforeItAnswers)
{
    Answers answers;
    send(301, accountLogin("demo", "demo1234"), recording(answers));
    ASSERT_TRUE(answers.wait());
    const bg::ValueMap reply = answers.values[0].toMap();
    EXPECT_EQ(reply.get_data("errcode", bg::Value(-99999)).toInt(), 0);
    // The signal reaches the program before the login callback does.
    EXPECT_EQ(events, (std::vector<std::string> { "signal", "callback" }));
    const Json::Value info = parsed(reply.get_data("result", bg::Value("")).toStdString());
    EXPECT_EQ(info["user_id"].asInt(), 10001);
    // The signal carries exactly the result text the callback receives.
    EXPECT_EQ(signalled, reply.get_data("result", bg::Value("")).toStdString());
    EXPECT_TRUE(service->requests().back().path == "/goapi/user/checkLoginByAccount");
}

TEST_F(LoginCommands, FailuresEmitNothing)
{
    devservice::ScriptedReply noAccount;
    // errcode 0 with user_id 0 means no account, and the plug-in answers -11.
    noAccount.rawBody = R"({"errcode":0,"errmsg":"","encrypt":0,"result":"{\"user_id\":0}"})";
    devservice::ScriptedReply emptyResult;
    emptyResult.rawBody = R"({"errcode":0,"errmsg":"","encrypt":0,"result":""})";
    devservice::ScriptedReply notJson;
    notJson.rawBody = R"({"errcode":0,"errmsg":"","encrypt":0,"result":"<html>"})";
    // Ids beyond 64 bits are no ids.
    devservice::ScriptedReply hugeId;
    // 1e19 is above the largest signed 64-bit value, about 9.22e18, so it is refused.
    hugeId.rawBody = R"({"errcode":0,"errmsg":"","encrypt":0,"result":"{\"user_id\":1e19}"})";
    devservice::ScriptedReply maxUnsignedId;
    // 18446744073709551615 is 2^64-1: it fits an unsigned 64-bit integer but not a signed one, and
    // is refused too.
    maxUnsignedId.rawBody
        = R"({"errcode":0,"errmsg":"","encrypt":0,"result":"{\"user_id\":18446744073709551615}"})";
    // The token goes back in a header line: one that is no visible ASCII of a bounded length is no token.
    const auto withToken = [](const std::string& token) {
        devservice::ScriptedReply reply;
        reply.rawBody = R"({"errcode":0,"errmsg":"","encrypt":0,"result":"{\"user_id\":10001,\"token\":\")"
            + token + R"(\"}"})";
        return reply;
    };
    const struct {
        const char* what;
        std::optional<devservice::ScriptedReply> scripted;
        const char* password;
        int errcode;
    } cases[] = {
        { "wrong password", std::nullopt, "nope", 1001 },
        { "result without an account", noAccount, "demo1234", -11 },
        { "empty result", emptyResult, "demo1234", -11 },
        { "result that is no JSON", notJson, "demo1234", -11 },
        { "user id 1e19", hugeId, "demo1234", -11 },
        { "user id 2^64-1", maxUnsignedId, "demo1234", -11 },
        { "token with a line break", withToken(R"(tok-bad\\r\\nX-Injected: yes)"), "demo1234", -11 },
        { "token beyond ASCII", withToken("tok-bad-\xc3\xa4"), "demo1234", -11 },
        { "token too long", withToken("tok-bad" + std::string(5000, 'x')), "demo1234", -11 },
        { "refused by the service", devservice::ScriptedReply::failure(-10, "已绑定"), "demo1234", -10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        if (c.scripted)
            service->script("/goapi/user/checkLoginByAccount", *c.scripted);
        Answers answers;
        send(301, accountLogin("demo", c.password), recording(answers));
        ASSERT_TRUE(answers.wait());
        EXPECT_EQ(answers.values[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), c.errcode);
        // Every failure carries a non-empty errmsg.
        EXPECT_FALSE(answers.values[0].toMap().get_data("errmsg", bg::Value("")).toStdString().empty());
        // Only the callback runs on failure; no signal is emitted.
        EXPECT_EQ(events, (std::vector<std::string> { "callback" }));
    }
    // The plug-in writes a log file of its own.
    const bg::Interface* plugin = static_cast<bg::Interface*>(send(202, bg::Value()).toVoid());
    // Flushes the plug-in's log stream so the file on disk holds every line written so far.
    std::fflush(plugin->logger->file());
    QFile file(QString::fromStdString(plugin->logger->path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string log = file.readAll().toStdString();
    EXPECT_NE(log.find("login result refused: the token"), std::string::npos) << log;
    // Every refused token starts with tok-bad, so finding it anywhere in the log means a token was
    // written there.
    EXPECT_EQ(log.find("tok-bad"), std::string::npos) << "the refused token is not logged";
}

TEST_F(LoginCommands, UserIdsBeyond32BitsReachTheProgramWhole)
{
    // 2^31, 2^32 and 2^53+1: beyond int, beyond unsigned int, and past the integers a double holds
    // exactly.
    for (const char* id : { "2147483648", "4294967296", "9007199254740993" }) {
        SCOPED_TRACE(id);
        devservice::ScriptedReply wide;
        wide.rawBody = std::string(R"({"errcode":0,"errmsg":"","encrypt":0,"result":"{\"user_id\":)") + id
            + R"(,\"token\":\"t\"}"})";
        service->script("/goapi/user/checkLoginByAccount", wide);
        Answers answers;
        send(301, accountLogin("demo", "demo1234"), recording(answers));
        ASSERT_TRUE(answers.wait());
        const bg::ValueMap reply = answers.values[0].toMap();
        ASSERT_EQ(reply.get_data("errcode", bg::Value(-99999)).toInt(), 0);
        const Json::Value info = parsed(reply.get_data("result", bg::Value("")).toStdString());
        EXPECT_TRUE(info["user_id"].isIntegral());
        // asLargestInt and stoll compare the full 64-bit value, so rounding through int or double
        // would show here.
        EXPECT_EQ(info["user_id"].asLargestInt(), std::stoll(id));
        EXPECT_EQ(signalled, reply.get_data("result", bg::Value("")).toStdString());
    }
}

TEST_F(LoginCommands, LogoutAnswersAtOnceWithTheEmptyAccount)
{
    Answers login;
    send(301, accountLogin("demo", "demo1234"), login.callback());
    ASSERT_TRUE(login.wait());
    Answers answers;
    send(310, bg::Value(), answers.callback());
    // No wait: logout answers inside the command.
    ASSERT_EQ(answers.values.size(), 1u);
    const bg::ValueMap reply = answers.values[0].toMap();
    EXPECT_EQ(reply.get_data("errcode", bg::Value(-99999)).toInt(), 0);
    EXPECT_EQ(reply.get_data("errmsg", bg::Value("")).toStdString(), "");
    const Json::Value info = parsed(reply.get_data("result", bg::Value("")).toStdString());
    // The signed-out account is user_id 0 with an empty token.
    EXPECT_EQ(info["user_id"].asInt(), 0);
    EXPECT_EQ(info["token"].asString(), "");
}

TEST(MemviaModule, NetRequestPostsTheRequestText)
{
    Json::Value request(Json::objectValue);
    // net_url is a full URL; the answer below is the service's versionCheck reply, so the request
    // went there.
    request["net_url"] = service->baseUrl() + "/goapi/versionCheck";
    request["app_name"] = "Tavimeet";
    request["mac_addr"] = "m";
    request["device_name"] = "d";
    request["machine_code"] = "c";
    Answers answers;
    send(300, bg::Value(request.toStyledString()), answers.callback());
    ASSERT_TRUE(answers.wait());
    EXPECT_EQ(answers.values[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), 0);
    // "1.0.0" is the version the local service's versionCheck returns.
    EXPECT_EQ(parsed(answers.values[0].toMap().get_data("result", bg::Value("")).toStdString())["version"]
                  .asString(),
        "1.0.0");

    Answers refused;
    // A request text that is not JSON is answered with -1.
    send(300, bg::Value("not json"), refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.values[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), -1);
}

// Kept last among the version tests: the first reply stays for the life of the process.
TEST(MemviaModuleVersion, NoCheckAtStartThenTheFirstReplyIsKept)
{
    // Zero because PluginEnvironment set user_version_check, so loading the plug-in sent no check.
    EXPECT_EQ(requestsOn("/goapi/versionCheck"), 0u) << "user_version_check is set";
    devservice::ScriptedReply gone;
    // A 404 with a plain body: the answer carries -404 and the body as errmsg, as the checks below
    // show.
    gone.status = 404;
    gone.rawBody = "gone";
    service->script("/goapi/versionCheck", gone);
    Answers first;
    send(311, bg::Value(), first.callback());
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.values[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), -404);
    EXPECT_EQ(requestsOn("/goapi/versionCheck"), 1u);

    Answers later;
    send(311, bg::Value(), later.callback());
    // Answered inside the command, from the stored reply.
    ASSERT_EQ(later.values.size(), 1u);
    EXPECT_EQ(later.values[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), -404);
    EXPECT_EQ(later.values[0].toMap().get_data("errmsg", bg::Value("")).toStdString(), "gone");
    QTest::qWait(100);
    // Still one request after 100 ms: the stored reply is not refreshed.
    EXPECT_EQ(requestsOn("/goapi/versionCheck"), 1u);
}

} // namespace

// QApplication comes first because the plug-in builds widgets and dialogs; gtest takes ownership
// of the environment passed to AddGlobalTestEnvironment.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PluginEnvironment);
    return RUN_ALL_TESTS();
}

namespace {

// The visible top-level dialogs of a class of the plug-in.
std::vector<QWidget*> shownDialogs(const char* className)
{
    // Compares the exact class name from the meta-object and skips hidden widgets.
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == className && widget->isVisible())
            found.push_back(widget);
    }
    return found;
}

// A map holding only the parent, the form commands 210 and 220 take here.
bg::Value withParent(QWidget* parent)
{
    bg::ValueMap map;
    map["parent"] = bg::Value(static_cast<void*>(parent));
    return bg::Value(map);
}

} // namespace

TEST(MemviaModule, AccountAndPurchaseDialogsAreKeptAndReused)
{
    // The plug-in is shared by all tests, so a logout first clears any purchase dialog still open.
    send(310, bg::Value()); // closes a purchase dialog an earlier command left open
    QTest::qWait(100);
    QWidget first;
    QWidget second;
    send(210, withParent(&first));
    ASSERT_EQ(shownDialogs("UserInfoDialog").size(), 1u);
    QWidget* account = shownDialogs("UserInfoDialog")[0];
    EXPECT_EQ(account->parentWidget(), &first);
    // A second 210 reuses the same account dialog and moves it under the new parent.
    send(210, withParent(&second));
    ASSERT_EQ(shownDialogs("UserInfoDialog").size(), 1u);
    EXPECT_EQ(shownDialogs("UserInfoDialog")[0], account) << "the same dialog, re-parented";
    EXPECT_EQ(account->parentWidget(), &second);
    // Detached from both stack widgets so their destruction at the end of the test does not delete
    // the plug-in's dialog; passing the flags keeps it a window.
    account->setParent(nullptr, account->windowFlags()); // it outlives both windows
    account->hide();

    send(220, withParent(&first));
    ASSERT_EQ(shownDialogs("VipPayDialog").size(), 1u);
    // QPointer turns null when the dialog is deleted, which the logout wait below relies on.
    QPointer<QWidget> purchase = shownDialogs("VipPayDialog")[0];
    send(220, withParent(&second));
    EXPECT_EQ(shownDialogs("VipPayDialog"), std::vector<QWidget*> { purchase.data() })
        << "the open one again";
    // A second 220 while one is open shows that one again and keeps its first parent.
    EXPECT_EQ(purchase->parentWidget(), &first);

    // Logging out closes it; the next command makes a new one.
    send(310, bg::Value());
    // Logout deletes the purchase dialog, not just hides it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return purchase.isNull(); }, testsupport::kSafetyBoundMs));
    send(220, withParent(&second));
    ASSERT_EQ(shownDialogs("VipPayDialog").size(), 1u);
    EXPECT_EQ(shownDialogs("VipPayDialog")[0]->parentWidget(), &second);
    QPointer<QWidget> again = shownDialogs("VipPayDialog")[0];
    // Closing it deletes it too, as the null QPointer shows.
    again->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.isNull(); }, testsupport::kSafetyBoundMs));
}
