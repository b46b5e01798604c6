// A run of file-transfer requests (services 30 to 35) as the server sends them: each is parsed
// and handed to its handler, which opens, writes, reads and installs files in a private
// program folder. Whatever comes, every answer stays in its range and nothing appears beside
// the program folder.
//
// Input: records of one selector byte, one length byte and that many bytes of fields.
//   selector  bits 0-2: the service (30, 31, 32, 33, 35; mod 5); bit 3: an image download is
//             pending for this request
//   fields    everything after the request's head and its '~'
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "fuzz/fuzz_support.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/service_transfer.h"
#include "network/service_transfer_names.h"
#include "platform/ui_messages.h"

namespace {

constexpr int Services[] = {30, 31, 32, 33, 35};
constexpr uint8_t Flag_Image = 0x08;

constexpr const char* Settings = "[defaults]\r\nuse_virtualstore=0\r\n";

std::string g_root;
std::set<std::string> g_root_entries;  // what the home holds beside the program folder

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir))
        names.insert(entry->d_name);
    closedir(dir);
    return names;
}

void Check_Answer(int service, int status, const ServiceEntry& entry, const ServiceResult& r) {
    switch (service) {
        case 30:
            Check(status == 0 || status == -1 || status == -2);
            if (status != 0) Check(r.transfer_value == 0);
            break;
        case 31:
            Check(status <= 0 || Is_Private_Message(static_cast<uint32_t>(status)));
            Check(Service_Get_Image_Download() == SERVICE_IMAGE_NONE);
            break;
        case 32:
            Check(status >= -1 && status <= SERVICE_FILE_DATA_MAX);
            break;
        case 33:
            Check(status == 0);
            break;
        case 35: {
            const auto* f = std::get_if<ServiceFileRead>(&entry.fields);
            Check(f != nullptr && status >= -1 && status <= f->length);
            Check(r.file_read.count >= 0 && r.file_read.count <= f->length);
            Check(r.file_read.flag == 0 || r.file_read.flag == 1);
            if (status >= 0) Check(r.file_read.count == status);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    const std::string& program = Fuzz_Program_Folder();
    g_root = program.substr(0, program.rfind('/'));
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), Settings);
    Ini_Bind_Buffer();
    if (Config_Load_All(0) != 0) std::abort();
    Service_Reset_Handlers();
    Service_Transfer_Init();
    Fuzz_Write_File(Fuzz_Path("stock.dat"), std::string(700, 's'));
    g_root_entries = Entries(g_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        const int service = Services[(selector & 0x07) % 5];
        char head[16];
        std::snprintf(head, sizeof(head), "0A00000%02d~", service);
        std::vector<char> request(head, head + std::strlen(head));
        request.insert(request.end(), data + at + 2, data + at + 2 + n);
        const int length = static_cast<int>(request.size());
        request.push_back(0);
        at += 2 + n;

        Service_Set_Image_Download((selector & Flag_Image) != 0 ? SERVICE_IMAGE_PICTURE
                                                                : SERVICE_IMAGE_NONE);
        ServiceEntry entry;
        int number = 0;
        Check(Service_Parse_Request(request.data(), length, &number, &entry) == 0);
        Check(number == service);
        ServiceResult& result = Service_Result();
        const int status = Service_Dispatch(service, entry, result);
        Check_Answer(service, status, entry, result);
    }
    Service_Transfer_Reset();
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    // Nothing was written beside the program folder.
    Check(Entries(g_root) == g_root_entries);
    return 0;
}
