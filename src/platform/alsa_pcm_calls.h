// The ALSA PCM calls of AlsaWaveOut and of the capture, as a table a test may replace to stand in
// for a device that is busy, stalls, suspends or goes away, which no test machine has.
#pragma once

#include <alsa/asoundlib.h>

struct AlsaPcmCalls {
    int (*open)(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
    int (*set_params)(snd_pcm_t* pcm, snd_pcm_format_t format, snd_pcm_access_t access,
                      unsigned channels, unsigned rate, int soft_resample, unsigned latency_us);
    snd_pcm_sframes_t (*writei)(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*readi)(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames);
    int (*wait)(snd_pcm_t* pcm, int timeout_ms);
    int (*delay)(snd_pcm_t* pcm, snd_pcm_sframes_t* frames);
    snd_pcm_state_t (*state)(snd_pcm_t* pcm);
    int (*start)(snd_pcm_t* pcm);
    int (*recover)(snd_pcm_t* pcm, int err, int silent);
    int (*drop)(snd_pcm_t* pcm);
    int (*prepare)(snd_pcm_t* pcm);
    int (*close)(snd_pcm_t* pcm);
};

// ALSA's own functions: what every device uses unless a test installs another table.
extern const AlsaPcmCalls Alsa_Own_Pcm_Calls;

// Installs the calls that devices opened from now on use (kept by the caller); nullptr puts
// ALSA's own back. A device keeps the calls it was opened with until it is closed.
void Alsa_Set_Pcm_Calls(const AlsaPcmCalls* calls);
// The same for capture devices (Platform_Make_Capture).
void Alsa_Set_Capture_Calls(const AlsaPcmCalls* calls);
