#pragma once

#include "ui/part/memberrecord.h"

#include <QWidget>

#include <memory>

namespace Ui {
class MeetingMemberItemForm;
}

// One row of the meeting's member list: the member's device and name and, for the host, the buttons that
// invite the member to co-broadcast, answer a screen-cast request, end a screen cast and kick the member.
// The row acts only through custom events and the kick request. It shows a `MemberRowState`; a row of its own
// learns the outcome of an invitation by the state event of its member, which it takes from the event hub.
// A row of the member list shows whichever member the list puts in it, and the list, which keeps every
// member's state, takes the state events instead. GUI thread only.
class MeetingMemberItemForm : public QWidget {
    Q_OBJECT
public:
    enum class StateEvents { Own, FromList };
    explicit MeetingMemberItemForm(QWidget* parent = nullptr, StateEvents events = StateEvents::Own);
    ~MeetingMemberItemForm() override;

    // Shows `state` as it is: buttons, tip and the screen-cast panel follow it, and the host's hover buttons
    // the pointer as it rests now.
    void setState(const MemberRowState& state);
    const MemberRowState& state() const { return m_state; }

    void setMemberData(const MemberRecord& record);
    // 0 a computer, 1 a phone; other values change nothing.
    void setDeviceIcon(int type);
    // 0 none, 1 voice, 2 video; 3 (unchanged) and a viewer's rows keep their kind.
    void setKind(int kind);
    bool isMember(qint64 userId) const;
    bool isScreenRequestPending() const;

    const MemberRecord& memberData() const { return m_state.record; }
    int kind() const { return m_state.kind; }
    int screenStatus() const { return m_state.status; }

signals:
    // The screen-cast request panel appeared or went: the list resizes the row.
    void sig_refreshViewerListShow();
    // The row changed its state itself (an invitation made or withdrawn, a tip gone).
    void stateChanged();

private slots:
    void on_pushButton_mmitem_delete_clicked();
    void on_pushButton_mmitem_audio_clicked(bool checked);
    void on_pushButton_mmitem_video_clicked(bool checked);
    void on_pushButton_mmitem_screen_clicked();
    void on_pushButton_mmitem_scn_yes_clicked();
    void on_pushButton_mmitem_scn_no_clicked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void initForm();
    // Buttons, tip and panel as the state says.
    void showState();
    void inviteClicked(bool checked, int rowKind, int inviteKind);
    void refreshState(qint64 userId, int kind, int status);
    bool hoverShowsButtons() const;
    // Whether the pointer is over the row now, for a row whose hover buttons it would show.
    bool pointerInside() const;

    std::unique_ptr<Ui::MeetingMemberItemForm> ui;
    MemberRowState m_state;
    int m_deviceIcon = -1; // the icon shown: 0 a computer, 1 a phone, -1 none yet
    bool m_isHost = true;
    bool m_ownEvents = true;
    bool m_pointerOn = false; // the pointer rests on the row
};
