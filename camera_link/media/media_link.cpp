// The media pipeline joined to the core of libqlx: the operations the core's live start, stop and talk
// mode call, and the decoder's view of the sessions. Set when the library is loaded, before any thread of
// it runs; a program links this with the core and the pipeline (libqlx.so, the pipeline's tests).
#include "tarn_api.h"
#include "tarn_decoder.h"
#include "tarn_rtsp_service.h"
#include "tarn_talk_sender.h"

namespace {

// The decoder takes its objects from the receive service's streams of the camera.
int32_t start_decode(const char* cameraId, int32_t resolution, tarn_live_data_cb dataCallback,
                     tarn_live_info_cb infoCallback, void* context, uint8_t noResetWait, uint8_t videoOnly,
                     uint8_t audioCodec)
{
    int32_t r = tarn_rtsp_attach_decoder(cameraId);
    if (r != 1)
        return r;
    return tarn_start_decode(cameraId, resolution, dataCallback, infoCallback, context, noResetWait, videoOnly,
                             audioCodec);
}

// No talk-back sender outlives the library.
int32_t finalize_rtp()
{
    tarn_finalize_send_rtsp();
    return tarn_finalize_rtp();
}

int32_t status_item(const char* cameraId, int32_t item) { return tarn_get_camera_status_byCamID(cameraId, item); }

int32_t change_resolution(const char* cameraId, uint8_t down) { return tarn_cmd_change_resolution_req(cameraId, down); }

static_assert(sizeof(QLX_DecodedVideoFrame) == sizeof(tarn_video_frame), "one picture record, two names");

void free_video_frame(QLX_DecodedVideoFrame* frame)
{
    tarn_free_decoded_frame(reinterpret_cast<tarn_video_frame*>(frame));
}

__attribute__((constructor)) void join_pipeline()
{
    tarn_decoder_set_hooks(tarn_decoder_hooks{
        .find_camera_index = tarn_find_cameraIndex,
        .status_item = status_item,
        .exposure_time = tarn_cmd_get_exposure_time_req,
        .is_connected = tarn_network_isconnect,
        .change_resolution = change_resolution,
    });
    tarn_set_media_ops(tarn_media_ops{
        .initialize_decoder = tarn_initialize_decoder,
        .finalize_decoder = tarn_finalize_decoder,
        .initialize_rtp = tarn_initialize_rtp,
        .finalize_rtp = finalize_rtp,
        .set_live_buffering_time = tarn_set_live_buffering_time,
        .start_decode = start_decode,
        .stop_decode = tarn_stop_decode,
        .set_limit_resolution = tarn_set_limit_resolution,
        .stop_output = tarn_stop_output,
        .get_live_resolution = tarn_get_live_resolution_in_live,
        .audio_play_time = tarn_get_current_audio_play_time,
        .set_exposure_time_for_decode = tarn_set_exposure_time_for_decode,
        .start_rtsp_service = tarn_start_rtsp_service,
        .stop_rtsp_service = tarn_stop_rtsp_service,
        .received_av_data = tarn_isRecivedAVData,
        .start_send_rtsp = tarn_start_send_rtsp,
        .stop_send_rtsp = tarn_stop_send_rtsp,
        .rtsp_send_data = tarn_rtsp_send_data,
        .base_timestamp = tarn_rtsp_get_base_timestamp,
        .last_send_timestamp = tarn_rtsp_get_last_send_timestamp,
        .free_video_frame = free_video_frame,
    });
}

}  // namespace
