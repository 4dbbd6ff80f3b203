// Music: soundtracks read from ".mus" files, moods and their fallbacks, two crossfading music
// streams with resume positions, the hand-over to the fallback before a song ends, and the
// music level fade.
#include "sound/miles/miles_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/files/files.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"
#include "sound/snd_host.h"
#include "sound/snd_public.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Picks a song from the loaded soundtrack by mood and plays it on two sample streams, with
// everything kept in this one state. Callers only set wishes: a soundtrack, a pair of moods, a
// volume level. MUSIC_Frame then compares the playing mood with the mood of the current song and,
// when they differ, has S_MILES_PlaySong start the song whose alias is the mood's name. Loading
// fills the song table, and registering must follow it, since a song without its sfx cannot be
// played. Stream volumes and fades move only when S_MILES_UpdateMusicVolume runs, at the end of
// each enabled frame.
MusicState music;

namespace {

constexpr int MUS_TOKEN_CHARS = 63;
constexpr int MUS_LINE_TOKENS = 16;
constexpr double START_OFFSET_SECONDS = 0.063;

// Accepts only statuses 4 and 16, and treats a stream without a sample as not playing, so callers
// need no null test of their own.
bool StreamPlaying(const musicstream_t &s) {
    if (!s.sample)
        return false;
    int status = mss.AIL_sample_status(s.sample);
    return status == 4 || status == 16;
}

// In seconds; 0 when the soundtrack has no song for the mood.
float SongFadeTime(int mood) {
    int index = MUSIC_IndexOfSong(MusicMood_ToName(mood));
    return index < 0 ? 0.0f : music.songs[index].fadeTime;
}

}  // namespace

// Song indices start at -1 because 0 is a valid song. The stream sample pointers are cleared too,
// so they must be set again before a song can play.
void MUSIC_ResetState() {
    music = MusicState{};
    music.currentSong = -1;
    music.currentPair[0] = music.currentPair[1] = -1;
    music.previousPair[0] = music.previousPair[1] = -1;
    music.levelStart = music.level = music.levelTarget = 1.0f;
    for (musicstream_t &s : music.streams)
        s.song = -1;
}

namespace {
// Runs during static initialization: the zero-filled state would otherwise name song 0 as current
// and hold a level of 0.
struct InitMusic {
    InitMusic() { MUSIC_ResetState(); }
} initMusic;
}  // namespace

// Ignores case, and the first match wins: a second song with the same alias is never found by
// name.
int MUSIC_IndexOfSong(const char *alias) {
    for (int i = 0; i < music.numSongs; i++)
        if (!K_strcasecmp(music.songs[i].alias, alias))
            return i;
    return -1;
}

bool MUSIC_HasSong(const char *alias) { return MUSIC_IndexOfSong(alias) != -1; }

// Counts only the stream that carries the current song; an older song still fading out does not
// make this true.
bool MUSIC_IsStreaming() {
    for (const musicstream_t &s : music.streams)
        if (s.song == music.currentSong && music.currentSong >= 0 && StreamPlaying(s))
            return true;
    return false;
}

// Ends the stream and remembers where the song was, so that S_MILES_PlaySong can resume it there;
// a SONG_RESTART song goes back to 0 instead. A stream that is not sounding is left as it is, its
// playing flag included, so S_MILES_CheckSongEnd can still notice that it ended.
void S_MILES_StopSongStream(int index) {
    musicstream_t &s = music.streams[index];
    if (!StreamPlaying(s))
        return;
    if (s.song >= 0 && s.song < music.numSongs) {
        soundtracksong_t &song = music.songs[s.song];
        if (song.flags & SONG_RESTART) {
            song.resumePosition = 0;
        } else {
            int total = 0, current = 0;
            // The position has to be read before the sample is ended below.
            mss.AIL_sample_ms_position(s.sample, &total, &current);
            song.resumePosition = current;
        }
    }
    mss.AIL_end_sample(s.sample);
    s.playing = 0;
}

void MUSIC_StopStreams() {
    for (int i = 0; i < MAX_MUSIC_STREAMS; i++)
        S_MILES_StopSongStream(i);
    // With no current song, the next MUSIC_Frame sees a difference from any nonzero mood and
    // starts that mood's song again.
    music.currentSong = -1;
}

