// CRC-32 of buffers and files: the reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF and final complement, the same sum zip and zlib compute.
#pragma once

#include <cstddef>
#include <cstdint>

// Settles which path Crc32_Update takes. Safe to call any number of times from any thread.
void Crc32_Init();

// Continues crc (a finished CRC-32, 0 to start) over n bytes of data and returns the
// finished CRC-32 of everything so far, as zlib's crc32() does.
uint32_t Crc32_Update(uint32_t crc, const void* data, size_t n);
// The same sum by zlib's code, which every processor runs; Crc32_Update uses carry-less
// multiplication instead where the processor has it.
uint32_t Crc32_Update_Portable(uint32_t crc, const void* data, size_t n);

// The CRC-32 of the whole file at path into *crc_out (0 unless the sum succeeds).
// 0 on success; 202 when the file cannot be opened; 203 when a read fails part way.
int Crc32_Quorvantel_CRC(const char* path, uint32_t* crc_out);
enum class Crc32FileResult { Ok, Cannot_Open, Cannot_Read };
// The same sum without a report, safe from any thread.
Crc32FileResult Crc32_Sum_File(const char* path, uint32_t* crc_out);
