/*
 * Converts raw video between a tightly packed block of plane bytes, separate plane pointers with
 * their own strides, and the plane offsets and strides that a GstVideoInfo lays out. It also
 * builds the caps string and source description for raw video. packedPlanes splits one contiguous
 * block into per-plane pointers and tight strides. copyPicture goes the other way: it copies
 * caller planes row by row into a newly allocated GstBuffer. Both size each plane with the same
 * helper, so they agree on how many bytes a row holds and how many rows a plane has.
 */
#include "rawvideo.h"

#include "gstcommon.h"

#include <cstring>

namespace zovwebrtc {
namespace rawvideo {

    namespace {

        // The bytes of one row of `plane`: its first component's width times its pixel stride.
        bool planeRow(const GstVideoInfo& info, guint plane, gsize& rowBytes, gsize& rows)
        {
            const GstVideoFormatInfo* format = info.finfo;
            // Components are scanned in order and the first one stored in plane decides the row.
            // For NV12 that is U, whose pixel stride of 2 makes a 320-pixel-wide picture's chroma
            // row 160 × 2 = 320 bytes, which also covers the interleaved V bytes.
            for (guint component = 0; component < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++component) {
                if (GST_VIDEO_FORMAT_INFO_PLANE(format, component) != plane)
                    continue;
                const int pixelStride = GST_VIDEO_FORMAT_INFO_PSTRIDE(format, component);
                // A pixel stride of zero or below counts as one byte per pixel.
                rowBytes = gsize(GST_VIDEO_INFO_COMP_WIDTH(&info, component)) * gsize(pixelStride > 0 ? pixelStride : 1);
                rows = gsize(GST_VIDEO_INFO_COMP_HEIGHT(&info, component));
                return true;
            }
            // No component is stored in plane, so both callers reject the picture.
            return false;
        }

    } // namespace

    std::string sourceDescription(const std::string& name, const std::string& caps)
    {
        return gstcommon::boundedSourceDescription(name, caps, kQueuedPictures);
    }

    std::string rawCaps(const char* format, int width, int height, int fps)
    {
        // format must be a non-null C string. For example, rawCaps("I420", 640, 480, 30) gives
        // "video/x-raw,format=I420,width=640,height=480,framerate=30/1".
        return std::string("video/x-raw,format=") + format + ",width=" + std::to_string(width)
            + ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
    }

    bool packedPlanes(const GstVideoInfo& info, const uint8_t* data, size_t length, const uint8_t* planes[3],
        int strides[3])
    {
        const guint count = GST_VIDEO_INFO_N_PLANES(&info);
        // Only one to three planes fit the fixed three-entry arrays.
        if (!data || count == 0 || count > 3)
            return false;
        gsize offset = 0;
        for (guint plane = 0; plane < count; ++plane) {
            gsize rowBytes = 0;
            gsize rows = 0;
            // The stride is returned as an int, so a row wider than G_MAXINT is refused.
            if (!planeRow(info, plane, rowBytes, rows) || rowBytes > gsize(G_MAXINT))
                return false;
            planes[plane] = data + offset;
            strides[plane] = int(rowBytes);
            // Planes follow each other with no padding. For I420 at 320×240, the planes start at
            // 0, 76800 and 96000 and end at 115200, and length must reach that end.
            offset += rowBytes * rows;
            if (offset > length)
                return false;
        }
        // The entries past the last plane are cleared, so no stale pointer or stride is left in
        // them.
        for (guint plane = count; plane < 3; ++plane) {
            planes[plane] = nullptr;
            strides[plane] = 0;
        }
        return true;
    }

    GstBuffer* copyPicture(const GstVideoInfo& info, const uint8_t* const planes[3], const int strides[3])
    {
        const guint count = GST_VIDEO_INFO_N_PLANES(&info);
        if (count == 0 || count > 3)
            return nullptr;
        for (guint plane = 0; plane < count; ++plane) {
            gsize rowBytes = 0;
            gsize rows = 0;
            // Every plane is checked before anything is allocated, so a bad picture costs no
            // buffer. A source stride shorter than a row would make each row read into the next
            // one.
            if (!planes[plane] || !planeRow(info, plane, rowBytes, rows) || strides[plane] < 0
                || gsize(strides[plane]) < rowBytes)
                return nullptr;
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        if (!buffer)
            return nullptr;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_mini_object_unref(GST_MINI_OBJECT_CAST(buffer));
            return nullptr;
        }
        // GStreamer strides can be wider than rowBytes, and zeroing the buffer leaves those
        // padding bytes defined.
        std::memset(map.data, 0, map.size);
        for (guint plane = 0; plane < count; ++plane) {
            gsize rowBytes = 0;
            gsize rows = 0;
            // The result needs no check here, because the first loop already passed each plane.
            planeRow(info, plane, rowBytes, rows);
            // The destination follows the info's own plane offsets and strides, while the source
            // rows are rowBytes long and separated by the caller's stride.
            uint8_t* out = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
            const gsize outStride = gsize(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
            for (gsize row = 0; row < rows; ++row)
                std::memcpy(out + row * outStride, planes[plane] + row * gsize(strides[plane]), rowBytes);
        }
        gst_buffer_unmap(buffer, &map);
        // The caller owns the one reference of the returned buffer.
        return buffer;
    }

} // namespace rawvideo
} // namespace zovwebrtc
