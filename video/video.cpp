#include "video/video.h"

#include "graphics/surface.h"
#include "platform/clock.h"
#include "video/session_watch.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace tolvane {
namespace {

// Demuxers that read a playlist or session description from a file and then fetch its streams from the
// network. A local video must never make a request, so they are never plugged in automatically.
const char* const kNetworkDemuxers[] = {"hlsdemux", "hlsdemux2", "dashdemux", "dashdemux2",
                                        "mssdemux", "mssdemux2", "sdpdemux"};

// playbin's flags: video, audio and software volume; no subtitles, no visualisation, no downloading.
constexpr guint kPlayFlagVideo = 0x1;
constexpr guint kPlayFlagAudio = 0x2;
constexpr guint kPlayFlagSoftVolume = 0x10;

// GStreamer and GLib are loaded when the first video is asked for, not with the executable: linked in, their
// dozen libraries and constructors cost every start-up a few milliseconds before the first frame. Each
// entry point below shadows the header's declaration of the same name in this file, so the calls read as
// plain calls; lookup finds these pointers and the library itself is never linked.
#define TOLVANE_GSTREAMER_FUNCTIONS(X)                                                                       \
    X(g_clear_error)                                                                                         \
    X(g_free)                                                                                                \
    X(g_object_get)                                                                                          \
    X(g_object_set)                                                                                          \
    X(gst_app_sink_try_pull_sample)                                                                          \
    X(gst_buffer_map)                                                                                        \
    X(gst_buffer_unmap)                                                                                      \
    X(gst_bus_pop)                                                                                           \
    X(gst_bus_pop_filtered)                                                                                  \
    X(gst_caps_get_structure)                                                                                \
    X(gst_caps_new_simple)                                                                                   \
    X(gst_caps_unref)                                                                                        \
    X(gst_element_factory_make)                                                                              \
    X(gst_element_get_bus)                                                                                   \
    X(gst_element_get_factory)                                                                               \
    X(gst_element_get_state)                                                                                 \
    X(gst_element_query_position)                                                                            \
    X(gst_element_set_state)                                                                                 \
    X(gst_filename_to_uri)                                                                                   \
    X(gst_fraction_get_type)                                                                                 \
    X(gst_init_check)                                                                                        \
    X(gst_message_unref)                                                                                     \
    X(gst_object_unref)                                                                                      \
    X(gst_plugin_feature_set_rank)                                                                           \
    X(gst_registry_get)                                                                                      \
    X(gst_registry_lookup_feature)                                                                           \
    X(gst_sample_get_buffer)                                                                                 \
    X(gst_sample_get_caps)                                                                                   \
    X(gst_sample_unref)                                                                                      \
    X(gst_structure_get_fraction)                                                                            \
    X(gst_structure_get_int)                                                                                 \
    X(gst_uri_is_valid)

#define TOLVANE_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
TOLVANE_GSTREAMER_FUNCTIONS(TOLVANE_DECLARE_ENTRY)
#undef TOLVANE_DECLARE_ENTRY

// The app-sink library brings GStreamer's core, GObject and GLib with it; all are found through it by their
// sonames in the system's library path. False when any of them or any entry point is missing.
bool loadGstreamer() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen("libgstapp-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!library) return;
        bool complete = true;
#define TOLVANE_RESOLVE_ENTRY(name)                                                                          \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                          \
    complete = complete && name;
        TOLVANE_GSTREAMER_FUNCTIONS(TOLVANE_RESOLVE_ENTRY)
#undef TOLVANE_RESOLVE_ENTRY
        loaded = complete;
    });
    return loaded;
}

// GStreamer is one per process: started once, and its registry of plugins is the process's.
bool gstreamerStarted = false;

void lowerRank(const char* name) {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
    if (!feature) return;
    gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    gst_object_unref(feature);
}

// The system's audio output when one answers; otherwise a sink that only keeps the clock.
GstElement* makeAudioSink() {
    if (GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr)) {
        const GstStateChangeReturn ready = gst_element_set_state(automatic, GST_STATE_READY);
        gst_element_set_state(automatic, GST_STATE_NULL);
        if (ready != GST_STATE_CHANGE_FAILURE) return automatic;
        gst_object_unref(automatic);
    }
    GstElement* silent = gst_element_factory_make("fakesink", nullptr);
    if (silent) g_object_set(silent, "sync", TRUE, nullptr);
    return silent;
}

// Whether path names something that looks like a URI ("http:", "file:", "rtsp:" ...), not a file. Without
// GStreamer nothing plays, so the answer does not matter there.
bool hasScheme(const std::string& path) {
    return path.find("://") != std::string::npos || (loadGstreamer() && gst_uri_is_valid(path.c_str()));
}

} // namespace

bool startGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!loadGstreamer()) return;
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return;
        }
        for (const char* name : kNetworkDemuxers) lowerRank(name);
        gstreamerStarted = true;
    });
    return gstreamerStarted;
}

CVideo::CVideo() = default;

CVideo::~CVideo() {
    stop();
}

