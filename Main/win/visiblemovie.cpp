#include "win/visiblemovie.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>

namespace {

const QString kWatcherName = QStringLiteral("tavicast_movieWatcher");

class MovieWatcher : public QObject {
public:
    explicit MovieWatcher(QLabel* label)
        : QObject(label)
    {
        setObjectName(kWatcherName);
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = qobject_cast<QLabel*>(watched);
        QMovie* movie = label ? label->movie() : nullptr;
        if (movie && event->type() == QEvent::Show)
            movie->start();
        else if (movie && event->type() == QEvent::Hide)
            movie->stop();
        return false;
    }
};

} // namespace

void setMovieWhileVisible(QLabel* label, QMovie* movie)
{
    if (!label)
        return;
    if (!label->findChild<QObject*>(kWatcherName, Qt::FindDirectChildrenOnly))
        new MovieWatcher(label);
    QMovie* previous = label->movie();
    if (previous && previous != movie)
        previous->stop();
    label->setMovie(movie);
    if (!movie)
        return;
    if (label->isVisible())
        movie->start();
    else
        movie->stop();
}
