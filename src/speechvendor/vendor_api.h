/* The entry points of the two speech libraries that the speech agent loads by name:
 * libVVDesktopTEInterface.so (recognition against a grammar, the fields of the host screens)
 * and libVocaspeechW2K.so (text to speech). Plain C, so the agent binds them with dlsym. */
#ifndef QV_SPEECHVENDOR_VENDOR_API_H
#define QV_SPEECHVENDOR_VENDOR_API_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstdint>
typedef char16_t VVChar16;
extern "C" {
#else
typedef uint16_t VVChar16;
#endif

#define VV_EXPORT __attribute__((visibility("default")))

/* The agent's screen check: 1 when the text stands at (col, row) of its screen mirror. */
typedef int (*VVTEScreenCallback)(const VVChar16* text, int col, int row);

/* The two strings of a spoken command: the first a decimal number (a field id, a key code or
 * a column), the second the command's text or second number. */
typedef struct VVTESemanticArgs {
    const char* first;
    const char* second;
} VVTESemanticArgs;

/* The agent's command handler: 1 when it carried the op out. The third value is ignored. */
typedef int (*VVTESemanticCallback)(int op, const VVTESemanticArgs* args, intptr_t unused);

/* Results of VVTEInit (0 = listening). */
enum VVTEInitResult {
    VVTE_OK = 0,
    VVTE_ERR_ALREADY_OPEN = 1,  /* VVTEInit twice without VVTEClose */
    VVTE_ERR_NO_GRAMMAR = 2,    /* no path, or the definition or compiled grammar is unreadable */
    VVTE_ERR_BAD_GRAMMAR = 3,   /* the definition does not read */
    VVTE_ERR_STALE_GRAMMAR = 4, /* the compiled grammar is not the definition's */
    VVTE_ERR_NO_MODEL = 5,      /* the acoustic model or dictionary did not load */
    VVTE_ERR_AUDIO = 6,         /* the capture device or the input wave did not open */
};

/* Loads the grammar pair whose definition the UTF-16 path names (".xml"; the compiled grammar
 * is the same name with ".vbin"), opens the audio input and starts the recogniser thread. */
VV_EXPORT int VVTEInit(const VVChar16* grammar_path);
/* Stops and joins the recogniser thread, closes the input. 0 (also when not open). */
VV_EXPORT int VVTEClose(void);
/* Asks the agent, screen by screen, whether its identifying text stands on the terminal; the
 * first screen that does becomes current. Its number (from 1), or 0 when none matched. */
VV_EXPORT int VVTEFindScreen(VVTEScreenCallback callback);
/* The cursor stands at (col, row): the current screen's field there becomes the current one.
 * Its id, or 0. */
VV_EXPORT int VVTEFindField(int col, int row);
/* The place and length of a field of the current screen. 0 found; 1 unknown id (outs 0). */
VV_EXPORT int VVTEGetFieldLoc(int field_id, int* col, int* row, int* length);
/* The handler of recognised commands (null: none). 0. */
VV_EXPORT int VVTERegisterSemanticCallback(VVTESemanticCallback callback);
/* The agent's session: state 0 opened (listening), 1 closing (results are dropped). 0. */
VV_EXPORT int VVTESession(int connection_index, int state);

/* Speaks the 8-bit text; returns at once, the text is spoken in the order given. 0, or 1 when
 * the queue is full or the engine failed to start. */
VV_EXPORT int VVSayStringA(const char* text);
/* As VVSayStringA; with flags bit 0 (VV_SAY_WAIT) it returns once the text has been spoken
 * (or written). 0 spoken, 1 failed. */
#define VV_SAY_WAIT 1
VV_EXPORT int VVSayStringEx(const char* text, int flags);
/* A field's text handed back by the agent: spoken, as VVSayStringA does (UTF-16 in). */
VV_EXPORT int VVCopyString(const VVChar16* text);
/* Speech parameters, in espeak-ng's units: 1 rate (words a minute, 80..450), 2 volume
 * (0..200), 3 pitch (0..100). 0 set, 1 refused. */
enum VVTTSParam { VV_TTS_RATE = 1, VV_TTS_VOLUME = 2, VV_TTS_PITCH = 3 };
VV_EXPORT int VVSetTTSParam(int param, int value);

#ifdef __cplusplus
}
#endif

#endif
