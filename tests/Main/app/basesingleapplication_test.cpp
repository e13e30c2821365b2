// A primary's start: the program's settings, read when the framework started (before the process knew its
// role), are read again, so that a start during another process's end sees what that end saved meanwhile.
#include "app/basesingleapplication.h"
#include "global/settings.h"

#include "Main/shell_env.h"

#include <bridge/config.h>
#include <bridge/interface.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(BaseSingleApplicationTest, APrimaryReadsTheSettingsSavedSinceTheFrameworkStarted)
{
    bg::Abstract_Config* settings = CD->config;
    ASSERT_TRUE(cfgSetStdString(settings, "own", "unsaved"));
    // The ending process's save, through a store of its own on the same file.
    {
        bg::Config ending(settings->path());
        ending.set("LastMeetingTitle", "saved as it ended");
        ending.set("own", "theirs");
        ending.save();
    }
    ASSERT_EQ(cfgGetStdString(settings, "LastMeetingTitle", "", false), "");

    static char name[] = "tavicast-test";
    static char* argv[] = { name, nullptr };
    int argc = 1;
    BaseSingleApplication application(argc, argv);
    ASSERT_TRUE(application.isPrimary());
    EXPECT_EQ(cfgGetStdString(settings, "LastMeetingTitle", "", false), "saved as it ended");
    EXPECT_EQ(cfgGetStdString(settings, "own", "", false), "unsaved") << "this process's change stays";
}

} // namespace

int main(int argc, char** argv)
{
    // A private folder for the single-instance block and socket, and no way to the operator's services.
    QTemporaryDir runtime;
    qputenv("TMPDIR", runtime.path().toUtf8());
    qputenv("TAVICAST_SERVICE_URL", "http://127.0.0.1:9");
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new BridgeEnvironment);
    return RUN_ALL_TESTS();
}
