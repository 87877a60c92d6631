// Reading one frame record of a recording for the player.
#include <cstdio>

#include "play/playback.h"
#include "plat/plat.h"
#include "qrformat/frame_rules.h"

namespace {

// Reads until `count` bytes have arrived or the file ends; the bytes read, or -1 when the
// first read fails.
int read_fully(int fd, uint8_t* buf, uint32_t count)
{
    uint32_t got = 0;
    while (got < count) {
        const ssize_t n = plat::read(fd, buf + got, count - got);
        // An error after some bytes reports the partial count, which the callers reject as a short
        // read.
        if (n < 0) return got == 0 ? -1 : static_cast<int>(got);
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    return static_cast<int>(got);
}

}  // namespace

int ReadAVFrame(int nfp, FRAMEDATA* pFData, int nType)
{
    uint8_t header[qrf::kFrameInfoSize];
    const int got = read_fully(nfp, header, qrf::kFrameInfoSize);
    // A clean end of file arrives here as 0 and also returns -1, which the playback loop answers
    // by rewinding.
    if (got != static_cast<int>(qrf::kFrameInfoSize)) {
        printf("read=[%d]\r\n", got);
        return -1;
    }
    pFData->info = qrf::decode_frameinfo(header);
    const FRAMEINFO& info = pFData->info;

    // The header is judged before the payload is read, since info.size decides how many bytes go
    // into the caller's buffer.
    switch (qrf::classify_header(info, nType)) {
    case qrf::HeaderClass::BadSize:
        printf("!!!!  Invalid frame size.  !!!!\n");
        printf("read=[%d]\r\n", static_cast<int>(qrf::kFrameInfoSize));
        return -1;
    case qrf::HeaderClass::BadType:
        printf("!!!!  Invalid frame type. (frame type = %d)  !!!!\n", info.type);
        return -2;
    case qrf::HeaderClass::Skip:
        printf("Filtered out. (frame type = %d)\n", info.type);
        // Stepping over the payload leaves the file at the next header, so the caller can simply
        // call again after 256.
        plat::lseek(nfp, static_cast<off_t>(info.size), SEEK_CUR);
        return 256;
    case qrf::HeaderClass::Take: break;
    }

    const int payload = read_fully(nfp, pFData->data, info.size);
    if (payload != static_cast<int>(info.size)) {
        printf("!!!!  frame size information mismatch.  !!!!\n");
        printf("read=[%d]\r\n", payload);
        return -1;
    }
    // On success the result is the record type, and pFData holds both the decoded header and the
    // payload.
    return info.type;
}
