// The purchase dialog against the local service: products and cards, orders and their QR codes, the poll
// that finds them paid, and the success dialog.
#include "base/vip/productdata.h"
#include "memviaobj.h"
#include "ui/userpayform.h"
#include "ui/vipitembutton.h"
#include "ui/vippaybuttonsform.h"
#include "ui/vippaydialog.h"
#include "ui/vippaysuccessdialog.h"
#include "ui/wechatalipayform.h"

#include "purchase_fixture.h"
#include "support/safety_bound.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <optional>

namespace {

// Drives the purchase flow against a local scripted service. Product lists are built as JSON, then
// ordered and turned into cards. Orders are created for WeChat or Alipay, and their QR codes
// either expire or are paid, and a paid order leads to the success dialog. productList turns (id,
// days) pairs into a productList array with one shared price. PurchaseTest signs in as demo before
// each test. Its formWithOrder parses the personal list before it makes a WechatAliPayForm and
// asks for an order. Order keys join user id, product id and pay way, as in 10001-2-1.
std::string productList(const std::vector<std::pair<int, int>>& idsAndDays, double price = 98)
{
    // Each pair becomes one item with the shared price, a fixed prime price and the days as
    // valid_day. An empty vector still yields an empty array, which the "no list" row and the
    // empty business list rely on.
    Json::Value list(Json::arrayValue);
    for (const auto& [id, days] : idsAndDays) {
        Json::Value item(Json::objectValue);
        item["id"] = id;
        item["name"] = "p" + std::to_string(id);
        item["real_price"] = price;
        item["prime_price"] = "120";
        item["valid_day"] = days;
        list.append(item);
    }
    Json::Value result(Json::objectValue);
    result["productList"] = list;
    return Json::FastWriter().write(result);
}

// Reduces ordered products to their ids, so a whole ordering is compared in one EXPECT_EQ.
std::vector<int> ids(const std::vector<ProductItem>& items)
{
    std::vector<int> result;
    for (const ProductItem& item : items)
        result.push_back(item.id);
    return result;
}

// Service paths whose recorded requests the tests count or script: creating an order, the check
// that polls its payment, and the member's product state.
const char kCreate[] = "/goapi/user/createPcOrder";
const char kCheck[] = "/goapi/user/checkOrder";
const char kState[] = "/goapi/user/getProductState";

class PurchaseTest : public PurchaseFixture {
protected:
    void SetUp() override
    {
        PurchaseFixture::SetUp();
        // Every PurchaseTest starts signed in as demo, whose id 10001 is the first part of the
        // expected order keys.
        signIn("demo", "demo1234");
    }

    // A payment form of the personal page with the service's product `id` chosen, once its code shows.
    std::unique_ptr<WechatAliPayForm> formWithOrder(int id)
    {
        // The list is parsed into ProductData before the form exists, so the product with this id
        // is known when the order is asked for.
        Completion list;
        VipNet::instance()->getProductList(0, list.callback());
        EXPECT_TRUE(list.wait());
        ProductData::instance()->parsePersonal(Base::parseJson(list.result));
        auto form = std::make_unique<WechatAliPayForm>(0);
        form->show();
        form->slot_createOrder(id);
        // ASSERT cannot return from a function that returns a value, so a timeout is only recorded
        // and the form is still handed back; the key of pay way 1 is the WeChat one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(1).isEmpty(); }, testsupport::kSafetyBoundMs));
        return form;
    }

    // Gives the QR text of the order with this key, or an empty string when no record exists, so
    // callers never dereference a missing order.
    QString qrOf(const QString& key)
    {
        const OrderRecord* order = OrderMgr::instance()->find(key);
        return order ? order->qrCode : QString();
    }

    static QStackedWidget* stack(QWidget* form, const char* name)
    {
        return form->findChild<QStackedWidget*>(name);
    }
};

} // namespace

