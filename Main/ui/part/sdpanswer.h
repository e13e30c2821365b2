#pragma once

#include <QString>

// The service's answer to one of our SDP offers, as every connection of the meeting form reads it: the
// result {"sdp": Base64 of the session description, "id": the stream id given to a published stream}.
// Pure logic; any thread.
struct SdpAnswer {
    bool usable = false;
    QString sdp; // the decoded description, when usable
    qint64 id = 0; // a published stream's id, when usable
    QString problem; // why the answer cannot be used: the request's own error, or what the result lacks
};

enum class AnswerFor { Play, Publish };

// A failed request (`result` false) gives its `error` as the problem. A usable result is a JSON object whose
// "sdp" decodes to a session description: text starting "v=0", without NUL; a published stream's answer
// also needs a positive "id". Anything less is unusable, never a success with an empty description. The
// Base64 may be wrapped in lines, and the text may start with a byte-order mark or line breaks, which the
// description given back leaves out. Whether the description suits the offer is the connection's verdict,
// not the reader's: an engine that refuses it fails the connection (connectionFailedProblem).
SdpAnswer readSdpAnswer(bool result, const QString& jsonResult, const QString& error, AnswerFor kind);

// The problem named for a connection that never came up: its answer refused by the engine, ICE failed, or
// not connected in time.
QString connectionFailedProblem();
// The problem named for a connection that was up and failed: its network cut, its far end gone, or it
// closed.
QString connectionLostProblem();
