// MNG animations from PNG frames. An MNG file is the MNG signature and a
// sequence of PNG-style chunks (length, type, data, CRC-32 of type and data);
// each frame is a whole PNG datastream without its own signature.
#include "qt/resources/mngwriter.h"

#include <QBuffer>

#include <array>
#include <cstdint>

namespace {

// CRC-32 as PNG chunks use it (polynomial 0xEDB88320, reflected).
uint32_t Crc32(const QByteArray& bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBE32(QByteArray& out, uint32_t v)
{
    out.append(static_cast<char>(v >> 24));
    out.append(static_cast<char>(v >> 16));
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    AppendBE32(out, static_cast<uint32_t>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    AppendBE32(out, Crc32(body));
}

} // namespace

QByteArray WriteMng(const QList<QImage>& frames, int ticksPerSecond)
{
    if (frames.isEmpty()) return QByteArray();
    const int nFrames = static_cast<int>(frames.size());

    QByteArray mng("\x8aMNG\r\n\x1a\n", 8);

    QByteArray mhdr;
    AppendBE32(mhdr, frames[0].width());
    AppendBE32(mhdr, frames[0].height());
    AppendBE32(mhdr, ticksPerSecond);
    AppendBE32(mhdr, nFrames);  // layers
    AppendBE32(mhdr, nFrames);  // frames
    AppendBE32(mhdr, nFrames);  // play time in ticks: one tick a frame
    // Simplicity profile: valid, simple features (TERM), transparency, and
    // semi-transparency with its validity bit.
    AppendBE32(mhdr, 0x1 | 0x2 | 0x8 | 0x40 | 0x100);
    AppendChunk(mng, "MHDR", mhdr);

    // Repeat from the first frame, no pause, (nearly) without end.
    QByteArray term;
    term.append(char(3));  // repeat the sequence
    term.append(char(0));  // after the last repetition: show the last frame
    AppendBE32(term, 0);
    AppendBE32(term, 0x7FFFFFFF);
    AppendChunk(mng, "TERM", term);

    for (const QImage& frame : frames) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!frame.save(&buffer, "PNG") || png.size() <= 8) return QByteArray();
        mng.append(png.mid(8));  // the frame's chunks, IHDR to IEND
    }

    AppendChunk(mng, "MEND", QByteArray());
    return mng;
}