TEST(Products, ListOrderAndCards)
{
    // The scale is fixed at 1.0 so the cards are built the same way on any display, and it is set
    // back to 0 at the end.
    MemviaComponent component;
    Base::setDpiScaleOverride(1.0);
    // Worked rows: for 1/30, 2/365 and 3/90 the longest, 2, comes first, then 1 and 3 ascending.
    // With two 365-day products only 3 is kept and 1 is dropped. With five products, 4 (730 days)
    // leads, and an empty list gives nothing.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> products;
        std::vector<int> order;
    } cases[] = {
        { "longest first, then ascending", { { 1, 30 }, { 2, 365 }, { 3, 90 } }, { 2, 1, 3 } },
        { "one of the longest", { { 1, 365 }, { 2, 30 }, { 3, 365 } }, { 3, 2 } },
        { "five products", { { 1, 30 }, { 2, 90 }, { 3, 180 }, { 4, 730 }, { 5, 365 } }, { 4, 1, 2, 3, 5 } },
        { "no list", {}, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ids(ProductData::orderProducts(parseJsonText(productList(row.products)))), row.order);
    }
    // A productList that is an object rather than an array yields no products.
    EXPECT_TRUE(ProductData::orderProducts(parseJsonText(R"({"productList": {"id": 1}})")).empty());

    // The five-product row becomes the personal list, so there is one product more than there are
    // cards.
    ProductData::instance()->parsePersonal(parseJsonText(productList(cases[2].products)));
    VipPayButtonsForm form(0);
    form.buildButtons(0);
    const QList<QAbstractButton*> cards = form.group()->buttons();
    // Five products give four cards, and the first card has its own object name. Its group id 4
    // matches product 4, the longest, which the ordering puts first.
    ASSERT_EQ(cards.size(), 4) << "at most four cards";
    EXPECT_EQ(cards[0]->objectName(), "toolButton_vipItem_user_first");
    EXPECT_EQ(cards[1]->objectName(), "toolButton_vipItem_user");
    EXPECT_EQ(form.group()->id(cards[0]), 4);
    Base::setDpiScaleOverride(0);
}

TEST(Products, CardTexts)
{
    MemviaComponent component;
    // The expected unit text is price × 30 / days to two decimals: 98 × 30 / 365 ≈ 8.05 and 68.5 ×
    // 30 / 90 ≈ 22.83. A price given as a string is read as a number, zero or negative days give
    // no unit text, and a null price shows 0.
    const struct {
        const char* json;
        const char* price;
        const char* unit;
    } cases[] = {
        { R"({"id": 1, "name": "年度", "real_price": 98, "valid_day": 365})", "98", "仅需￥8.05/月" },
        { R"({"id": 2, "name": "季度", "real_price": "68.5", "valid_day": 90})", "68.5", "仅需￥22.83/月" },
        { R"({"id": 3, "name": "赠送", "real_price": 98, "valid_day": 0})", "98", "" },
        { R"({"id": 4, "name": "坏", "real_price": null, "valid_day": -5})", "0", "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.json);
        const ProductItem item = ProductItem::fromJson(parseJsonText(row.json));
        VipItemButton card(&item, 0, 1);
        EXPECT_EQ(card.findChild<QLabel*>("label_price_user")->text(), QString::fromUtf8(row.price));
        EXPECT_EQ(card.findChild<QLabel*>("label_unit_user")->text(), QString::fromUtf8(row.unit));
        // No row, the zero- and negative-day ones included, may show an infinite per-month figure.
        EXPECT_FALSE(card.findChild<QLabel*>("label_unit_user")->text().contains("inf"));
    }
}

TEST_F(PurchaseTest, EmptyBusinessListHidesItsTabAndThePersonalPageOrdersTheFirstCard)
{
    // One route answers both list requests: type 2 gets an empty business list, and any other type
    // gets the personal list of products 7 (30 days) and 8 (365 days).
    devservice::Route lists;
    lists.aesKey = "norvo.zq_&^%*_84";
    lists.envelope = true;
    lists.signedBody = false;
    lists.handler = [](const devservice::RecordedRequest& request) {
        const bool business = request.members["type"].asInt() == 2;
        return devservice::ScriptedReply::success(
            Json::Value(business ? productList({}) : productList({ { 7, 30 }, { 8, 365 } })));
    };
    service->addRoute("/goapi/user/getProductList", lists);
    VipPayDialog dialog;
    dialog.show();
    auto* businessTab = dialog.findChild<QToolButton*>("toolButton_busipay");
    // An empty business list hides its tab, while widget_line stays visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return businessTab->isHidden(); }, testsupport::kSafetyBoundMs));
    EXPECT_TRUE(dialog.findChild<QWidget*>("widget_line")->isVisible());
    // Showing the dialog is enough to create an order. The personal page orders its first card,
    // product 8 with the longer validity, by WeChat ("c").
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount(kCreate) == 1; }, testsupport::kSafetyBoundMs));
    const auto create = requestsTo(kCreate).front().members;
    EXPECT_EQ(create["product_id"].asInt(), 8) << "the card of the longest validity";
    EXPECT_EQ(create["pay_way"].asString(), "c") << "by WeChat";
}

