// The companion library's side of the binding: the eight QVOH_ exports the program looks up by
// name, the records it hands them and the callback table that stands where a window handle
// would be passed (the companion has no window to post to here, so it calls back instead).
// Plain C types only, since the library is built apart from the program.
#pragma once

#include <stdint.h>

extern "C" {

// Bytes of the device's own address as UTF-16 text, terminator included.
#define QVOH_IP_TEXT_BYTES 200

// A WSDL request as the program hands it to QVOH_Has_VXRPC_Instance and QVOH_WSDL_Request.
typedef struct QvohRequest {
    uint32_t size;              // sizeof(QvohRequest): a later layout only grows
    int32_t request_value;      // the caller's request value (the kind character of service 44)
    uint8_t group;              // bits 16-23 of the request word
    uint8_t item;               // bits 8-11
    uint8_t sub_kind;           // bits 0-3
    uint8_t mode;               // 1: the answer is read again from its start
    const char16_t* device_ip;  // dotted IPv4 text, terminated, at most QVOH_IP_TEXT_BYTES
    int32_t port;               // the companion port; -1 when unknown
} QvohRequest;

// Bytes of the answer buffer, and how many of them one read fills at most.
#define QVOH_ANSWER_BYTES 513
#define QVOH_ANSWER_READ_BYTES 446

// One piece of the companion's answer, as the program reads it.
typedef struct QvohAnswer {
    int32_t last;    // set once the answer is read to its end
    int32_t length;  // bytes in text
    char text[QVOH_ANSWER_BYTES];
} QvohAnswer;

// What the companion may call. Only from inside one of the program's calls into the library:
// the request buffers they touch belong to the thread that made that call.
typedef struct QvohHooks {
    uint32_t size;  // sizeof(QvohHooks)
    void* context;
    // Copies at most max bytes of the pending request's text into out (no terminator); the
    // bytes copied, or -1 when no companion request is pending.
    int32_t (*get_request)(void* context, char* out, uint32_t max);
    // Drops the pending request's text.
    void (*clear_request)(void* context);
    // Stores a text as the companion's answer to the pending request.
    void (*put_text)(void* context, const char* text, int32_t length);
    // Writes one line to the program's log (level 0 information, 2 error).
    void (*log_line)(void* context, int32_t level, const char* text);
} QvohHooks;

// The exports, in the order the program looks them up.
typedef uint32_t QVOH_Get_DLL_Version_Fn(void);
// Non-zero when the companion has an instance that serves the request.
typedef int32_t QVOH_Has_VXRPC_Instance_Fn(QvohRequest* request);
typedef int32_t QVOH_Set_Hooks_Fn(const QvohHooks* hooks);
typedef int32_t QVOH_Clear_Hooks_Fn(const QvohHooks* hooks);
// Runs the request; its answer is then read with the three XML_Mem_IO calls.
typedef int32_t QVOH_WSDL_Request_Fn(QvohRequest* request, QvohRequest* answer);
typedef int32_t QVOH_XML_Mem_IO_Position_Fn(QvohAnswer* answer, QvohRequest* context,
                                            int32_t whence);
// Reads at most max bytes of the answer into buffer and their count into *read; 1 when the
// answer has no more data after them, 0 when more follows.
typedef int32_t QVOH_XML_Mem_IO_Read_Fn(char* buffer, uint32_t max, uint32_t* read);
// Drops the answer (answer may be null).
typedef int32_t QVOH_XML_Mem_IO_Close_Fn(int32_t flags, QvohAnswer* answer);

}  // extern "C"
