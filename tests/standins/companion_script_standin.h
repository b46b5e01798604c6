// The companion library the companion_answer target binds in place of the real one: it answers
// from a script the target hands it, and notes what it handed over for the target to check.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "orvexa/intf/qvoh_exports.h"

extern "C" {

// What the library did since the target last cleared the record.
typedef struct CompanionFuzzLog {
    int32_t reads;                  // calls of QVOH_XML_Mem_IO_Read
    uint32_t copied;                // bytes the last read wrote into the program's buffer
    uint32_t claimed;               // the count it gave for them
    int32_t result;                 // its answer
    char piece[QVOH_ANSWER_BYTES];  // the bytes it wrote (copied of them)
    int32_t positioned;             // the last position call wrote the answer record
    int32_t last;                   // what it wrote there
    int32_t length;
    char text[QVOH_ANSWER_BYTES];
    uint32_t text_bytes;  // bytes of text it wrote
    int32_t puts;         // put_text calls
    char put[600];        // the last put_text's text (put_bytes of them)
    uint32_t put_bytes;
    int32_t put_length;  // the length it passed
} CompanionFuzzLog;

// Takes the script (copied); the next calls follow it from its start.
typedef void QVOH_Fuzz_Script_Fn(const uint8_t* data, size_t size);
// The record of what the library did.
typedef CompanionFuzzLog* QVOH_Fuzz_Log_Fn(void);

}  // extern "C"