TEST_F(PurchaseTest, SwitchingPayWaysReusesTheWechatOrder)
{
    // Product 3 gives the WeChat key 10001-3-1. Switching to Alipay makes a second order ("f"),
    // and switching back shows the first code again with no third create request.
    auto form = formWithOrder(3);
    const QString wechat = form->shownKey(1);
    EXPECT_EQ(wechat, OrderMgr::orderKey(10001, 3, 1));
    QTest::mouseClick(form->findChild<QToolButton*>("toolButton_alipay"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(2).isEmpty(); }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(stack(form.get(), "stackedWidget")->currentWidget()->objectName(), "page_alipay");
    // The WeChat code is captured while Alipay is shown. The later comparison thus proves the
    // label was not repainted with a new order.
    const QImage wechatCode
        = form->findChild<QLabel*>("label_payqrcode_wc")->pixmap(Qt::ReturnByValue).toImage();
    QTest::mouseClick(form->findChild<QToolButton*>("toolButton_wechat"), Qt::LeftButton);
    EXPECT_EQ(stack(form.get(), "stackedWidget")->currentWidget()->objectName(), "page_wechat");
    EXPECT_EQ(
        form->findChild<QLabel*>("label_payqrcode_wc")->pixmap(Qt::ReturnByValue).toImage(), wechatCode);
    const auto creates = requestsTo(kCreate);
    ASSERT_EQ(creates.size(), 2u) << "one WeChat and one Alipay order";
    EXPECT_EQ(creates[0].members["pay_way"].asString(), "c");
    EXPECT_EQ(creates[1].members["pay_way"].asString(), "f");
    // The test expects the WeChat order's countdown to still equal kLifetimePolls after the round
    // trip.
    EXPECT_EQ(OrderMgr::instance()->find(wechat)->countdown, OrderMgr::kLifetimePolls);
}

TEST_F(PurchaseTest, ExpiredCodeOffersARefreshThatMakesANewOrder)
{
    // The code is left to expire through its own polls. The WeChat area moves from the QR page to
    // the refresh page, and the Alipay area shows its refresh page too.
    auto form = formWithOrder(1);
    const int firstOrder = OrderMgr::instance()->find(form->shownKey(1))->orderId;
    QStackedWidget* area = stack(form.get(), "stackedWidget_wc");
    EXPECT_EQ(area->currentWidget()->objectName(), "page_payqrcode_wc");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return area->currentWidget()->objectName() == "page_refresh_wc"; }, testsupport::kSafetyBoundMs));
    // A tick whose check is still unanswered sends none (a busy machine answers late): the code expires by
    // the ticks, and was checked on the way.
    EXPECT_GT(requestCount(kCheck), 0) << "polled until it expired";
    EXPECT_EQ(stack(form.get(), "stackedWidget_ali")->currentWidget()->objectName(), "page_refresh_ali");

    // Clicking the WeChat refresh button sends a second create request, and the QR page comes back
    // with an order whose orderId differs from the first.
    QTest::mouseClick(form->findChild<QPushButton*>("pushButton_refreah_wc"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return area->currentWidget()->objectName() == "page_payqrcode_wc"; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(requestCount(kCreate), 2);
    EXPECT_NE(OrderMgr::instance()->find(form->shownKey(1))->orderId, firstOrder);
}

TEST_F(PurchaseTest, OnlyAPaidAndDealtOrderIsAPayment)
{
    // An hour's interval keeps the timer out of the test, so each check is sent only by the poll()
    // call in the loop.
    OrderMgr::instance()->setPollIntervalMs(60 * 60 * 1000); // polled by hand below
    auto form = formWithOrder(2);
    QSignalSpy paid(form.get(), &WechatAliPayForm::sig_paySuccess);
    QSignalSpy unseen(OrderMgr::instance(), &OrderMgr::sig_paidUnseen);
    // Three scripted check replies. Pay 1 with deal 0 is no payment, and the first 1/1 is reported
    // once and removes the order. So the third poll sends no check, and only two check requests
    // are counted.
    for (const char* result : { R"({"pay_status": 1, "deal_status": 0})",
             R"({"pay_status": 1, "deal_status": 1})", R"({"pay_status": 1, "deal_status": 1})" }) {
        service->script(kCheck, devservice::ScriptedReply::success(Json::Value(result)));
        const int before = requestCount(kCheck);
        OrderMgr::instance()->poll();
        (void)QTest::qWaitFor([&] { return requestCount(kCheck) > before; }, 1000);
        QTest::qWait(200);
    }
    EXPECT_EQ(paid.count(), 1) << "1/0 is no payment; 1/1 is reported once";
    // The form's report acknowledges the payment, so sig_paidUnseen is never emitted.
    EXPECT_EQ(unseen.count(), 0) << "the form reported it";
    EXPECT_EQ(requestCount(kCheck), 2) << "a paid order is no longer polled";
}

// A listener that reports the payment itself acknowledges it, however it is connected: the payment is then
// announced to nobody else, and without one it is announced exactly once.
TEST_F(PurchaseTest, AcknowledgementDoesNotDependOnTheConnection)
{
    OrderMgr* orders = OrderMgr::instance();
    orders->setPollIntervalMs(60 * 60 * 1000); // polled by hand below
    const struct {
        const char* name;
        std::optional<Qt::ConnectionType> listener;
        int unseen;
    } cases[] = {
        { "queued listener", Qt::QueuedConnection, 0 },
        { "direct listener", Qt::DirectConnection, 0 },
        { "no listener", std::nullopt, 1 },
    };
    // Each case orders a new product id, so the three keys differ and an order left over from an
    // earlier case cannot match.
    int product = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // createOrder returns the key at once, but the record appears only when the service
        // answers, hence the wait before polling.
        const QString key = orders->createOrder(product, 1, 0, "x");
        ASSERT_TRUE(QTest::qWaitFor([&] { return orders->find(key) != nullptr; }, testsupport::kSafetyBoundMs));
        // The listener lives for one iteration, so the lambda's connection is dropped when the
        // iteration ends.
        QObject listener;
        int reported = 0;
        if (c.listener) {
            QObject::connect(
                orders, &OrderMgr::sig_pay, &listener,
                [&](QString paidKey, int, bool okay) {
                    if (okay && paidKey == key) {
                        ++reported;
                        OrderMgr::instance()->acknowledge(paidKey);
                    }
                },
                *c.listener);
        }
        QSignalSpy unseen(orders, &OrderMgr::sig_paidUnseen);
        service->script(kCheck, devservice::ScriptedReply::success(Json::Value(R"({"pay_status": 1, "deal_status": 1})")));
        const int before = requestCount(kCheck);
        orders->poll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount(kCheck) > before; }, testsupport::kSafetyBoundMs));
        // The record disappears once the payment is handled. The further 200 ms lets a queued
        // listener run before the counts are read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return orders->find(key) == nullptr; }, testsupport::kSafetyBoundMs));
        QTest::qWait(200);
        EXPECT_EQ(reported, c.listener ? 1 : 0);
        EXPECT_EQ(unseen.count(), c.unseen);
        ++product;
    }
}