// Leaves the streams sounding, but S_MILES_PlaySong no longer recognizes them as the current song
// and so does not crossfade from them.
void MUSIC_ForgetCurrentSong() { music.currentSong = -1; }

// Streams must be stopped first, since they play straight from the data of these sfx records.
void MUSIC_ReleaseSongs() {
    for (int i = 0; i < music.numSongs; i++) {
        // Found by name only: a song never registered is not loaded just to be freed, and the
        // default sound in slot 0 is never touched.
        sfx_t *sfx = S_LookupName(music.songs[i].path);
        if (sfx && sfx != S_SfxOfHandle(0))
            S_FreeSfx(sfx);
    }
    memset(music.songs, 0, sizeof music.songs);
    music.numSongs = 0;
    music.songsRegistered = 0;
}

void MUSIC_RegisterSongs() {
    for (int i = 0; i < music.numSongs; i++) {
        int handle = S_RegisterSongSfx(music.songs[i].path);
        // A handle of 0 or less leaves the song without an sfx; S_MILES_PlaySong then returns 0
        // for it.
        music.songs[i].sfx = handle > 0 ? S_SfxOfHandle(handle) : nullptr;
    }
    music.songsRegistered = 1;
}

// Setting the same pair again changes nothing, so a song that already gave way to its fallback is
// not brought back by a repeated call.
void MUSIC_SetMood(int current, int fallback) {
    if (current == music.currentPair[0] && fallback == music.currentPair[1])
        return;
    // True when the pair that a mood 2 pair replaced comes back. For example [5 | 1], [2 | 1], [5
    // | 1]: at the third call the previous pair is [5 | 1] and the current mood is 2. If the song
    // of mood 5 has SONG_INTERRUPT, mood 1 plays instead, so the interrupting song is not heard
    // twice.
    bool restoring = current == music.previousPair[0] && fallback == music.previousPair[1] &&
                     music.currentPair[0] == 2;
    int prev0 = music.currentPair[0], prev1 = music.currentPair[1];
    music.previousPair[0] = prev0;
    music.previousPair[1] = prev1;
    music.currentPair[0] = current;
    music.currentPair[1] = fallback;
    music.playingMood = current;
    music.fallbackMood = fallback;
    Com_DevPrint("MUSIC: changing from [ %s | %s ] to [ %s | %s ]\n", MusicMood_ToName(prev0),
                 MusicMood_ToName(prev1), MusicMood_ToName(current), MusicMood_ToName(fallback));
    if (restoring) {
        int index = MUSIC_IndexOfSong(MusicMood_ToName(current));
        if (index >= 0 && (music.songs[index].flags & SONG_INTERRUPT)) {
            Com_DevPrint("MUSIC: restoring music from action state, skipping [ %s ] for [ %s ]\n",
                         MusicMood_ToName(current), MusicMood_ToName(fallback));
            music.playingMood = fallback;
        }
    }
}

// Empties the soundtrack name, so that setting the same soundtrack later is not ignored as
// unchanged. The song table itself stays until the next load.
void MUSIC_Reset() {
    MUSIC_StopStreams();
    MUSIC_SetMood(0, 0);
    music.soundtrack[0] = 0;
    music.songsRegistered = 0;
}

// Only switches the mood; MUSIC_Frame starts the fallback's song later in the same frame.
void MUSIC_OnSongEnded() {
    Com_DevPrint("MUSIC: Song ended, changing from [ %s ] to [ %s ]\n", MusicMood_ToName(music.playingMood),
                 MusicMood_ToName(music.fallbackMood));
    music.playingMood = music.fallbackMood;
}

