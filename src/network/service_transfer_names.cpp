#include "network/service_transfer_names.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "network/report_files.h"
#include "network/service_gui_handlers.h"
#include "network/service_parser.h"
#include "network/service_transfer.h"
#include "network/udp_sockets.h"
#include "platform/file_layer.h"

namespace {

constexpr const char* Radio_Stats_File = "pkt.ini";
constexpr const char* Adapter_Report_File = "net.cfg";

struct TransferName {
    const char* file;
    const char* transfer;
};

// Tried in order; the first whole name equal to the server's, ignoring case, wins.
constexpr TransferName Transfer_Names[] = {
    {"Quorvantel.exe", "qv.rft.exe"},
    {"quorvant.ini", "qv.rft.ini"},
    {"wKZcontrol.exe", "qv.rft.ctl"},
    {"quorvantel.xml", "qv.rft.xml"},
    {"qvxmlengine.dll", "qv.rft.xll"},
    {"extkeys.ini", "qv.rft.key"},
    {"locale.ini", "qv.rft.loc"},
    {"servers.ini", "qv.rft.svr"},
    {"scanner.ini", "qv.rft.scn"},
    {"colors.ini", "qv.rft.clr"},
    {"qvrun.ini", "qv.rft.qvr"},
    {"voice.ini", "qv.rft.voc"},
    {"voice_config_vars.xml", "qv.rft.vcf"},
    {"Novapatch.exe", "qv.rft.npe"},
    {"Novapatch.xml", "qv.rft.xml"},
    {"manifest.xml", "qv.rft.mft"},
    {"QVOrvexa.dll", "qv.rft.dll"},
    {"qvosncap.jpeg", "qv.rft.jpeg"},
    {"qvosncap.bmp", "qv.rft.bmp"},
    {"connections.ini", "qv.rft.conn"},
    {"qvnocancel.txt", "qv.rft.nocan"},
    {"qvinstallnoui.txt", "qv.rft.noui"},
};

// Tried after the image cache, in order, the same way; the platform package's name is empty
// on this platform, and an empty name matches nothing.
constexpr TransferName Transfer_Names_After_Cache[] = {
    {"qvvocastrand.dll", "qv.rft.qvp"},
    {"", "qv.rft.cab"},
    {"QVOrvexa_WINCE_ARMV4I.CAB", "qv.rft.qvo"},
    {"QVTalvonique_WINCE_ARMV4i.CAB", "qv.rft.tvq"},
};

template <size_t N>
const char* Find_Transfer_Name(const TransferName (&rows)[N], const char* name) {
    for (const TransferName& row : rows)
        if (row.file[0] != 0 && strcasecmp(name, row.file) == 0) return row.transfer;
    return nullptr;
}

std::atomic<int> g_image_download{SERVICE_IMAGE_NONE};

}  // namespace

void Service_Map_Transfer_Name(ServiceFileOpen& f) {
    // A report is written afresh for each transfer; one that could not be is never served old.
    if (strcasecmp(f.name, Radio_Stats_File) == 0 && Pktini_Write_Radio_Stats() != 0)
        f.report_not_written = 1;
    if (strcasecmp(f.name, Adapter_Report_File) == 0) {
        Net_Read_Adapter();
        if (Netcfg_Write_Adapter() < 0) f.report_not_written = 1;
    }
    if (f.mode == 2) return;

    bool replaced = false;
    if (const char* transfer = Find_Transfer_Name(Transfer_Names, f.name)) {
        std::snprintf(f.name, sizeof(f.name), "%s", transfer);
        replaced = true;
    } else {
        char path[SERVICE_FILE_NAME_MAX + 1] = {};
        const int image = Service_Get_Image_Download();
        if ((image == SERVICE_IMAGE_SOURCE || image == SERVICE_IMAGE_PICTURE) &&
            Service_Gui_Cache_Path(f.name, path, sizeof(path))) {
            std::snprintf(f.name, sizeof(f.name), "%s", path);
            f.count = static_cast<int32_t>(std::strlen(f.name));
            f.image_cache = 1;
            // The cache's own name of one of its files: the old picture goes.
            if (Platform_File_Exists(f.name)) Platform_File_Delete(f.name);
            return;
        }
        if (const char* late = Find_Transfer_Name(Transfer_Names_After_Cache, f.name)) {
            std::snprintf(f.name, sizeof(f.name), "%s", late);
            replaced = true;
        } else {
            f.temporary = 1;
        }
    }
    if (!replaced) return;
    f.count = static_cast<int32_t>(std::strlen(f.name));
    // The old file goes from where the open will make the new one, unless the open will
    // refuse the name.
    if (Service_Transfer_Name_Refused(f.name, static_cast<size_t>(f.count))) return;
    const std::string old = Service_Transfer_Path(f.name);
    if (Platform_File_Exists(old)) Platform_File_Delete(old);
}

int Service_Get_Image_Download() {
    return g_image_download.load();
}

void Service_Set_Image_Download(int state) {
    g_image_download.store(state);
}