TEST_F(PurchaseTest, ResultsOfOtherOrdersAreIgnored)
{
    auto form = formWithOrder(2);
    QSignalSpy paid(form.get(), &WechatAliPayForm::sig_paySuccess);
    // Three results that do not match the shown key 10001-2-1: another product, a failure for pay
    // way 2, and another user with the same product and way.
    emit OrderMgr::instance()->sig_pay(OrderMgr::orderKey(10001, 1, 1), 1, true);
    emit OrderMgr::instance()->sig_pay(OrderMgr::orderKey(10001, 2, 2), 2, false);
    emit OrderMgr::instance()->sig_pay(OrderMgr::orderKey(10002, 2, 1), 2, true);
    EXPECT_EQ(paid.count(), 0);
    EXPECT_EQ(stack(form.get(), "stackedWidget_wc")->currentWidget()->objectName(), "page_payqrcode_wc")
        << "another order's expiry leaves the shown code";
}

TEST_F(PurchaseTest, AnotherAccountGetsItsOwnOrders)
{
    auto form = formWithOrder(2);
    EXPECT_EQ(form->shownKey(1), "10001-2-1");
    // Signing in as member switches the id to 10002, so the same product and way get a fresh key
    // and a second create request.
    signIn("member", "member1234");
    form->slot_createOrder(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->shownKey(1) == "10002-2-1"; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(requestCount(kCreate), 2);
    EXPECT_EQ(OrderMgr::instance()->find("10002-2-1")->userId, 10002);
}

TEST_F(PurchaseTest, OrderBelongsToTheAccountThatAskedForIt)
{
    // The create reply is delayed 400 ms, so the account changes while it is under way. The key
    // and the record still carry 10001, the account that asked.
    devservice::ScriptedReply slow = devservice::ScriptedReply::success(
        Json::Value(R"({"order_id": 9001, "qr_code": "http://127.0.0.1/pay?order_id=9001"})"));
    slow.delayMs = 400;
    service->script(kCreate, slow);
    const QString key = OrderMgr::instance()->createOrder(2, 1, 0, "x");
    signIn("member", "member1234"); // while the order is on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return OrderMgr::instance()->find(key) != nullptr; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(key, "10001-2-1");
    EXPECT_EQ(OrderMgr::instance()->find(key)->userId, 10001);
}

TEST_F(PurchaseTest, PaymentByTheOtherWayIsSeen)
{
    auto form = formWithOrder(1);
    const QString wechatQr = qrOf(form->shownKey(1));
    // The WeChat order is still polled after the form switches to Alipay: paying its code raises
    // sig_paySuccess.
    QTest::mouseClick(form->findChild<QToolButton*>("toolButton_alipay"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(2).isEmpty(); }, testsupport::kSafetyBoundMs));
    QSignalSpy paid(form.get(), &WechatAliPayForm::sig_paySuccess);
    openPayPage(wechatQr);
    // Up to 20 s is allowed for the order poll to see the payment.
    ASSERT_TRUE(paid.wait(20000));
    EXPECT_EQ(paid.count(), 1);
}

TEST_F(PurchaseTest, PaintedCodeLeadsToTheSuccessDialog)
{
    MemviaObj module;
    // The module's dialog orders its personal page's first card as soon as it is shown.
    VipPayDialog* dialog = module.showPayDialog(nullptr);
    dialog->show();
    WechatAliPayForm* form = dialog->personalPage()->payForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(1).isEmpty(); }, testsupport::kSafetyBoundMs));
    const QString qr = qrOf(form->shownKey(1));
    const QPixmap painted = form->findChild<QLabel*>("label_payqrcode_wc")->pixmap(Qt::ReturnByValue);
    // The code is painted at 87 × 87 and decodes back to the order's qrCode text.
    EXPECT_EQ(painted.size(), QSize(87, 87));
    EXPECT_EQ(QString::fromStdString(readQrCode(painted.toImage())), qr);

    // The success dialog is expected to show today plus 730 days in the yyyy-MM-dd form of its
    // label.
    const QString expected = QDate::currentDate().addDays(730).toString("yyyy-MM-dd");
    QString shown;
    size_t statesBeforeLoop = 0;
    // Runs when the modal success dialog appears. It reads the end date and records how many
    // states were announced by then. It then clicks back so the modal loop ends and the test goes
    // on.
    ModalWatcher watcher([&](QDialog* success) {
        shown = success->findChild<QLabel*>("label_endtime")->text();
        statesBeforeLoop = vipStates.size();
        QTest::mouseClick(success->findChild<QPushButton*>("pushButton_back"), Qt::LeftButton);
    });
    openPayPage(qr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(statesBeforeLoop, 1u) << "\"vipstate_sig\" comes before the dialog's modal loop";
    EXPECT_EQ(parseJsonText(vipStates.at(0))["end_time"].asString(), expected.toStdString());
    EXPECT_EQ(vipStates.size(), 1u);
    dialog->close();
}

