#pragma once

namespace devservice::meetingtexts {

// What the room service and the signalling routes tell a user who is refused: the client shows these as
// they stand, after "错误:" or under a failed join. Each says what went wrong and what to do. (Refusals that
// only a broken or hostile program can cause, a member missing or of the wrong type, stay technical.)

inline constexpr char kNoSuchMeeting[] = "房间号不存在，请核对后重试";
inline constexpr char kNotStarted[] = "直播尚未开始";
inline constexpr char kInterrupted[] = "直播画面已中断，请稍后再试";
inline constexpr char kEnded[] = "直播已结束";
inline constexpr char kWrongPassword[] = "密码错误，请核对后重试";
inline constexpr char kKeyTaken[] = "该房间号正在直播中，请更换房间号或稍后重试";
inline constexpr char kNotCreatorMain[] = "只有开启本场直播的账号可以设置直播主画面，请用该账号登录后重试";
inline constexpr char kNotCreatorDelete[] = "只有开启本场直播的账号可以结束本场直播，请用该账号登录后重试";

// A play of a stream that is not live, or an offer the forwarder could not answer.
inline constexpr char kNothingLive[] = "直播已结束或尚未开始";
inline constexpr char kNoAnswer[] = "直播服务暂时无法应答，请稍后重试";
inline constexpr char kNoMedia[] = "本服务不转发直播画面，请联系服务的管理员";

} // namespace devservice::meetingtexts
