// The TFTP daemon's packets as they arrive: the whole input is one datagram, parsed as the
// listen socket's request or a transfer's reply is, and for a read or write request the
// local path its name would be served from, which must stay inside the program folder.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "network/tftp_daemon.h"
#include "platform/paths.h"

namespace {

constexpr size_t Input_Max_Bytes = 2048;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// No part of the path below the folder is "..", and it holds no NUL.
void Check_Inside(const std::string& path, const std::string& folder) {
    Check(path.size() > folder.size() + 1);
    Check(path.compare(0, folder.size() + 1, folder + "/") == 0);
    Check(path.find('\0') == std::string::npos);
    const std::string_view rest(path.data() + folder.size() + 1, path.size() - folder.size() - 1);
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        Check(rest.substr(start, end - start) != "..");
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Enter_Private_Home();
    if (size > Input_Max_Bytes) return 0;
    // Exactly the datagram's bytes, so a read past its end is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(exact.get(), data, size);
    TftpPacket packet;
    const int rc = Tftp_Parse(exact.get(), static_cast<int>(size), &packet);
    Check(rc == 0 || rc == -1);
    if (rc != 0) return 0;
    Check(packet.opcode >= TFTP_OP_RRQ && packet.opcode <= TFTP_OP_ERROR);
    switch (packet.opcode) {
        case TFTP_OP_RRQ:
        case TFTP_OP_WRQ: {
            Check(!packet.file_name.empty() && packet.file_name.size() <= TFTP_NAME_MAX_BYTES);
            Check(packet.file_name.find('\0') == std::string::npos);
            Check(packet.mode.find('\0') == std::string::npos);
            std::string path;
            if (Tftp_Request_Path(packet.file_name, &path))
                Check_Inside(path, Platform_Program_Folder());
            break;
        }
        case TFTP_OP_DATA:
            Check(packet.data == exact.get() + TFTP_HEADER_BYTES);
            Check(packet.data_length >= 0 && packet.data_length <= TFTP_BLOCK_BYTES);
            Check(static_cast<size_t>(packet.data_length) + TFTP_HEADER_BYTES == size);
            break;
        case TFTP_OP_ERROR:
            Check(packet.error_message.size() + TFTP_HEADER_BYTES <= size);
            break;
        default:
            break;
    }
    return 0;
}
