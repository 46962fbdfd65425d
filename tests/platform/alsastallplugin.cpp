// An ALSA device for the tests that takes samples until its buffer is full and never plays
// them: its position never moves, so a writer waits for room forever and a drain never ends,
// as with a sound card that has stalled. Loaded by ALSA as the external PCM type "stall".
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

struct stall_t {
    snd_pcm_ioplug_t io;
    int fds[2];  // a pipe nobody writes into: the poll descriptor never becomes ready
};

int stall_start(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}
int stall_stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}
snd_pcm_sframes_t stall_pointer(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

snd_pcm_sframes_t stall_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                 snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    (void)io;
    (void)areas;
    (void)offset;
    return (snd_pcm_sframes_t)size;
}

int stall_close(snd_pcm_ioplug_t* io) {
    stall_t* stall = static_cast<stall_t*>(io->private_data);
    close(stall->fds[0]);
    close(stall->fds[1]);
    free(stall);
    return 0;
}

snd_pcm_ioplug_callback_t makeCallbacks() {
    snd_pcm_ioplug_callback_t callbacks = {};
    callbacks.start = stall_start;
    callbacks.stop = stall_stop;
    callbacks.pointer = stall_pointer;
    callbacks.transfer = stall_transfer;
    callbacks.close = stall_close;
    return callbacks;
}

const snd_pcm_ioplug_callback_t stall_callbacks = makeCallbacks();

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(stall) {
    (void)root;
    (void)conf;
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    stall_t* stall = static_cast<stall_t*>(calloc(1, sizeof *stall));
    if (!stall) return -ENOMEM;
    if (pipe(stall->fds) != 0) {
        free(stall);
        return -errno;
    }
    stall->io.version = SND_PCM_IOPLUG_VERSION;
    stall->io.name = "stalled device";
    stall->io.callback = &stall_callbacks;
    stall->io.private_data = stall;
    stall->io.poll_fd = stall->fds[0];
    stall->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&stall->io, name, stream, mode);
    if (err < 0) {
        close(stall->fds[0]);
        close(stall->fds[1]);
        free(stall);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&stall->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_list(&stall->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&stall->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&stall->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&stall->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4096,
                                               262144)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&stall->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&stall->io);
        return err;
    }
    *pcmp = stall->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(stall);

}  // extern "C"
