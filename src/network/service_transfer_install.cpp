// The install step of a finished transfer: the file written under its transfer name replaces
// the client's own file, the previous one kept as ".bak", and the row's follow-up runs once
// the new file is in place.
#include <strings.h>

#include <cerrno>
#include <string>

#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "network/companion_link.h"
#include "network/service_transfer.h"
#include "network/session_end.h"
#include "platform/device_hooks.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/window_port.h"

namespace {

// File errors of the install: a file that cannot be moved, one that cannot be deleted.
constexpr int Err_File_Move = 206;
constexpr int Err_File_Delete = 207;

// The code the status hook gets when a self-update ends the session.
constexpr int Update_Status_Code = 21;
constexpr int Settings_Persist_Kind = 0;

// Where a row's file goes. Folder: the transfer folder of its name (per-user or program);
// the others lie under the program folder whatever the per-user setting says.
enum class Place { None, Folder, Program, Companion, System, Root };

// What runs around the install.
enum class FollowUp {
    None,
    Settings,          // the settings file: the persist hook
    Program,           // the program itself: restart after exit, reconnect on the next start
    CompanionLibrary,  // freed before, loaded again after
    CompanionPackage,  // the companion's package: its driver stops, restart after exit
    SpeechPackage,     // the speech agent's package: restart after exit
    SpeechLibrary,     // speech shut down first, then restart after exit, reconnect
};

struct InstallRow {
    const char* transfer;
    const char* local;  // empty: nothing to install
    Place place;
    FollowUp follow_up;
};

// The first row whose transfer name matches, ignoring case, wins. The updater's description
// (Novapatch.xml) travels under the same transfer name as quorvantel.xml, so it lands there.
constexpr InstallRow Install_Rows[] = {
    {"qv.rft.exe", "Quorvantel.exe", Place::Program, FollowUp::Program},
    {"qv.rft.ini", "quorvant.ini", Place::Folder, FollowUp::Settings},
    {"qv.rft.xml", "quorvantel.xml", Place::Folder, FollowUp::None},
    {"qv.rft.xll", "qvxmlengine.dll", Place::Program, FollowUp::None},
    {"qv.rft.ctl", "wKZcontrol.exe", Place::Program, FollowUp::None},
    {"qv.rft.key", "extkeys.ini", Place::Folder, FollowUp::None},
    {"qv.rft.loc", "locale.ini", Place::Folder, FollowUp::None},
    {"qv.rft.svr", "servers.ini", Place::Folder, FollowUp::None},
    {"qv.rft.scn", "scanner.ini", Place::Folder, FollowUp::None},
    {"qv.rft.clr", "colors.ini", Place::Folder, FollowUp::None},
    {"qv.rft.qvr", "qvrun.ini", Place::Folder, FollowUp::None},
    {"qv.rft.voc", "voice.ini", Place::Folder, FollowUp::None},
    {"qv.rft.vcf", "voice_config_vars.xml", Place::Folder, FollowUp::None},
    {"qv.rft.nocan", "qvnocancel.txt", Place::Folder, FollowUp::None},
    {"qv.rft.noui", "qvinstallnoui.txt", Place::Folder, FollowUp::None},
    {"qv.rft.conn", "connections.ini", Place::Folder, FollowUp::None},
    {"qv.rft.npe", "Novapatch.exe", Place::Companion, FollowUp::None},
    {"qv.rft.mft", "manifest.xml", Place::Companion, FollowUp::None},
    {"qv.rft.dll", "QVOrvexa.dll", Place::System, FollowUp::CompanionLibrary},
    {"qv.rft.qvo", "QVOrvexa_WINCE_ARMV4I.CAB", Place::Root, FollowUp::CompanionPackage},
    {"qv.rft.tvq", "QVTalvonique_WINCE_ARMV4i.CAB", Place::Root, FollowUp::SpeechPackage},
    {"qv.rft.qvp", "qvvocastrand.dll", Place::Program, FollowUp::SpeechLibrary},
    {"qv.rft.wm5", "", Place::None, FollowUp::None},
    // Pictures the companion writes: read from its folder, never installed.
    {"qv.rft.jpeg", "", Place::None, FollowUp::None},
    {"qv.rft.bmp", "", Place::None, FollowUp::None},
};

constexpr const char* Program_Executable = "Quorvantel.exe";

const InstallRow* Find_Install_Row(const char* transfer) {
    for (const InstallRow& row : Install_Rows)
        if (strcasecmp(transfer, row.transfer) == 0) return &row;
    return nullptr;
}

std::string Target_Folder(const InstallRow& row) {
    const std::string program = Platform_Program_Folder();
    switch (row.place) {
        case Place::Folder:
            return Service_Transfer_Folder(row.local);
        case Place::Companion:
            return Platform_Resolve_Path("QVOrvexa");
        case Place::System:
            return Platform_Resolve_Path("\\Windows\\System32");
        case Place::Program:
        case Place::Root:
        case Place::None:
            break;
    }
    return program;
}

std::string Backup_Name(const std::string& path) {
    return Service_Path_With_Extension(path, "bak");
}

// The old file gets its ".bak" name too (an older one first deleted) and stays in place until
// the new one takes its name.
bool Keep_Backup(const std::string& target, const std::string& backup) {
    if (Platform_File_Exists(backup)) {
        Platform_File_Make_Writable(backup);
        if (Platform_File_Delete(backup) == 0) {
            const int error = errno;
            ERR_REPORT(Err_File_Delete, "file=%s\n", backup.c_str());
            ERR_REPORT(Err_File_Delete, "err=%d\n", error);
            return false;
        }
    }
    if (Platform_File_Keep_Backup(target, backup)) return true;
    const int error = errno;
    ERR_REPORT(Err_File_Move, "file=%s\n", target.c_str());
    ERR_REPORT(Err_File_Move, "err=%d\n", error);
    return false;
}

bool Install_File(const InstallRow& row, const std::string& source, const std::string& target) {
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) Platform_Make_Folders(target.substr(0, slash));
    const std::string backup = Backup_Name(target);
    const bool had_old = Platform_File_Exists(target);
    if (had_old && !Keep_Backup(target, backup)) return false;
    // Only the program itself is ever made runnable, before it takes the program's name.
    if (strcasecmp(row.local, Program_Executable) == 0) Platform_File_Make_Executable(source);
    // One rename swaps the new file in: the target is the old file or the new one at every
    // moment, and after a failure the client keeps running on the file it had.
    if (!Platform_File_Replace(source, target)) {
        const int error = errno;
        ERR_REPORT(Err_File_Move, "source=%s target=%s\n", source.c_str(), target.c_str());
        ERR_REPORT(Err_File_Move, "err=%d\n", error);
        return false;
    }
    return true;
}

