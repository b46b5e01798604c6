/* The speech vendor's entry points as the speech agent binds them from
   libVVDesktopTEInterface.so (the VVTE functions: grammar recognition and the host screens'
   fields) and libVocaspeechW2K.so (the VV functions: text to speech). The libraries declare
   the functions themselves (speechvendor/vendor_api.h); these are the pointers the agent
   looks them up as. */
#ifndef QV_VENDOR_ENTRY_POINTS_H
#define QV_VENDOR_ENTRY_POINTS_H

#include "speechvendor/vendor_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called back on a vendor thread at any time. */
typedef VVTEScreenCallback VVTE_Screen_Callback;
typedef VVTESemanticCallback VVTE_Semantic_Callback;

typedef int (*VVTEInit_Fn)(const VVChar16* grammar_path);
typedef int (*VVTEClose_Fn)(void);
typedef int (*VVTEFindScreen_Fn)(VVTEScreenCallback callback);
typedef int (*VVTEFindField_Fn)(int column, int row);
typedef int (*VVTEGetFieldLoc_Fn)(int field_id, int* column, int* row, int* length);
typedef int (*VVTERegisterSemanticCallback_Fn)(VVTESemanticCallback callback);
typedef int (*VVTESession_Fn)(int connection_index, int state);
typedef int (*VVSayStringA_Fn)(const char* text);
/* Bound but never called by the agent. */
typedef int (*VVSayStringEx_Fn)(const char* text, int flags);
typedef int (*VVCopyString_Fn)(const VVChar16* text);
/* Bound but never called by the agent. */
typedef int (*VVSetTTSParam_Fn)(int parameter, int value);

#ifdef __cplusplus
}
#endif

#endif
