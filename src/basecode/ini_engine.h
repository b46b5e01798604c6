// The one engine through which every ini-style data file is read and written. Callers name a
// storage slot (one [section] of one file) and a key, never a file. Readers read the file afresh
// on every call; a write rebuilds the whole file text and puts it in place of the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// Slots 0..45; 0 and 21 are empty. Valid slots for an access are 1..45.
constexpr int Ini_Slot_Count = 46;
// Data files that per-user storage moves, 0..14.
constexpr int Ini_Data_File_Count = 15;
// Largest file text a write handles.
constexpr size_t Ini_Work_Buffer_Bytes = 8192;
// Longest line read at once; a longer line continues as the next one.
constexpr int Ini_Line_Bytes = 1024;
// Longest key or section name a write uses.
constexpr size_t Ini_Name_Chars = 127;

// Data file numbers used by other modules.
enum : int {
    INI_FILE_QUORVANT = 0,
    INI_FILE_LOG = 1,
    INI_FILE_NET_CFG = 3,
    INI_FILE_PKT_INI = 4,
    INI_FILE_DEVCONFIG_LOG = 14,
};

// ---- Set-up ----

// The shell's start (1) and exit (0) calls. The lock always exists, so every access, even one
// before the start call or after the exit call, is serialised; the calls change nothing.
void Ini_Lock(int flag);
// Takes the work buffer; writes fail before this. Later calls do nothing.
void Ini_Bind_Buffer();
int Ini_Buffer_Is_Bound();

// While demo mode (1..3) is on, every write is refused and logged.
void Ini_Set_Demo_Mode(int mode);
int Ini_Get_Demo_Mode();
// Back to the engine of a process that has not started: every file in the program folder, no
// work buffer, demo mode off, the files lock's default wait.
void Ini_Reset();

// Moves every data file to the per-user folder when use_virtualstore is on. 0.
int Ini_Setup_User_Storage();
// Called with each file's path as the first run's copy into the per-user folder makes it;
// tests stop the copy there. nullptr (the default) for none.
using IniCopyHook = void (*)(const char* path);
void Ini_Set_Copy_Hook(IniCopyHook hook);
// The instance lock (a file in the runtime folder, see platform/instance_slots.h) that every
// rewrite of a data file holds from its read to its replacement, a batch for its whole life,
// and the first run's copy into the per-user folder: instances of the program on one device
// then never lose each other's changes.
constexpr const char* Ini_Files_Lock_Name = "ini-files";
// How long a write waits while another process holds that lock before it fails (204).
constexpr int Ini_Files_Lock_Wait_Ms = 3000;
// Sets that wait (tests shorten it); below 0 puts the default back, as Ini_Reset does.
void Ini_Set_Files_Lock_Wait(int ms);
// Points slot and, when it names the same file, the slot after it at path (cut to 259 bytes).
// Valid first slots are 22..44; others are only logged.
void Ini_Set_Slot_Path(int slot, const char* path);
// The slot's path, file name and section name; empty for a slot outside 0..45.
std::string Ini_Slot_Path(int slot);
std::string Ini_Slot_File(int slot);
std::string Ini_Slot_Section(int slot);
// The effective path of data file n (0..14); empty otherwise.
std::string Ini_Get_Data_File_Path(int n);
// Copies data file n to name in the file's own folder, replacing a file of that name.
// True when copied; refused in demo mode.
bool Ini_Copy_Data_File(int n, const char* name);
// The first folder of the program folder ("/opt" for /opt/quorvantel); empty when the
// program folder has fewer than two levels.
std::string Ini_Get_Directory_Head();
// With use_virtualstore on: builds the per-user folder into out (size bytes) and returns its
// length; the VirtualStore part goes into store_out when given (size bytes too). trailing adds a
// final '/'. 0 when off or out is null (the buffers are left alone).
int Ini_Get_User_Path(char* store_out, char* out, size_t size, bool trailing);

// ---- Reading (a missing file, section or key, or an empty value gives the default) ----

