/*
 * Builds the service's route table by letting meetings, room service, chat rooms, membership and
 * the website's routes and pages each add their routes in turn.
 */
#include <devservice/service.h>

#include <devservice/accounts/membershiproutes.h>
#include <devservice/accounts/websitepages.h>
#include <devservice/accounts/websiteroutes.h>
#include <devservice/chatrooms/chatrooms.h>
#include <devservice/meetings/meetingroutes.h>
#include <devservice/meetings/roomservice.h>

namespace devservice {

RouteTable defaultRoutes()
{
    RouteTable routes;
    addMeetingRoutes(routes);
    addRoomServiceRoutes(routes);
    addChatRoomRoutes(routes);
    addMembershipRoutes(routes);
    addWebsiteRoutes(routes);
    addWebsitePages(routes);
    return routes;
}

} // namespace devservice
