#pragma once

class QLabel;
class QMovie;

// Shows `movie` on `label` and runs it only while the label is visible: started when the label is shown,
// stopped when it is hidden (its window or page included), so that an animation nobody sees wakes nothing.
// The label keeps a small watcher as its child for this; the movie is not owned. A null movie clears the
// label's movie and stops the one it showed. GUI thread only.
void setMovieWhileVisible(QLabel* label, QMovie* movie);
