#pragma once

namespace devservice::roomtexts {

// What the chat rooms tell a member whose call or frame they refuse, as the member's program may show it:
// each says what went wrong and what to do. Refusals that only a broken or hostile program can cause (a
// frame or body of the wrong shape, a wrong room password or owner key, a call outside the caller's role)
// stay technical.

inline constexpr char kNoSuchRoom[] = "聊天室不存在或已解散，请重新进入直播";
inline constexpr char kNoSuchMember[] = "该成员已不在聊天室中，请刷新成员列表";
inline constexpr char kNotKickedOut[] = "该成员不在移出名单中，请刷新名单";
inline constexpr char kSilenced[] = "你已被禁言，暂时不能发言";
// Followed by the largest size in bytes and kTextTooLongEnd.
inline constexpr char kTextTooLong[] = "消息太长（最多 ";
inline constexpr char kTextTooLongEnd[] = " 字节），请分段发送";
inline constexpr char kRoomBusy[] = "聊天室消息太多，请稍后再发";
inline constexpr char kTooMuchSent[] = "你发送得太快了，请稍后再发";
inline constexpr char kTooManyRooms[] = "你开启的聊天室太多，请先结束不用的直播再试";
inline constexpr char kServiceFull[] = "聊天室服务繁忙，请稍后再试";

} // namespace devservice::roomtexts