bool CVideo::play(const std::string& path, int volume) {
    stop();
    failed = false;
    if (path.empty() || hasScheme(path)) return true;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    if (!startGstreamer()) return true;
    CSessionWatch::instance().begin();
    watching = true;

    // GStreamer's own file-name function: the name stays a local file whatever characters it holds.
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        g_clear_error(&error);
        return true;
    }
    pipeline = gst_element_factory_make("playbin", nullptr);
    videoSink = gst_element_factory_make("appsink", nullptr);
    GstElement* audioSink = makeAudioSink();
    if (!pipeline || !videoSink || !audioSink) {
        g_free(uri);
        if (videoSink) gst_object_unref(videoSink);
        if (audioSink) gst_object_unref(audioSink);
        videoSink = nullptr;
        stop();
        return true;
    }
    // The engine's pixel layout (bytes B, G, R, A); only the newest frame is kept for the next draw.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "pixel-aspect-ratio",
                                        gst_fraction_get_type(), 1, 1, nullptr);
    g_object_set(videoSink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    const double level = double(std::min(std::max(volume, 0), 1000)) / 1000.0;
    g_object_set(pipeline, "uri", uri, "video-sink", videoSink, "audio-sink", audioSink, "flags",
                 kPlayFlagVideo | kPlayFlagAudio | kPlayFlagSoftVolume, "volume", level, nullptr);
    g_free(uri);
    bus = gst_element_get_bus(pipeline);

    // Opening and the first frame happen here, so that a file that cannot play fails the call; so does one
    // that has not shown its first frame when the time is up (the wait answers "async" then), as nothing
    // would ever end it.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(kPrerollTimeoutMs) * GST_MSECOND) !=
            GST_STATE_CHANGE_SUCCESS ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        return true;
    }
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        gst_message_unref(message);
        stop();
        return true;
    }
    lastPosition = -1;
    lastProgressMs = tickMs();
    frameIntervalMs = 0;
    return false;
}

void CVideo::stop() {
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    if (bus) gst_object_unref(bus);
    pipeline = nullptr;
    videoSink = nullptr;
    bus = nullptr;
    if (watching) CSessionWatch::instance().end();
    watching = false;
}

bool CVideo::isPlaying() {
    if (!pipeline) return false;
    // The player left the screen (locked session, sleep, screen saver): the video ends as if skipped.
    if (CSessionWatch::instance().takeStopRequest()) {
        stop();
        return false;
    }
    // Every message is taken, so that state changes, tags and the like do not pile up on the bus for as
    // long as the video lasts.
    while (GstMessage* message = gst_bus_pop(bus)) {
        const bool ends =
            GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        gst_message_unref(message);
        if (ends) {
            stop();
            return false;
        }
    }
    const uint32_t now = tickMs();
    gint64 position = -1;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position != lastPosition) {
        lastPosition = position;
        lastProgressMs = now;
    }
    const uint32_t limit = std::max(stallTimeoutMs, 2 * frameIntervalMs);
    if (tickDiff(now, lastProgressMs) > int32_t(limit)) {
        stop();
        failed = true;
        return false;
    }
    return true;
}

bool CVideo::takeFrame(ISurface& target) {
    if (!videoSink) return false;
    GstSample* sample = nullptr;
    while (GstSample* next = gst_app_sink_try_pull_sample(reinterpret_cast<GstAppSink*>(videoSink), 0)) {
        if (sample) gst_sample_unref(sample);
        sample = next;
    }
    if (!sample) return false;
    bool copied = false;
    int width = 0, height = 0;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* format = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    gint rateNumerator = 0, rateDenominator = 0;
    if (format && gst_structure_get_fraction(format, "framerate", &rateNumerator, &rateDenominator) &&
        rateNumerator > 0 && rateDenominator > 0)
        frameIntervalMs =
            uint32_t(std::min<int64_t>(int64_t(rateDenominator) * 1000 / rateNumerator, 3600000));
    if (format && buffer && gst_structure_get_int(format, "width", &width) &&
        gst_structure_get_int(format, "height", &height) && width > 0 && height > 0) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const size_t rowBytes = size_t(width) * 4;
            const bool sized = target.getWidth() == width && target.getHeight() == height &&
                               target.getFormat() == kSurfaceFormatOpaque;
            if (map.size >= rowBytes * size_t(height) &&
                (sized || !target.create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone))) {
                target.lock();
                for (int y = 0; y < height; ++y)
                    if (uint8_t* row = target.getRow(y))
                        std::memcpy(row, map.data + rowBytes * size_t(y), rowBytes);
                target.unlock();
                copied = true;
                lastProgressMs = tickMs();
            }
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_sample_unref(sample);
    return copied;
}

double CVideo::getVolume() const {
    if (!pipeline) return -1.0;
    gdouble volume = 0.0;
    g_object_get(pipeline, "volume", &volume, nullptr);
    return volume;
}

std::string CVideo::getAudioSinkName() const {
    if (!pipeline) return std::string();
    GstElement* sink = nullptr;
    g_object_get(pipeline, "audio-sink", &sink, nullptr);
    if (!sink) return std::string();
    GstElementFactory* factory = gst_element_get_factory(sink);
    std::string name =
        factory ? gst_plugin_feature_get_name(reinterpret_cast<GstPluginFeature*>(factory)) : "";
    gst_object_unref(sink);
    return name;
}

} // namespace tolvane