void Ask_Restart() {
    Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, Update_Status_Code);
    Set_Restart_After_Exit(1);
}

}  // namespace

bool Service_Transfer_Is_Program_File(const char* transfer_name) {
    const InstallRow* row = Find_Install_Row(transfer_name);
    return row != nullptr && row->place != Place::Folder && row->place != Place::None;
}

TransferInstall Service_Install_Transfer(const std::string& transfer_name,
                                         const std::string& source) {
    TransferInstall done;
    const InstallRow* row = Find_Install_Row(transfer_name.c_str());
    if (row == nullptr || row->local[0] == 0) return done;
    const std::string target = Target_Folder(*row) + "/" + row->local;

    // What holds the old file open lets go of it first.
    if (row->follow_up == FollowUp::CompanionLibrary) Companion_Link().Unload_Library();
    if (row->follow_up == FollowUp::SpeechLibrary) Send_To_Frame(UWM_VOICE_SHUTDOWN);

    done.failed = !Install_File(*row, source, target);
    // A failed install put the old library back: it is loaded again all the same.
    if (row->follow_up == FollowUp::CompanionLibrary) Companion_Link().Load_Library();
    if (done.failed) return done;

    switch (row->follow_up) {
        case FollowUp::Settings:
            Platform_Persist_Files(Settings_Persist_Kind);
            break;
        case FollowUp::Program:
        case FollowUp::SpeechLibrary:
            Ask_Restart();
            Config_Set_String(CFG_AUTO_CONNECT, "1");
            done.message = UWM_EXIT_CLIENT;
            break;
        case FollowUp::CompanionPackage:
            Ask_Restart();
            Companion_Link().Unload_Library();
            Post_To_Frame(UWM_QVOH_DRIVER_STOP);
            done.message = UWM_QVOH_IDLE;
            break;
        case FollowUp::SpeechPackage:
            Ask_Restart();
            Post_To_Frame(UWM_VOICE_PACKAGE_DONE);
            done.message = UWM_FILE_TRANSFER_DONE;
            break;
        case FollowUp::None:
        case FollowUp::CompanionLibrary:
            break;
    }
    return done;
}
