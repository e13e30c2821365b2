// The account, purchase and payment success dialogs as the X server shows them, saved beside the test.
#include "ui/userpayform.h"
#include "ui/vippaydialog.h"
#include "ui/vippaysuccessdialog.h"
#include "ui/wechatalipayform.h"

#include "purchase_fixture.h"
#include "support/safety_bound.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

// The window as the screen shows it; fails the test when it is missing or all black.
QImage capture(QWidget* window, const char* file)
{
    // Shown and raised so grabWindow reads the window's own pixels; the 200 ms after exposure
    // gives painting time.
    window->show();
    window->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    QTest::qWait(200);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral(SCREENSHOT_DIR "/") + file);
    int dark = 0;
    // Samples every 4th pixel both ways and counts gray below 16 as dark; a 600x400 shot gives
    // 150*100 = 15000 samples, and 7500 or more dark ones fail the test.
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            dark += qGray(shot.pixel(x, y)) < 16;
    }
    EXPECT_LT(dark, (shot.width() / 4) * (shot.height() / 4) / 2) << file << " is mostly black";
    return shot;
}

class PurchaseScreens : public PurchaseFixture { };

} // namespace

TEST_F(PurchaseScreens, AccountPurchaseAndSuccessDialogs)
{
    // Signed in first so the account dialog shows the username member.
    signIn("member", "member1234");
    {
        UserInfoDialog account;
        capture(&account, "memvia_userinfodialog.png");
        EXPECT_EQ(account.findChild<QLabel*>("label_user_username")->text(), "member");
    }
    {
        VipPayDialog purchase;
        purchase.show();
        WechatAliPayForm* form = purchase.personalPage()->payForm();
        // The shot waits until shownKey(1) is non-empty, so it is not taken before the form shows
        // it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(1).isEmpty(); }, testsupport::kSafetyBoundMs));
        const QImage shot = capture(&purchase, "memvia_vippaydialog.png");
        EXPECT_GE(shot.width(), 600);
    }
    {
        VipPaySuccessDialog success;
        // slot_show runs the success dialog modal, so the watcher captures it while it is open.
        ModalWatcher watcher([&](QDialog* dialog) { capture(dialog, "memvia_vippaysuccessdialog.png"); });
        success.slot_show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
    }
}
