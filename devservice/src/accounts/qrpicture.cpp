/*
 * Renders a text string as a QR code inside a greyscale PNG and returns the PNG bytes as a string.
 * qrPicturePng encodes the text with libqrencode at error-correction level M. Each module becomes
 * a moduleSize-by-moduleSize block of pixels, and a light border surrounds the code. The pixel
 * rows are deflated and wrapped in IHDR, IDAT and IEND chunks, each framed by chunk using
 * bigEndian and crc32. An empty string comes back when encoding fails or moduleSize is below 1.
 */
#include <devservice/accounts/qrpicture.h>

#include <QByteArray>
#include <QtEndian>

#include <qrencode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace devservice {

namespace {

    // Width of the light border, in modules, on each side of the code.
    constexpr int kQuietModules = 4;

    uint32_t crc32(const std::string& bytes)
    {
        // Built once, on the first call, as a function-local static; entry n is the register value
        // after feeding byte n through eight shift steps.
        static const std::array<uint32_t, 256> table = [] {
            std::array<uint32_t, 256> entries {};
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entries[n] = c;
            }
            return entries;
        }();
        // The register starts with all bits set and is inverted before it is returned.
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : bytes)
            crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        return crc ^ 0xFFFFFFFFu;
    }

    std::string bigEndian(uint32_t value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        return std::string(bytes, 4);
    }

    std::string chunk(const char* type, const std::string& data)
    {
        const std::string typed = std::string(type, 4) + data;
        // The length field counts only the data, while the CRC covers the type followed by the
        // data.
        return bigEndian(uint32_t(data.size())) + typed + bigEndian(crc32(typed));
    }

} // namespace

std::string qrPicturePng(const std::string& text, int moduleSize)
{
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    // A moduleSize below 1 would give a side of zero or less.
    if (!code || moduleSize < 1)
        return std::string();
    // Example: a 21-module code with moduleSize 3 gives 29 modules across and a side of 87 pixels.
    const int modules = code->width + 2 * kQuietModules;
    const int side = modules * moduleSize;

    // Rows of grey pixels, each after its filter byte (0: none).
    std::string rows;
    // Each row holds side pixels plus its leading filter byte.
    rows.reserve(size_t(side) * (side + 1));
    for (int y = 0; y < side; ++y) {
        rows.push_back('\0');
        // Border rows come out negative or at least code->width, so the inside test treats them as
        // light.
        const int my = y / moduleSize - kQuietModules;
        for (int x = 0; x < side; ++x) {
            const int mx = x / moduleSize - kQuietModules;
            const bool inside = mx >= 0 && my >= 0 && mx < code->width && my < code->width;
            // Only the low bit of each libqrencode data byte marks a module as dark; dark pixels
            // are 0 and light ones 0xFF.
            const bool dark = inside && (code->data[my * code->width + mx] & 1);
            rows.push_back(dark ? '\0' : '\xFF');
        }
    }
    // qCompress gives a zlib stream behind a four-byte length, which PNG does not want.
    const QByteArray compressed = qCompress(QByteArray::fromStdString(rows), 9).mid(4);

    // Width and then height, both equal to side.
    std::string header = bigEndian(uint32_t(side)) + bigEndian(uint32_t(side));
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, deflate, no filter method, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", compressed.toStdString()) + chunk("IEND", std::string());
}

} // namespace devservice
