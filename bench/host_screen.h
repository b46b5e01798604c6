// Host screens as the session server sends them: every cell of whole rows, with the control
// bytes of host screen data for attributes, marks and blank runs, cut into screen-data
// requests for qvsim.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simulator.h"
#include "warehouse_form.h"

namespace bench {

// One cell as the host holds it.
struct HostCell {
    char character = ' ';
    uint32_t attribute = Attribute_Normal;
    uint8_t mark = 0;
};
using HostScreen = std::vector<std::vector<HostCell>>;

// Control bytes of host screen data.
constexpr char Host_Escape = 0x1B;
constexpr char Host_Field_Mark = static_cast<char>(0xF9);
constexpr char Host_Attribute = static_cast<char>(0xFB);
constexpr char Host_Spaces = static_cast<char>(0xFE);
constexpr size_t Min_Space_Run = 3;
constexpr int Service_Screen_Data = 14;
// Host data one request carries at most: with its head and the transport's, its datagram stays
// within the 640 bytes the client's receive takes.
constexpr size_t Request_Data_Max = 560;

inline HostScreen Host_Screen_Of(const Form& form) {
    HostScreen screen(static_cast<size_t>(form.rows),
                      std::vector<HostCell>(static_cast<size_t>(form.cols)));
    for (const FormRun& run : form.runs)
        for (size_t i = 0; i < run.text.size(); ++i) {
            const size_t column = static_cast<size_t>(run.column) + i;
            if (column >= screen[0].size()) break;
            screen[static_cast<size_t>(run.row)][column] = {run.text[i], run.attribute, run.mark};
        }
    return screen;
}

inline HostScreen Host_Screen_Of_Text(const std::vector<std::string>& rows) {
    HostScreen screen;
    for (const std::string& row : rows) {
        std::vector<HostCell> cells(row.size());
        for (size_t i = 0; i < row.size(); ++i)
            cells[i].character = row[i];
        screen.push_back(std::move(cells));
    }
    return screen;
}

// Host screen data of rows [first, last): each change of attribute or mark as its control
// bytes, blank runs of three or more as 0xFE n. Each request starts in the normal attribute
// without a mark.
inline std::string Host_Data(const HostScreen& screen, int first, int last) {
    std::string out;
    uint32_t attribute = Attribute_Normal;
    uint8_t mark = 0;
    std::vector<HostCell> cells;
    for (int r = first; r < last; ++r)
        cells.insert(cells.end(), screen[static_cast<size_t>(r)].begin(),
                     screen[static_cast<size_t>(r)].end());
    for (size_t i = 0; i < cells.size();) {
        const HostCell& cell = cells[i];
        if (cell.mark != mark) {
            out += Host_Field_Mark;
            out += static_cast<char>(cell.mark);
            mark = cell.mark;
        }
        if (cell.attribute != attribute) {
            if ((cell.attribute & 0xFF00) == Attribute_Pair) {
                out += Host_Attribute;
                out += static_cast<char>(cell.attribute & 0xFF);
            } else {
                out += Host_Escape;
                out += cell.attribute == Attribute_Reverse ? "[7m" : "[0m";
            }
            attribute = cell.attribute;
        }
        size_t n = 0;
        while (i + n < cells.size() && n < 255 && cells[i + n].character == ' ' &&
               cells[i + n].attribute == attribute && cells[i + n].mark == mark)
            ++n;
        if (n >= Min_Space_Run) {
            out += Host_Spaces;
            out += static_cast<char>(n);
            i += n;
        } else {
            out += cell.character;
            ++i;
        }
    }
    return out;
}

// The screen-data request for rows [first, last): position, length (counting a closing byte
// that is not drawn), the data.
inline qvsim::ServiceRequest Screen_Request(const HostScreen& screen, int first, int last) {
    const std::string data = Host_Data(screen, first, last);
    qvsim::ServiceRequest r;
    r.number = Service_Screen_Data;
    char head[32];
    std::snprintf(head, sizeof(head), "%02d~%02d~%04zu~", first, 0, data.size() + 1);
    r.fields = head;
    const size_t begin = r.fields.size();
    r.fields += data;
    r.scrambled.emplace_back(begin, r.fields.size());
    r.fields += '~';
    return r;
}

// A screen as few requests as fit: whole rows, each request's data within Request_Data_Max.
inline std::vector<qvsim::ServiceRequest> Screen_Requests(const HostScreen& screen) {
    std::vector<qvsim::ServiceRequest> requests;
    const int rows = static_cast<int>(screen.size());
    int first = 0;
    while (first < rows) {
        int last = first + 1;
        while (last < rows && Host_Data(screen, first, last + 1).size() <= Request_Data_Max)
            ++last;
        requests.push_back(Screen_Request(screen, first, last));
        first = last;
    }
    return requests;
}

}  // namespace bench
