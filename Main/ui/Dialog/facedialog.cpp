/*
 * Builds the emoticon picker from image files and positions it next to an anchor widget.
 * setFaceFiles splits the files into rows; each row is a list-widget item holding a horizontal
 * layout of FaceButtons, and the dialog is then fixed to the widest row and the row count. A click
 * on a button delivers AddFaceEvent with the image path and hides the picker. showAt places it
 * through facepopup::popupPosition, using the offset properties and the anchor's screen. One event
 * filter, on itself and on the anchor, hides it on deactivation or when the anchor is hidden.
 */
#include "ui/Dialog/facedialog.h"

#include "ui_facedialog.h"

#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "ui/Dialog/facepopup.h"
#include "ui/part/facebutton.h"
#include "win/qssmanager.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidgetItem>
#include <QScreen>

namespace {

constexpr char kStyleSheet[] = ":/qss/dialog/facedialog.css";
// Logical pixels, scaled by QssManager::dpiScale() wherever used; at scale 1.5 a button is int(22
// * 1.5) = 33 pixels square.
constexpr int kButtonSide = 22;
constexpr int kIconSide = 20;
constexpr int kRowSpacing = 5;
constexpr int kButtonGap = 8;
constexpr int kExtraHeight = 5;

} // namespace

FaceDialog::FaceDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FaceDialog>())
{
    ui->setupUi(this);
    // A Qt::Popup window closes when the user clicks outside it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    (new QssManager(this))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    // Filtering its own events is what lets eventFilter see ActivationChange.
    installEventFilter(this);
}

FaceDialog::~FaceDialog() = default;

void FaceDialog::setAnchorWidget(QWidget* widget)
{
    if (!widget || widget == m_anchor)
        return;
    // The old anchor loses both its filter and its destroyed link, so hiding or deleting it no
    // longer affects the picker.
    if (m_anchor) {
        m_anchor->removeEventFilter(this);
        disconnect(m_anchor, &QObject::destroyed, this, &QObject::deleteLater);
    }
    m_anchor = widget;
    widget->installEventFilter(this);
    widget->setMouseTracking(true);
    // Deferred deletion lets pending events for the picker finish before it goes.
    connect(widget, &QObject::destroyed, this, &QObject::deleteLater);
}

void FaceDialog::setFaceFiles(const QList<QFileInfo>& files)
{
    m_faces = files;
    QList<QWidget*> row;
    for (int i = 0; i < files.size(); ++i) {
        row.append(makeButton(files.at(i).filePath()));
        // A row is flushed when it holds m_facesPerRow buttons or the last file is reached. For
        // example, 19 files at 8 per row give rows of 8, 8 and 3. Rows are appended to any rows
        // already in the list.
        if (row.size() == m_facesPerRow || i == files.size() - 1) {
            addRow(row);
            row.clear();
        }
    }
    const double scale = QssManager::dpiScale();
    const int buttonSide = int(kButtonSide * scale);
    // Height is one button per row plus a margin: 3 rows at scale 1 give 22 * 3 + 5 = 71. With no
    // files, the height is only the margin.
    setFixedSize(m_widestRow, int(buttonSide * ui->listWidget_facelist->count() + kExtraHeight * scale));
}

QWidget* FaceDialog::makeButton(const QString& path)
{
    const double scale = QssManager::dpiScale();
    auto* button = new FaceButton;
    button->setPath(path);
    button->setIcon(QIcon(path));
    button->setIconSize(QSize(int(kIconSide * scale), int(kIconSide * scale)));
    button->setFixedSize(int(kButtonSide * scale), int(kButtonSide * scale));
    button->setCheckable(false);
    // The path is read from the button at click time.
    connect(button, &QPushButton::clicked, this, [this, button] { chooseFace(button->path()); });
    return button;
}

void FaceDialog::addRow(QList<QWidget*> buttons)
{
    const double scale = QssManager::dpiScale();
    auto* layout = new QHBoxLayout;
    for (QWidget* button : buttons)
        layout->addWidget(button);
    // The stretch keeps a short last row packed to the left.
    layout->addStretch();
    layout->setSpacing(int(kRowSpacing * scale));
    layout->setContentsMargins(0, 0, 0, 0);

    auto* rowWidget = new QWidget;
    rowWidget->setLayout(layout);
    auto* item = new QListWidgetItem;
    // Only the height matters here; each row is one button tall.
    item->setSizeHint(QSize(0, int(kButtonSide * scale)));
    ui->listWidget_facelist->addItem(item);
    ui->listWidget_facelist->setItemWidget(item, rowWidget);

    // Reads the width that makeButton fixed. At scale 1, a row of 8 gives (22 + 8) * 8 = 240, and
    // a row of 3 gives 90, which leaves 240 as the widest.
    const int buttonWidth = buttons.isEmpty() ? 0 : buttons.first()->width();
    m_widestRow = std::max(m_widestRow, int((buttonWidth + kButtonGap * scale) * buttons.size()));
}

void FaceDialog::chooseFace(const QString& path)
{
    qDebug().noquote() << "图片：" << path;
    EventDeliverer::instance()->deliver(new AddFaceEvent(path));
    // Hidden, not deleted, so the same picker can be popped up again.
    hide();
}

void FaceDialog::popupAt(QWidget* anchor)
{
    if (!anchor)
        return;
    showAt(anchor->mapToGlobal(QPoint(0, 0)));
}

void FaceDialog::showAt(const QPoint& globalPoint)
{
    const QPoint offset(m_rightOffset, m_bottomOffset);
    move(facepopup::popupPosition(globalPoint, offset, size(), anchorScreen(globalPoint)));
    show();
}

QRect FaceDialog::anchorScreen(const QPoint& globalPoint) const
{
    // The screen under the anchor's middle; an anchor off every screen falls back on its window's screen.
    QScreen* screen = nullptr;
    if (m_anchor) {
        // Uses the anchor's middle rather than the point passed in.
        screen = QGuiApplication::screenAt(m_anchor->mapToGlobal(m_anchor->rect().center()));
        if (!screen)
            screen = m_anchor->screen();
    } else {
        screen = QGuiApplication::screenAt(globalPoint);
        if (!screen)
            screen = this->screen();
    }
    return screen ? screen->geometry() : QRect();
}

void FaceDialog::slot_addFace() { hide(); }

bool FaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Hides when another window takes activation from the popup.
    if (watched == this && event->type() == QEvent::ActivationChange && QApplication::activeWindow() != this)
        hide();
    // Its anchor going out of sight (its page or window hidden) takes the picker along.
    if (watched == m_anchor && event->type() == QEvent::Hide)
        hide();
    // Events are only observed, never consumed.
    return QDialog::eventFilter(watched, event);
}

// Every edge and caption test answers false and onSizing does nothing, so the resize interface
// never drags or resizes the picker.
bool FaceDialog::isOnTopEdge(QPoint) { return false; }

bool FaceDialog::isOnBottomEdge(QPoint) { return false; }

bool FaceDialog::isOnLeftEdge(QPoint) { return false; }

bool FaceDialog::isOnRightEdge(QPoint) { return false; }

bool FaceDialog::isOnCaption(QPoint) { return false; }

void FaceDialog::onSizing(int, long*, long*, long*, long*) { }
