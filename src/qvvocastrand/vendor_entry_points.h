/* The speech vendor's entry points as the speech agent binds them. The agent loads the two
   vendor libraries, libVVDesktopTEInterface.so (the VVTE functions: grammar recognition and
   the host screens' fields) and libVocaspeechW2K.so (the VV functions: text to speech), and
   looks these names up. Plain C, so that a vendor library in C can include it too. */
#ifndef QV_VENDOR_ENTRY_POINTS_H
#define QV_VENDOR_ENTRY_POINTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Asked by the vendor whether the UTF-16 text stands at (column, row) of the agent's screen:
   1 when it does, else 0. May be called on a vendor thread. */
typedef int (*VVTE_Screen_Callback)(const char16_t* text, int column, int row);

/* A spoken command (an op code), with its two 8-bit strings: a decimal number (a field id, a
   column or a key) and the op's text or second number. The third value is ignored. 1 when
   the op was carried out, else 0. May be called on a vendor thread. */
typedef int (*VVTE_Semantic_Callback)(int op, const char* const* strings, intptr_t unused);

/* ---- libVVDesktopTEInterface.so ---- */
/* Opens recognition with the grammar's path (UTF-16, ".xml"); 0 on success. */
typedef int (*VVTEInit_Fn)(const char16_t* grammar_path);
/* Closes recognition; returns the close's result. Joins every thread the vendor started. */
typedef int (*VVTEClose_Fn)(void);
/* Identifies the current screen by asking the callback; the result is only logged. */
typedef int (*VVTEFindScreen_Fn)(VVTE_Screen_Callback callback);
/* The cursor stands at (column, row): the vendor may take the field there. */
typedef void (*VVTEFindField_Fn)(int column, int row);
/* The place and length of a field of the current screen. */
typedef void (*VVTEGetFieldLoc_Fn)(int field_id, int* column, int* row, int* length);
/* Registers the op dispatcher; the result is only logged. */
typedef int (*VVTERegisterSemanticCallback_Fn)(VVTE_Semantic_Callback callback);
/* The connection (1-based) opens (state 0) or closes (state 1). */
typedef void (*VVTESession_Fn)(int connection_index, int state);

/* ---- libVocaspeechW2K.so ---- */
/* Speaks the 8-bit text. */
typedef void (*VVSayStringA_Fn)(const char* text);
/* Bound but never called by the agent. */
typedef int (*VVSayStringEx_Fn)(const char16_t* text, int options);
/* Hands a field's text (UTF-16) to the vendor. */
typedef void (*VVCopyString_Fn)(const char16_t* text);
/* Bound but never called by the agent. */
typedef int (*VVSetTTSParam_Fn)(int parameter, int value);

int VVTEInit(const char16_t* grammar_path);
int VVTEClose(void);
int VVTEFindScreen(VVTE_Screen_Callback callback);
void VVTEFindField(int column, int row);
void VVTEGetFieldLoc(int field_id, int* column, int* row, int* length);
int VVTERegisterSemanticCallback(VVTE_Semantic_Callback callback);
void VVTESession(int connection_index, int state);
void VVSayStringA(const char* text);
int VVSayStringEx(const char16_t* text, int options);
void VVCopyString(const char16_t* text);
int VVSetTTSParam(int parameter, int value);

#ifdef __cplusplus
}
#endif

#endif