// The value with inline comments and trailing white space cut; returns its length in out.
int Ini_Get_String(int slot, const char* key, const char* default_text, char* out, size_t size);
// Decimal, 0x-hexadecimal or 0-octal, with an optional sign; text that does not parse gives 0.
int Ini_Get_Int(int slot, const char* key, int default_value);
// The settings load's reading of a number row: one double quote off each end, then an
// optional sign and the leading decimal digits (none gives 0), kept within 32 bits; "0800" is
// 800 here where Ini_Get_Int reads octal.
int Ini_Get_Decimal(int slot, const char* key, int default_value);
// Hexadecimal digits with or without "0x".
int Ini_Get_Hex(int slot, const char* key, int default_value);
// 1 when the key is present with a non-empty value.
int Ini_Has_Value(int slot, const char* key);
// The section's entries joined by '~', up to and including the entry named stop_key; returns
// the length of out.
int Ini_Get_Entries_Joined(int slot, const char* stop_key, const char* default_text, char* out,
                           size_t size);

// ---- Writing ----

// Error codes of the writer.
enum : int {
    INI_ERR_NO_BUFFER = 200,
    INI_ERR_CREATE = 201,
    INI_ERR_OPEN = 202,
    INI_ERR_WRITE = 204,
    INI_ERR_TOO_LARGE = 209,
    INI_ERR_BAD_SLOT = 801,
    INI_ERR_BAD_VALUE = 802,
};

// Writes key=value into the slot's section, rewriting the whole file; an empty value removes
// the key. 0 written (or refused in demo mode); 1 a new file was created, or no work buffer or
// a bad slot; 202 cannot open; 209 the file is or would become larger than 8192 bytes (it is
// left as it was); 201/204 cannot create or write (204 too when another process holds the files
// lock past its wait); 802 a key or value holding CR or LF, or an entry longer than one line.
int Ini_Set_String(int slot, const char* key, const char* value);
// value as "%d".
int Ini_Set_Int(int slot, const char* key, int value);
// value as "0x" and width upper-case hexadecimal digits, zero-padded.
int Ini_Set_Hex(int slot, const char* key, uint32_t value, int width);
// Puts text in place of the file at path through a temporary file in the same folder, so a
// crash never leaves half a file. 0, 201 cannot create, 204 cannot write or replace.
int Ini_Write_File(const char* path, const std::string& text);

// Changes made together, written together: while a batch is open, the writes of its thread
// change the engine's copies of their files, which that thread's reads see, and the batch's
// end writes each changed file once, in one replacement. Other threads wait for the batch
// (it holds the ini lock), so they never see half of it; other processes' writes wait for it
// too (it holds the files lock). Batches nest; the outermost writes.
// The batch replaces its files all or none: each is written whole before any is replaced.
class IniBatch {
  public:
    IniBatch();
    ~IniBatch();
    IniBatch(const IniBatch&) = delete;
    IniBatch& operator=(const IniBatch&) = delete;
    // Writes now (the outermost batch) and lets other threads in; later calls do nothing. 0,
    // or the first write's error, reported as Ini_Write_File reports it (204 when the batch
    // could not take the files lock); then no file is replaced.
    int Commit();
    // The file whose write failed at the commit; empty when none did.
    const std::string& Failed_File() const { return failed_file_; }

  private:
    std::unique_lock<std::recursive_mutex> hold_;
    bool committed_ = false;
    std::string failed_file_;
};

// Text builders of the writer.
// Appends CR LF unless text is empty or already ends in LF; a final lone CR gets its LF.
void Ini_Ensure_Line_End(std::string& text);
// Appends "key=value\r\n"; nothing for an empty value.
void Ini_Append_Entry(const char* key, const char* value, std::string& text);
// Appends "[section]\r\n" (after an empty line with blank_first) and "key=value\r\n"; nothing
// for an empty value.
void Ini_Append_Section_Entry(const char* section, const char* key, const char* value,
                              std::string& text, bool blank_first);

// True for keys whose values are secrets: never logged, stored only as a hash.
bool Ini_Is_Secret_Key(const char* key);
