// Errors and owning handles for the libavformat and libavcodec objects of the video writers; the
// codec, frame and packet handles are the codec layer's.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codec/av.h"

namespace qrexport {

class AvError : public std::runtime_error {
public:
    AvError(const std::string& what, int code) : std::runtime_error(what + ": " + text(code)) {}
    explicit AvError(const std::string& what) : std::runtime_error(what) {}

private:
    static std::string text(int code)
    {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, buf, sizeof buf);
        return buf;
    }
};

// A libav result, thrown as an AvError with `what` when it is an error.
inline int check(int result, const char* what)
{
    if (result < 0) throw AvError(what, result);
    return result;
}

// An output context with its file, if one was opened.
struct OutputCloser {
    void operator()(AVFormatContext* oc) const
    {
        if (oc->pb != nullptr) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using qrcodec::av::CodecContext;
using qrcodec::av::Frame;
using qrcodec::av::Packet;

}  // namespace qrexport