// Replaces the song table with the one in the file. A file that cannot be read returns before
// anything is stopped, so the old songs keep playing; a file that defines no songs returns false
// with the old ones already gone.
bool MUSIC_LoadSoundtrackFile(const char *name) {
    char file[64];
    // A dot anywhere in the name means it is used as given; otherwise "town" becomes "town.mus".
    if (strchr(name, '.'))
        K_strncpyz(file, name, sizeof file);
    else
        Com_sprintf(file, sizeof file, "%s.mus", name);
    void *buffer = nullptr;
    int length = FS_ReadFile(file, &buffer, true);
    if (!buffer || length < 0) {
        Com_DevPrint("Couldn't load %s\n", file);
        return false;
    }
    Com_DevPrint("SOUNDTRACK: Loading %s\n", file);
    MUSIC_StopStreams();
    MUSIC_ReleaseSongs();
    // A path line applies to the songs after it, until the next path line.
    char prefix[64] = "";

    // The text as a terminated copy (the file system's block may not end in a zero).
    std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
    FS_FreeFile(buffer);
    const char *cursor = text.c_str();
    // Each pass handles one line: the first token may be looked for across line breaks, the others
    // may not. The end needs both a null cursor and an empty token, so a last word with no line
    // break after it still counts.
    for (;;) {
        char tokens[MUS_LINE_TOKENS][MUS_TOKEN_CHARS + 1];
        int count = 0;
        const char *first = Text_ParseToken(&cursor, true);
        if (!cursor && !first[0])
            break;
        if (!first[0]) {
            if (!cursor)
                break;
            continue;
        }
        // Keeps at most 16 tokens of a line and drops the rest silently; a token over 63
        // characters is cut with a message.
        auto take = [&](const char *t) {
            if (count >= MUS_LINE_TOKENS)
                return;
            if (strlen(t) > MUS_TOKEN_CHARS)
                Com_Print("MUSIC_LoadSoundtrackFile: argument too long, truncating in %s\n", file);
            K_strncpyz(tokens[count++], t, MUS_TOKEN_CHARS + 1);
        };
        take(first);
        while (cursor) {
            const char *t = Text_ParseToken(&cursor, false);
            if (!t[0])
                break;
            take(t);
        }

        // A "!alias command value" line changes a song defined earlier in the file, so it must
        // come after that song's own line.
        if (tokens[0][0] == '!') {
            const char *alias = tokens[0] + 1;
            int index = MUSIC_IndexOfSong(alias);
            if (index < 0) {
                Com_Print("MUSIC_LoadSoundtrackFile: song %s not found, command skipped in %s.\n", alias, file);
                continue;
            }
            soundtracksong_t &song = music.songs[index];
            const char *command = count > 1 ? tokens[1] : "";
            // A missing value reads as 0, so "volume" alone silences the song.
            const char *value = count > 2 ? tokens[2] : "0";
            if (!K_strcasecmp(command, "volume")) {
                song.volume = static_cast<float>(atof(value));
            } else if (!K_strcasecmp(command, "fadetime")) {
                song.fadeTime = static_cast<float>(atof(value));
            } else if (!K_strcasecmp(command, "loop")) {
                song.flags |= SONG_LOOP;
            } else if (!K_strcasecmp(command, "restart")) {
                song.flags |= SONG_RESTART;
            } else if (!K_strcasecmp(command, "interrupt")) {
                // An interrupting song cuts off the old one, so it needs no fade and begins from
                // the start each time.
                song.flags |= SONG_RESTART | SONG_INTERRUPT;
                song.fadeTime = 0;
            } else {
                Com_Print("MUSIC_LoadSoundtrackFile: unknown command %s for song %s in %s.\n", command, alias, file);
            }
            continue;
        }
        if (!K_strcasecmp(tokens[0], "path")) {
            if (count < 2)
                continue;
            // One byte is held back for the slash that may be appended below.
            S_CopyField(prefix, sizeof prefix - 1, tokens[1], "soundtrack path");
            size_t n = strlen(prefix);
            if (n && prefix[n - 1] != '/' && prefix[n - 1] != '\\')
                strcat(prefix, "/");
            continue;
        }
        char alias[64];
        const char *songFile;
        if (count >= 2) {
            K_strncpyz(alias, tokens[0], sizeof alias);
            songFile = tokens[1];
        } else {
            songFile = tokens[0];
            K_strncpyz(alias, tokens[0], sizeof alias);
            size_t n = strlen(alias);
            // Without an alias, the file name minus its last four characters serves: "theme.mp3"
            // has 9, so the cut at 5 leaves "theme". Names of four characters or fewer give an
            // empty alias.
            alias[n > 4 ? n - 4 : 0] = 0;
        }
        if (music.numSongs >= MAX_SOUNDTRACK_SONGS) {
            Com_Print("MUSIC_LoadSoundtrackFile: Too many songs in %s, skipping %s.\n", file, alias);
            continue;
        }
        soundtracksong_t &song = music.songs[music.numSongs++];
        song = soundtracksong_t{};
        S_CopyField(song.alias, sizeof song.alias, alias, "song alias");
        char path[160];
        Com_sprintf(path, sizeof path, "%s%s", prefix, songFile);
        S_CopyField(song.path, sizeof song.path, path, "song path");
        song.flags = 0;
        song.fadeTime = 1.0f;
        song.volume = 1.0f;
        song.resumePosition = 0;
        song.mood = MusicMood_FromName(song.alias);
    }
    if (music.numSongs == 0) {
        Com_Print("MUSIC_LoadSoundtrackFile: could not load %s, no songs defined.\n", file);
        return false;
    }
    music.currentSong = -1;
    // Mood 0 means silence to MUSIC_Frame, so a fresh soundtrack is moved to mood 1 to be heard.
    if (music.playingMood == 0)
        MUSIC_SetMood(1, 1);
    return true;
}