TEST_F(PurchaseTest, PaymentAfterTheDialogClosedStillReachesTheModule)
{
    MemviaObj module;
    // QPointer turns null when the closed dialog is deleted, so the test can wait for that and
    // then check the module no longer holds it.
    QPointer<VipPayDialog> dialog = module.showPayDialog(nullptr);
    dialog->show();
    WechatAliPayForm* form = dialog->personalPage()->payForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(1).isEmpty(); }, testsupport::kSafetyBoundMs));
    const QString qr = qrOf(form->shownKey(1));
    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(module.payDialog(), nullptr);

    QString shown;
    ModalWatcher watcher(
        [&](QDialog* success) { shown = success->findChild<QLabel*>("label_endtime")->text(); });
    // The payment arrives with no pay dialog open, and the module still shows the success dialog
    // and announces one state of level 2.
    openPayPage(qr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(shown, QDate::currentDate().addDays(730).toString("yyyy-MM-dd"));
    ASSERT_EQ(vipStates.size(), 1u);
    EXPECT_EQ(parseJsonText(vipStates[0])["vip_level"].asInt(), 2);
}

TEST_F(PurchaseTest, SuccessDialogForLifetimeAndWhenTheStateDoesNotCome)
{
    // A lifetime account shows its lifetime text and announces its state once, and the dialog is
    // hidden after the close button.
    signIn("lifetime", "lifetime1234");
    {
        VipPaySuccessDialog dialog;
        QSignalSpy state(&dialog, &VipPaySuccessDialog::sig_vipState);
        QString shown;
        ModalWatcher watcher([&](QDialog* d) {
            shown = d->findChild<QLabel*>("label_endtime")->text();
            QTest::mouseClick(d->findChild<QPushButton*>("pushButton_close"), Qt::LeftButton);
        });
        dialog.slot_show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
        EXPECT_EQ(shown, "终身会员");
        EXPECT_EQ(state.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
    }

    signIn("member", "member1234");
    // Two scripted answers on the state path: a 500 failure, then a success delayed 800 ms. The
    // dialog opens showing the placeholder and fills in the date after the retry.
    service->script(kState, devservice::ScriptedReply::failure(500, "busy"));
    devservice::ScriptedReply later = devservice::ScriptedReply::success(
        Json::Value(R"([{"product_type": 23000, "product_level": 2, "end_time": "2031-05-06 00:00:00"}])"));
    later.delayMs = 800; // the dialog is open before the second answer comes
    service->script(kState, later);
    VipPaySuccessDialog dialog;
    QSignalSpy state(&dialog, &VipPaySuccessDialog::sig_vipState);
    QString first;
    QString afterRetry;
    // The watcher waits inside the modal loop for the retried state to be announced, then reads
    // the label a second time.
    ModalWatcher watcher([&](QDialog* d) {
        first = d->findChild<QLabel*>("label_endtime")->text();
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.count() == 1; }, testsupport::kSafetyBoundMs));
        afterRetry = d->findChild<QLabel*>("label_endtime")->text();
        EXPECT_EQ(d->findChild<QLabel*>("label_vipokay")->text(), "开通成功");
    });
    dialog.slot_show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(first, "—");
    EXPECT_EQ(state.count(), 1) << "the retried refresh is announced";
    EXPECT_EQ(requestCount(kState), 3);
    EXPECT_EQ(afterRetry, "2031-05-06");
}

