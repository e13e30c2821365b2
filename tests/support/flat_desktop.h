#pragma once

// A desktop for the studio's screen grabber where there is no screen to capture: 320x180, one flat grey.

#include <studio/screengrabber.h>

namespace support {

inline bool flatGreyDesktop(DesktopPicture& picture)
{
    picture.width = 320;
    picture.height = 180;
    picture.stride = 320 * 4;
    picture.bgra.assign(size_t(picture.stride) * 180, 0x80);
    return true;
}

} // namespace support
