// The runtime and its engines: which engine names exist and which codecs they hold comes from
// the application's configuration.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "codec/ce.h"
#include "codec/ce_config.h"
#include "codec/trace.h"
#include "engine.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Set once by CERuntime_init and not cleared again; atomic because Engine_open may read it from
// any thread.
std::atomic<bool> runtimeReady{false};

// The masks "CE_DEBUG" selects by its first character.
const char* debugMask(const char* value)
{
    switch (value[0]) {
    // Only the first character counts, so "10" selects the same mask as "1". Items apply from left
    // to right: "*" has to come first, since the items after it adjust what it gave each module.
    case '1': return "*+67,CE-3,GT_time=0,GT_prefix=1235";
    case '2': return "*+01234567,CE-3,ti.sdo.ce.osal.Sem=67,OG=467,OM=4567,OC=67,GT_time=0,GT_prefix=1235";
    // Any other value, an empty one included, ends here with every level on except CE's level 3,
    // and with the process field in the prefix as well.
    default: return "*+01234567,CE-3,GT_time=0,GT_prefix=12345";
    }
}

// libavcodec's messages become trace lines of their own module instead of going straight to
// standard error beside the firmware's console.
void libavLine(void* avcl, int level, const char* format, va_list args)
{
    // libavcodec's levels fall as severity rises, so everything at or below AV_LOG_ERROR becomes
    // 7. Informational and debug messages all share level 5.
    const int traceLevel = level <= AV_LOG_ERROR ? 7 : level <= AV_LOG_WARNING ? 6 : 5;
    if (!qrcodec::trace::enabled(qrcodec::trace::kLibav, traceLevel)) return;
    char line[512];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    // The message usually carries its own newline and print() adds one, so leaving it would put
    // blank lines in the trace.
    std::string_view text(line);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // The precision is needed because the shortened view no longer ends at the terminator. Passing
    // the text as an argument also keeps any percent sign in it from being read as a format.
    qrcodec::trace::print(qrcodec::trace::kLibav, traceLevel, "%.*s", static_cast<int>(text.size()), text.data());
}

// The name must not be null, which Engine_open checks first. Returns a pointer into the
// application's table, not a copy.
const Engine_Desc* findEngine(const char* name)
{
    for (const Engine_Desc* e = Engine_config.engineTab; e->name != nullptr; ++e) {
        if (std::strcmp(e->name, name) == 0) return e;
    }
    return nullptr;
}

}  // namespace

void CERuntime_init()
{
    qrcodec::trace::reset();
    if (const char* debug = std::getenv("CE_DEBUG")) qrcodec::trace::set(debugMask(debug));
    // Applied after CE_DEBUG's mask, so CE_TRACE can refine it and wins where both set the same
    // level.
    if (const char* mask = std::getenv("CE_TRACE")) qrcodec::trace::set(mask);
    av_log_set_callback(libavLine);
    // Set last, so a thread that finds the runtime ready also finds the masks and the libavcodec
    // callback in place.
    runtimeReady = true;
    qrcodec::trace::print(qrcodec::trace::kEngine, 2, "CERuntime_init> runtime ready");
}

Engine_Handle Engine_open(const char* name, const Engine_Attrs*, Engine_Error* ec)
{
    qrcodec::trace::print(qrcodec::trace::kEngine, 0, "Engine_open> Enter(name='%s')", name ? name : "(null)");
    Engine_Error result = Engine_EOK;
    Engine_Handle engine = nullptr;
    if (!runtimeReady) {
        result = Engine_ENOTAVAIL;
    } else if (name == nullptr) {
        result = Engine_EINVAL;
    } else if (const Engine_Desc* desc = findEngine(name)) {
        // The caller owns the object until Engine_close; it only refers to the configuration's
        // entry, which must outlive it.
        engine = std::make_unique<Engine_Obj>(Engine_Obj{desc}).release();
    } else {
        result = Engine_EEXIST;
    }
    if (result != Engine_EOK) {
        qrcodec::trace::print(qrcodec::trace::kEngine, 7, "Engine_open> engine '%s' not opened: 0x%x", name ? name : "(null)",
                         static_cast<unsigned>(result));
    }
    if (ec != nullptr) *ec = result;
    return engine;
}

void Engine_close(Engine_Handle engine)
{
    qrcodec::trace::print(qrcodec::trace::kEngine, 0, "Engine_close> Enter(engine=%p)", static_cast<void*>(engine));
    // Takes ownership back just to delete the object; a null handle deletes nothing.
    std::unique_ptr<Engine_Obj> owned(engine);
}

const Engine_AlgDesc* engineFindAlg(Engine_Handle engine, const char* name, const char* typeName)
{
    if (engine == nullptr || name == nullptr) return nullptr;
    for (const Engine_AlgDesc* alg = engine->desc->algTab; alg != nullptr && alg->name != nullptr; ++alg) {
        // The first entry with the name decides: if its class is wrong the search ends, and later
        // entries of the same name are not tried.
        if (std::strcmp(alg->name, name) != 0) continue;
        if (std::strcmp(alg->typeName, typeName) == 0 && alg->isLocal) return alg;
        qrcodec::trace::print(qrcodec::trace::kEngine, 7, "algorithm '%s' is a %s, not a %s", name, alg->typeName, typeName);
        return nullptr;
    }
    qrcodec::trace::print(qrcodec::trace::kEngine, 7, "no algorithm '%s' in engine '%s'", name, engine->desc->name);
    return nullptr;
}

void* Memory_contigAlloc(int32_t size, int32_t align)
{
    constexpr int32_t kPage = 4096;
    void* addr = nullptr;
    if (size > 0 && align <= kPage) {
        const size_t alignment = align <= 0 ? kPage : static_cast<size_t>(align);
        // A power of two shares no bit with the number below it; 48 & 47 is 32, so an alignment of
        // 48 yields nullptr.
        if ((alignment & (alignment - 1)) == 0) {
            // Rounds the size up to whole alignment units, as aligned_alloc expects: 5000 bytes at
            // the default page alignment become 8192.
            const size_t rounded = (static_cast<size_t>(size) + alignment - 1) / alignment * alignment;
            addr = std::aligned_alloc(std::max(alignment, sizeof(void*)), rounded);
        }
    }
    qrcodec::trace::print(qrcodec::trace::kMemory, 2, "Memory_contigAlloc> size=%d align=%d: %p", size, align, addr);
    return addr;
}

bool Memory_contigFree(void* addr, int32_t size)
{
    qrcodec::trace::print(qrcodec::trace::kMemory, 2, "Memory_contigFree> %p size=%d", addr, size);
    // The size serves the trace line only; free needs just the address and accepts null.
    std::free(addr);
    return true;
}
