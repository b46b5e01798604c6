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

// The text a cell of field (CONNECTION_FIELD_*) is written as, so that the load reads back
// what the connection table is given: on one line, "~", CR, LF and NUL dropped (and double
// quotes from the two values written between them); no white space around it; within what the
// record and the load keep, cut at a whole UTF-8 character; a whole number in its shortest
// decimal form; a hot key's "[KEY=" as "[key=".
std::string Connection_File_Value(int field, const std::string& text);

// The whole file for rows (at most CONNECTIONS_MAX are written) and the [defaults] keys (0:
// none). Each value as Connection_File_Value writes it; an empty server is written as the
// demo server.
std::string Connections_File_Text(const std::vector<ConnectionRow>& rows, KeyCode previous,
                                  KeyCode next);
// Writes the file of Connections_File_Text (within an IniBatch, with the batch's other files).
// 1 written; 0 with nothing written when the rows are empty, the file has no name, or the
// write failed (logged). The connection table is left as it is.
int Write_Connections(const std::vector<ConnectionRow>& rows);
// Copies the rows into the connection table (records 0..n-1, rows without a name skipped) as
// the load reads them from the file: once the file is written, never before.
void Connections_Take_Rows(const std::vector<ConnectionRow>& rows);