void MUSIC_SetSoundtrack(const char *name) {
    if (!S_IsStarted() || !name || !K_strcasecmp(name, music.soundtrack))
        return;
    // Stored even if the load below fails, which is why the refused name is kept for MUSIC_Frame
    // to compare.
    S_CopyField(music.soundtrack, sizeof music.soundtrack, name, "soundtrack name");
    if (name[0] && K_strcasecmp(name, "none") != 0) {
        music.enabled = 1;
        music.refusedSoundtrack[0] = 0;
        if (MUSIC_LoadSoundtrackFile(name))
            MUSIC_RegisterSongs();
        else
            K_strncpyz(music.refusedSoundtrack, name, sizeof music.refusedSoundtrack);
    } else {
        // MUSIC_Frame does nothing while disabled, so the music has to be stopped here.
        music.enabled = 0;
        if (MUSIC_IsStreaming())
            MUSIC_StopStreams();
    }
}

// Begins at the level reached so far, so a new fade in the middle of another does not jump.
// Repeating the same request does not restart the clock.
void MUSIC_FadeVolume(float target, float seconds) {
    if (target == music.levelTarget && seconds == music.levelFadeTime)
        return;
    music.levelStart = music.level;
    music.levelTarget = target;
    music.levelFadeTime = seconds;
    music.levelFadeStart = soundHostSeam.RealTime();
    if (target > music.level)
        music.levelDirection = 0;
    else if (target < music.level)
        music.levelDirection = 1;
}

