// Writes connections.ini whole from the rows the Connections page edits. The text is built
// first and put in place of the old file through a temporary file, so a failed write leaves
// the old list as it was.
#pragma once

#include <string>
#include <vector>

#include "basecode/key_record.h"

// One connection as the page shows it (UTF-8 texts).
struct ConnectionRow {
    std::string name;
    std::string server;
    std::string host_name;
    std::string port;
    std::string device_id;
    std::string columns;
    std::string rows;
    std::string hotkey;
    std::string voice_grammar;
};

// The whole file for rows (at most CONNECTIONS_MAX are written) and the [defaults] keys (0:
// none). Each value is cut to its record's field, loses CR, LF and NUL, and the two quoted
// values lose their double quotes; an empty server is written as the demo server.
std::string Connections_File_Text(const std::vector<ConnectionRow>& rows, KeyCode previous,
                                  KeyCode next);
// Copies the rows into the connection table (records 0..n-1, rows without a name skipped),
// then writes the file of Connections_File_Text. 1 written; 0 with nothing written when the
// rows are empty, the file has no name, or the write failed (logged).
int Write_Connections(const std::vector<ConnectionRow>& rows);
