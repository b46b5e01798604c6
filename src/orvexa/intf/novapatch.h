// The companion's updater, "Novapatch.exe" in the companion folder, run in a check or an
// install mode for service 46. It is started by argv and waited for on a worker thread of its
// own, so the window thread never blocks on it; its result lands in the companion result word
// that service 46 reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum NovapatchMode : int {
    NOVAPATCH_CHECK = 1,
    NOVAPATCH_INSTALL = 2,
};

// The result word while no result is ready.
constexpr uint32_t Novapatch_No_Result = 0xDEADBEEF;
// Results of a run that never started the updater.
constexpr int32_t Novapatch_No_Manifest = -1;
constexpr int32_t Novapatch_No_Config = -2;
constexpr int32_t Novapatch_No_Program = -3;
constexpr int32_t Novapatch_Start_Failed = -4;

// Bytes the product list keeps at most (it goes whole into a service reply).
constexpr size_t Novapatch_Products_Max = 1000;

// Starts a run (any mode but INSTALL checks); 0. The result word is Novapatch_No_Result until
// the run ends; a missing file sets its result at once without starting anything.
int QVOH_Run_Novapatch(int mode, intptr_t argument);
// The companion result word, and its reset (the frame's 0x8106 and 0x8107).
uint32_t QVOH_Result_Word();
uint32_t QVOH_Reset_Result_Word();
// Appends the product list to the terminated text in out, as far as it fits.
void QVOH_Str_Append(char* out, size_t capacity);
// Parses "novapatch.log" at path into the product list: the products found, 1 when the file
// cannot be read.
int QVOH_Parse_Novapatch_Log(const std::string& path);
// The parse of a log's bytes (UTF-16 with its byte-order mark, else 8-bit): the products
// found, each appended to products with a "~", the list cut at Novapatch_Products_Max.
int Novapatch_Parse_Log_Bytes(const char* data, size_t size, std::string* products);
// Asks a running wait to give up and joins the worker (frame close; tests).
void Novapatch_Stop();
// The last run has ended (tests wait on it with a bound).
bool Novapatch_Idle();
// Empties the product list and the result word (tests).
void Novapatch_Reset();