// Returns 1 if the song was started, is already streaming or is unknown, and 0 if the stream has
// no sample or the song's data cannot be set up.
int S_MILES_PlaySong(const char *alias) {
    int index = MUSIC_IndexOfSong(alias);
    if (index < 0)
        return 1;
    if (index == music.currentSong && MUSIC_IsStreaming())
        return 1;
    soundtracksong_t &song = music.songs[index];
    int playing = -1;
    for (int i = 0; i < MAX_MUSIC_STREAMS; i++)
        if (music.streams[i].song == music.currentSong && music.currentSong >= 0 && StreamPlaying(music.streams[i]))
            playing = i;
    // Set only after the search above, which needs the old value. It stays set if the setup below
    // fails, so a song picked by mood is not tried again every frame.
    music.currentSong = index;
    bool crossfade = false;
    if (playing >= 0) {
        if (song.flags & SONG_INTERRUPT) {
            S_MILES_StopSongStream(playing);
        } else {
            musicstream_t &out = music.streams[playing];
            out.fadeState = 2;
            // The outgoing song takes the new song's fade time, so both ramps last equally long.
            // The fraction is dropped: 1.5 gives 1 second, and 0.5 gives 0, an immediate change.
            out.fadeTime = static_cast<int>(song.fadeTime);
            out.fadeStart = soundHostSeam.RealTime();
            crossfade = true;
        }
    }
    // A crossfade needs the stream the old song is not on; otherwise stream 0 is used. That stream
    // may still be fading out an earlier song, which is stopped first.
    int target = crossfade && playing == 0 ? 1 : 0;
    musicstream_t &s = music.streams[target];
    if (StreamPlaying(s))
        S_MILES_StopSongStream(target);
    if (!s.sample)
        return 0;
    mss.AIL_init_sample(s.sample);
    if (!song.sfx || !song.sfx->data ||
        !mss.AIL_set_named_sample_file(s.sample, ".mp3", song.sfx->data, song.sfx->length, 0)) {
        Com_DevPrint("Could not setup mp3 file!");
        return 0;
    }
    s.song = index;
    s.playing = 1;
    // Turns the lead-in time into a byte offset: a rate of 44100 and a granularity of 4 give 44100
    // * 4 * 0.063, cut to 11113.
    int offset = static_cast<int>(mss.AIL_sample_playback_rate(s.sample) *
                                  mss.AIL_sample_granularity(s.sample) * START_OFFSET_SECONDS);
    if (song.resumePosition == 0)
        mss.AIL_set_sample_position(s.sample, static_cast<unsigned>(offset));
    else
        mss.AIL_set_sample_ms_position(s.sample, song.resumePosition);
    if (song.flags & SONG_LOOP) {
        mss.AIL_set_sample_loop_count(s.sample, 0);
        // Repeats begin after the same lead-in as the first pass; -1 stands for the end of the
        // data.
        mss.AIL_set_sample_loop_block(s.sample, offset, -1);
        s.looping = 1;
    } else {
        mss.AIL_set_sample_loop_count(s.sample, 1);
        s.looping = 0;
    }
    if (crossfade) {
        s.fadeState = 1;
        s.fadeTime = static_cast<int>(song.fadeTime);
        // Starts silent; S_MILES_UpdateMusicVolume raises it from here.
        mss.AIL_set_sample_volume(s.sample, 0);
        s.fadeStart = soundHostSeam.RealTime();
    } else {
        s.fadeState = 0;
        mss.AIL_set_sample_volume(s.sample,
                                  S_MILES_Volume127(S_MasterVolume() * S_FrontEndVars().musicVolume->value * song.volume));
    }
    // Resumed rather than started, because starting would go back to the beginning and lose the
    // position set above.
    mss.AIL_resume_sample(s.sample);
    return 1;
}

void S_MILES_UpdateMusicVolume() {
    int now = soundHostSeam.RealTime();
    // Settled streams are touched only when the music volume or the level has changed; fading ones
    // are handled on every call below.
    if (S_FrontEndVars().musicVolume->modified || music.volumeDirty) {
        S_FrontEndVars().musicVolume->modified = 0;
        music.volumeDirty = 0;
        for (musicstream_t &s : music.streams) {
            if (!StreamPlaying(s) || s.fadeState != 0 || s.song < 0)
                continue;
            float v = S_MasterVolume() * music.songs[s.song].volume * S_FrontEndVars().musicVolume->value * music.level;
            mss.AIL_set_sample_volume(s.sample, S_MILES_Volume127(v));
        }
    }
    for (int i = 0; i < MAX_MUSIC_STREAMS; i++) {
        musicstream_t &s = music.streams[i];
        if (!StreamPlaying(s) || s.fadeState == 0 || s.song < 0)
            continue;
        float v = S_MasterVolume() * music.songs[s.song].volume * S_FrontEndVars().musicVolume->value;
        float elapsed = static_cast<float>(Msec_Since(now, s.fadeStart));
        float span = static_cast<float>(s.fadeTime) * 1000.0f;
        if (s.fadeState == 1) {
            // A fade time of 0 sets the volume at once.
            float f = span > 0 ? v * elapsed / span : v + 1;
            if (f > v) {
                mss.AIL_set_sample_volume(s.sample, S_MILES_Volume127(v * music.level));
                s.fadeState = 0;
            } else {
                mss.AIL_set_sample_volume(s.sample, S_MILES_Volume127(f * music.level));
            }
        } else {
            // With v = 0.8 and 2 seconds, 1500 ms give 0.8 - 0.6 = 0.2. At 0 the stream is
            // stopped, which also stores its resume position.
            float f = span > 0 ? v - v * elapsed / span : 0;
            if (f > 0)
                mss.AIL_set_sample_volume(s.sample, S_MILES_Volume127(f * music.level));
            else
                S_MILES_StopSongStream(i);
        }
    }
}

