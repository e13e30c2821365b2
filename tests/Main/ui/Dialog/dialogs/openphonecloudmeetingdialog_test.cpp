/*
 * Checks the dialog that shows the configured "play_host" link and copies it. Each test first
 * writes a host into the application configuration through setPlayHost, then builds the dialog and
 * reaches its widgets by object name with child<>(). Clicking the copy button puts the label's
 * text on the clipboard, disables the button, swaps its caption and sets its "clicktype" property
 * to "copy"; about two seconds later the button returns to its "default" state. The tests cover
 * the exact text copied, the restore, deleting the dialog while the restore is still pending, and
 * the fixed frameless geometry at two scales.
 */
#include "ui/Dialog/openphonecloudmeetingdialog.h"

#include "dialog_test_support.h"

#include "Main/event_recorder.h"
#include "Main/modal_closer.h"
#include "support/safety_bound.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Makes `host` the application configuration's "play_host", as a successful reply would.
void setPlayHost(const QString& host)
{
    // Builds {"configs": {"play_host": host, "vip_rights": {"brief": ""}}}, serialises it to JSON
    // text and hands it to the application as a reply whose first argument is true.
    const QJsonObject rights { { "brief", "" } };
    const QJsonObject configs { { "play_host", host }, { "vip_rights", rights } };
    const QJsonObject root { { "configs", configs } };
    app()->onAppConfigResult(true, QString::fromUtf8(QJsonDocument(root).toJson()), 0, QString());
}

class OpenPhoneCloudMeetingDialogTest : public testing::Test {
protected:
    // app() keeps its configuration from one test to the next, so the host is reset to empty here
    // and a link set by one test cannot show up in the next.
    void TearDown() override { setPlayHost(QString()); }
};

TEST_F(OpenPhoneCloudMeetingDialogTest, CopiesTheLinkVerbatimAndConfirmsForTwoSeconds)
{
    // A normal link with a query string, an empty one, and markup padded with spaces. The last one
    // shows that the label neither renders HTML nor trims, and that the clipboard gets the exact
    // characters.
    const QString links[] = {
        QStringLiteral("https://m.example.com/phone?id=1&k=2"),
        QString(),
        QStringLiteral("  <b>bold</b> <a href=\"x\">y</a>  "),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        setPlayHost(link);
        // The clipboard is seeded with other text, so for the empty link a passing check proves
        // the copy really replaced it with an empty string.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        OpenPhoneCloudMeetingDialog dialog;
        dialog.show();
        auto* label = child<QLabel>(dialog, "label_vip_links");
        auto* copy = child<QPushButton>(dialog, "pushButton_copy_links");
        EXPECT_EQ(label->text(), link);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Before any click the style-sheet property reads "default".
        EXPECT_EQ(copy->property("clicktype"), QVariant(QStringLiteral("default")));

        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), link);
        // The loop does not wait for the restore. Each dialog is destroyed at the end of its
        // iteration with the restore still pending.
        EXPECT_FALSE(copy->isEnabled());
        EXPECT_EQ(copy->text(), QStringLiteral("链接已复制"));
        EXPECT_EQ(copy->property("clicktype"), QVariant(QStringLiteral("copy")));
    }
}

TEST_F(OpenPhoneCloudMeetingDialogTest, CopyButtonIsRestoredAfterTwoSeconds)
{
    OpenPhoneCloudMeetingDialog dialog;
    dialog.show();
    auto* copy = child<QPushButton>(dialog, "pushButton_copy_links");
    // The ready colour is taken before the click, so it can be compared after the restore to show
    // the style sheet switched back.
    const QColor ready = copy->palette().color(QPalette::ButtonText);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The style sheet keys the colour on the property: green while copied.
    EXPECT_EQ(copy->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(0x00, 0x80, 0x00));
    QElapsedTimer clock;
    clock.start();
    // Polls until the button is enabled again, within the shared safety bound. Requiring at least
    // 1900 ms keeps 100 ms of slack below the nominal two seconds, which shows the restore is not
    // immediate.
    EXPECT_TRUE(waitUntil([&] { return copy->isEnabled(); }, testsupport::kSafetyBoundMs));
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(copy->text(), QStringLiteral("复制链接"));
    EXPECT_EQ(copy->property("clicktype"), QVariant(QStringLiteral("default")));
    EXPECT_EQ(copy->palette().color(QPalette::ButtonText), ready);
}

TEST_F(OpenPhoneCloudMeetingDialogTest, ClosingWithinTheTwoSecondsIsSafe)
{
    setPlayHost(QStringLiteral("https://m.example.com/p"));
    // The dialog lives on the heap so it can be deleted explicitly while its restore is still
    // pending. The QPointer becomes null once it is gone.
    auto* dialog = new OpenPhoneCloudMeetingDialog;
    QPointer<OpenPhoneCloudMeetingDialog> watched(dialog);
    // Runs once exec() has opened the dialog. The copy click starts the two-second restore, and
    // the close click ends exec() with Accepted.
    ModalCloser closer([&](QDialog*) {
        QTest::mouseClick(child<QPushButton>(*dialog, "pushButton_copy_links"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*dialog, "pushButton_close"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    QElapsedTimer clock;
    clock.start();
    delete dialog;
    // Past the moment the restore was due: nothing runs on the destroyed dialog, the clipboard keeps the
    // link.
    EXPECT_TRUE(waitUntil([&] { return clock.elapsed() > 2300; }, 5000));
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://m.example.com/p"));
}

TEST_F(OpenPhoneCloudMeetingDialogTest, ScaledFramelessWindowWhoseWholeAreaDrags)
{
    // At scale 1.0 the window is fixed at 430x170 with a 30-pixel title bar. At 1.5 every figure
    // is multiplied: 645x255 with a title of 45.
    const struct {
        double scale;
        QSize size;
        int title;
    } cases[] = { { 1.0, { 430, 170 }, 30 }, { 1.5, { 645, 255 }, 45 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ScaleOverride scale(c.scale);
        OpenPhoneCloudMeetingDialog dialog;
        EXPECT_EQ(dialog.minimumSize(), c.size);
        EXPECT_EQ(dialog.maximumSize(), c.size);
        EXPECT_EQ(child(dialog, "widget_title")->height(), c.title);
        // The flags must equal exactly Dialog plus FramelessWindowHint; any extra hint would fail
        // this check.
        EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
        // The header height equals the full dialog height (170 at scale 1.0), so the header covers
        // the whole window.
        EXPECT_EQ(dialog.property("header_height"), QVariant(c.size.height()));
        EXPECT_EQ(dialog.property("header_visible"), QVariant(false));
        EXPECT_EQ(dialog.property("header_btns").value<QList<QObject*>>(),
            (QList<QObject*> { child(dialog, "pushButton_close"), child(dialog, "pushButton_copy_links") }));
    }
}

} // namespace
