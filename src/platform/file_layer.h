// The engine's thin file layer over POSIX. Every name is resolved through
// Platform_Resolve_Path, so Windows-style names land under the program folder.
#pragma once

#include <cstdint>
#include <string>

struct FileObject;
using FileHandle = FileObject*;

// No handle is nullptr; a failed open yields the invalid handle (all bits set).
inline FileHandle const INVALID_FILE_HANDLE = reinterpret_cast<FileHandle>(~uintptr_t{0});

inline bool File_Handle_Valid(FileHandle h) {
    return h != nullptr && h != INVALID_FILE_HANDLE;
}

// Creation dispositions of the "w" mode.
enum : int {
    FILE_CREATE_NEW = 1,         // fail when the file exists
    FILE_CREATE_ALWAYS = 2,      // create or truncate
    FILE_OPEN_EXISTING = 3,      // fail when missing
    FILE_OPEN_ALWAYS = 4,        // open or create
    FILE_TRUNCATE_EXISTING = 5,  // truncate, fail when missing
};

// Modes: "w" write (disposition 1..5, else create always), "wb" read-write create always,
// "ab" read-write open always (the caller moves to the end), "r" read open existing,
// "u" write open existing. Every mode but "r" writes through to the disk.
// Returns nullptr for a null path or an unknown mode, INVALID_FILE_HANDLE when the open fails.
FileHandle File_Open(const char* path, const char* mode, int disposition);
FileHandle File_Open_W(const char16_t* path, const char* mode, int disposition);

// Flushes and closes; 0 for no handle, else 1 on success.
int File_Close(FileHandle h);
// The size in bytes (low 32 bits); 0 for no handle or an error.
uint32_t File_Get_Size(FileHandle h);
// 1 on success with the count in *written; 0 when n <= 0, no handle or an error.
int File_Write(FileHandle h, const void* bytes, int n, uint32_t* written);
// 1 on success with the count in *read (0 at the end of the file); 0 when n <= 0, no handle
// or an error.
int File_Read(FileHandle h, void* buffer, int n, uint32_t* read);
// how 1: to the beginning; how 2: stay where it is. 1 on success, 0 otherwise.
int File_Seek(FileHandle h, int how);
// Moves to the end of the file; 1 on success.
int File_Seek_End(FileHandle h);
// The current position, or -1.
int64_t File_Tell(FileHandle h);
// Moves to an absolute position; 1 on success.
int File_Seek_To(FileHandle h, int64_t position);

// Plain file operations on resolved names.
bool Platform_File_Exists(const std::string& path);
// 1 when deleted.
int Platform_File_Delete(const std::string& path);
// Renames without replacing an existing target (fails then, leaving both as they were).
bool Platform_File_Move(const std::string& from, const std::string& to);
// Renames over an existing target.
bool Platform_File_Replace(const std::string& from, const std::string& to);
// Gives the file its backup name as a second name, the file staying in place under its own, so
// that a rename over it afterwards never leaves a moment without it: a hard link, else (a file
// system without links) a copy. False, with errno set and no part of a copy left, when the
// backup name is taken or neither works.
bool Platform_File_Keep_Backup(const std::string& path, const std::string& backup);
// Puts text in place of the file through a temporary file beside it, so a reader sees the
// old file or the new one, never half of one; the disk is not waited for. For published
// status files that are rebuilt at every start, which a crash costs nothing. False, and the
// old file left as it was, when the text cannot be written.
bool Platform_Publish_File(const std::string& path, const std::string& text);
// Size in bytes, or -1 when the file does not exist.
int64_t Platform_File_Size(const std::string& path);
// Lets its owner write the file again (a read-only file about to be replaced or deleted).
bool Platform_File_Make_Writable(const std::string& path);
// Marks the file as a program its readers may run.
bool Platform_File_Make_Executable(const std::string& path);
// Copies the file over the target (replacing it). True when every byte was copied.
bool Platform_File_Copy(const std::string& from, const std::string& to);
// Finds the first file matching a name that may hold '*' and '?' in its last part.
// Returns true and the match's resolved path when found.
bool Platform_Find_First_File(const std::string& pattern, std::string* match, int64_t* size);