// A successful reply without a list of states is no state: the member stays a member and nothing is announced.
TEST_F(PurchaseTest, SuccessDialogKeepsTheStateOnAReplyWithoutStates)
{
    signIn("member", "member1234");
    const int level = VipData::instance()->productLevel();
    ASSERT_GT(level, 1);
    // Both replies succeed without a state list: one has no body, the other is an empty object.
    service->script(kState, devservice::ScriptedReply::success());
    service->script(kState, devservice::ScriptedReply::success(Json::Value("{}")));
    VipPaySuccessDialog dialog;
    QSignalSpy state(&dialog, &VipPaySuccessDialog::sig_vipState);
    QString shown;
    ModalWatcher watcher([&](QDialog* d) {
        (void)QTest::qWaitFor([&] { return requestCount(kState) == 2; }, 20000);
        QTest::qWait(300);
        shown = d->findChild<QLabel*>("label_endtime")->text();
    });
    dialog.slot_show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(shown, "—");
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(VipData::instance()->productLevel(), level);
}

TEST_F(PurchaseTest, ANewProductListLeavesTheChosenProductIntact)
{
    auto form = formWithOrder(3);
    // Two new personal lists replace the old one: first only product 50, then an empty list. The
    // form's chosen product 3 keeps the name the service gave it.
    ProductData::instance()->parsePersonal(parseJsonText(productList({ { 50, 30 } })));
    ProductData::instance()->parsePersonal(parseJsonText(productList({})));
    ASSERT_TRUE(form->currentProduct().has_value());
    EXPECT_EQ(form->currentProduct()->name, QString::fromUtf8("年度会员"));
    // The Alipay order made afterwards still asks for product 3, with the same describle as the
    // WeChat order.
    QTest::mouseClick(form->findChild<QToolButton*>("toolButton_alipay"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->shownKey(2).isEmpty(); }, testsupport::kSafetyBoundMs));
    const auto creates = requestsTo(kCreate);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1].members["product_id"].asInt(), 3);
    EXPECT_EQ(creates[1].members["describle"].asString(), creates[0].members["describle"].asString());
}
