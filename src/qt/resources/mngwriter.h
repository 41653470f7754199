// Writes an animation as an MNG file: the signature, an MHDR chunk, a TERM
// chunk that repeats the frames, one PNG datastream per frame, MEND.
#ifndef ZELVO_QT_RESOURCES_MNGWRITER_H
#define ZELVO_QT_RESOURCES_MNGWRITER_H

#include <QByteArray>
#include <QImage>
#include <QList>

// The MNG bytes of frames (all of one size, at least one), shown ticksPerSecond
// frames a second and repeated without end. Empty when a frame cannot be
// encoded as PNG.
QByteArray WriteMng(const QList<QImage>& frames, int ticksPerSecond);

#endif // ZELVO_QT_RESOURCES_MNGWRITER_H
