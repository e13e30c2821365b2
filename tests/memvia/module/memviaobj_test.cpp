// The version check's reply and countdown, and the module object without an admin.
#include "memviaobj.h"
#include "modulememvia.h"

#include "memvia/memvia_fixture.h"
#include "support/safety_bound.h"

#include <bridge/valuemap.h>

#include <QThread>

namespace {

// Each version-check test runs against the fixture's local service with the countdown shortened
// and the exit call captured, so no test ends the process.
class VersionCheckTest : public MembershipFixture {
protected:
    void SetUp() override
    {
        MembershipFixture::SetUp();
        // A 1 ms step lets a started countdown finish well inside the waits below; TearDown puts
        // the 1000 ms step back.
        MemviaObj::setCountdownStepMs(1);
        // Records each exit code and the thread that asked for it, so a test can check that the
        // exit came on the test's own thread.
        MemviaObj::setExitFunction([this](int code) {
            exits.push_back(code);
            exitThread = QThread::currentThread();
        });
    }
    void TearDown() override
    {
        // Both settings are static, so clearing the hook and restoring the step keeps later tests
        // from inheriting this fixture's values.
        MemviaObj::setExitFunction({});
        MemviaObj::setCountdownStepMs(1000);
    }

    std::vector<int> exits;
    QThread* exitThread = nullptr;
};

TEST_F(VersionCheckTest, OnlyCodesOfTheRetiredRangeEndTheApplication)
{
    const struct {
        int errcode;
        bool ends;
    } cases[] = { { -10000, true }, { -10099, true }, { -9999, false }, { -10100, false }, { 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errcode);
        exits.clear();
        // Code 0 scripts a success reply; any other code scripts a failure carrying that code.
        service->script("/goapi/versionCheck",
            c.errcode ? devservice::ScriptedReply::failure(c.errcode, "版本过旧")
                      : devservice::ScriptedReply::success(Json::Value("{}")));
        MemviaObj object;
        std::vector<bg::Value> replies;
        object.versionCheck([&](const bg::Value& reply) { replies.push_back(reply); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.empty(); }, testsupport::kSafetyBoundMs));
        // The -99999 default makes a missing errcode fail the comparison instead of matching a
        // case.
        EXPECT_EQ(replies[0].toMap().get_data("errcode", bg::Value(-99999)).toInt(), c.errcode);
        if (c.ends) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, testsupport::kSafetyBoundMs));
            EXPECT_EQ(exits, std::vector<int> { 0 });
            EXPECT_EQ(exitThread, QThread::currentThread());
        } else {
            // Long enough for the 1 ms countdown to have fired had it started.
            QTest::qWait(200);
            EXPECT_TRUE(exits.empty());
        }
    }
}

TEST_F(VersionCheckTest, StartChecksUnlessTheProgramSaysItDoes)
{
    for (bool skip : { true, false }) {
        SCOPED_TRACE(skip);
        service->clearRequests();
        component.app->set_property("user_version_check", bg::Value(skip), false);
        // The module gets the fixture's app, so start() reads user_version_check from the property
        // set just above.
        ModuleMemvia module(nullptr);
        module.app = component.app;
        module.start();
        QTest::qWait(300);
        // lastRequest returns an empty path when no check was sent, so an empty path must match a
        // skipped check.
        EXPECT_EQ(lastRequest("/goapi/versionCheck").path.empty(), skip);
        // The reply arrives for this object only while it lives.
        if (!skip) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return module.object().versionReply().isValid(); }, testsupport::kSafetyBoundMs));
        }
    }
}

TEST(ModuleWithoutAdmin, SendFailsAndNeverAnswers)
{
    ModuleMemvia module(nullptr);
    bool called = false;
    // Without an admin, send returns error -1001 at once and drops the callback.
    const bg::Value result = module.send("Other", 1, bg::Value(), [&](const bg::Value&) { called = true; });
    EXPECT_TRUE(result.isError());
    EXPECT_EQ(result.errorID(), -1001);
    EXPECT_STREQ(result.errorMsg(), "Admin is null");
    EXPECT_FALSE(called);
    EXPECT_STREQ(module.name, "Memvia");
    EXPECT_TRUE(module.init());
    EXPECT_FALSE(module.is_debug());
}

} // namespace
