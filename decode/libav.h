// The bundled FFmpeg libraries' headers, for decode/ only. They are C headers
// without C++ linkage of their own.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
