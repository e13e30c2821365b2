/*
 * Builds the room service's delete-meeting request: a JSON object with the meeting key, posted
 * signed with the given token, or with the stored user token when none is passed.
 */
#include "net/srvdeletemeetting.h"

#include "net/requestprofile.h"
#include "net/requeststore.h"
#include "net/servicepaths.h"

bool SRVDeleteMeetting::exec(std::string& data, const std::string& meetingKey)
{
    return exec(data, meetingKey, requeststore::dataText(netkeys::kUserToken));
}

bool SRVDeleteMeetting::exec(std::string& data, const std::string& meetingKey, const std::string& token)
{
    Json::Value body(Json::objectValue);
    body["meetting_key"] = meetingKey;
    return postSigned(*this, servicepaths::kDeleteMeeting, body, data, RequestProfile::roomService(), token);
}