void S_MILES_CheckSongEnd() {
    for (musicstream_t &s : music.streams) {
        if (!s.playing || s.looping)
            continue;
        int total = 0, current = 0;
        mss.AIL_sample_ms_position(s.sample, &total, &current);
        int fade = static_cast<int>(SongFadeTime(music.fallbackMood) * 1000.0f);
        // Hands over early by the fallback's fade time, so the crossfade fits before the end: with
        // 180000 ms in total and a 2 second fade, it fires from 178000 ms on. Clearing the flag
        // reports the end once, while the sample sounds on and can still be faded out.
        if (total <= current + fade || !StreamPlaying(s)) {
            s.playing = 0;
            MUSIC_OnSongEnded();
        }
    }
}

void MUSIC_Frame() {
    if (!S_IsStarted() || !music.enabled)
        return;
    // Comes before the mood comparison so that the fallback can start in this same frame.
    S_MILES_CheckSongEnd();
    if (!music.songsRegistered && music.soundtrack[0] && K_strcasecmp(music.soundtrack, music.refusedSoundtrack)) {
        if (MUSIC_LoadSoundtrackFile(music.soundtrack))
            MUSIC_RegisterSongs();
        else
            K_strncpyz(music.refusedSoundtrack, music.soundtrack, sizeof music.refusedSoundtrack);
    }
    int songMood = music.currentSong >= 0 ? music.songs[music.currentSong].mood : -1;
    if (songMood != music.playingMood) {
        if (music.playingMood == 0) {
            if (MUSIC_IsStreaming())
                MUSIC_StopStreams();
        } else {
            const char *name = MusicMood_ToName(music.playingMood);
            // If the new mood has no song, whatever is playing simply continues.
            if (MUSIC_HasSong(name) && music.songsRegistered && music.soundtrack[0]) {
                Com_DebugOutput("Playing %s.\n", name);
                S_MILES_PlaySong(name);
            }
        }
    }
    if (music.level != music.levelTarget) {
        if (music.levelFadeTime > 0) {
            float elapsed = static_cast<float>(Msec_Since(soundHostSeam.RealTime(), music.levelFadeStart));
            float span = music.levelFadeTime * 1000.0f;
            if (music.levelDirection == 0) {
                music.level = music.levelStart + elapsed * (music.levelTarget - music.levelStart) / span;
                if (music.level > music.levelTarget)
                    music.level = music.levelTarget;
            } else {
                // From 1 to 0.25 in 3 seconds, 1000 ms give 1 - 1000 * 0.75 / 3000 = 0.75. The
                // clamp keeps a late frame from going past the target, which would keep the fade
                // running.
                music.level = music.levelStart - elapsed * (music.levelStart - music.levelTarget) / span;
                if (music.level < music.levelTarget)
                    music.level = music.levelTarget;
            }
        } else {
            music.level = music.levelTarget;
        }
        music.volumeDirty = 1;
    }
    // Last, so that a level changed above is heard in this frame.
    S_MILES_UpdateMusicVolume();
}

// Leaves the soundtrack name and the enabled flag alone, so songs loaded while music is disabled
// are not started by MUSIC_Frame.
void MUSIC_LoadSoundtrack_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("loadsoundtrack <sound track file>\n");
        return;
    }
    if (MUSIC_LoadSoundtrackFile(Cmd_ArgAt(1)))
        MUSIC_RegisterSongs();
}

// Does not change the playing mood: if the song's mood differs, the next enabled MUSIC_Frame may
// switch back to the mood's own song, or stop the music for mood 0.
void MUSIC_PlaySong_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("playsong <song alias>\n");
        return;
    }
    S_MILES_PlaySong(Cmd_ArgAt(1));
}
