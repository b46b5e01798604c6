// The connection states that the instances of a multi-session start share: each publishes
// the state of the connection it holds in the shared block, and reads the others' into the
// connection records.
#include <algorithm>

#include "base_mfc/app_shared_block.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/connections.h"
#include "basecode/logger.h"
#include "platform/instance_slots.h"

namespace {

constexpr uint32_t State_Connected = 1;
// Written for a connection no session is open on (0 is a connection nobody touched yet).
constexpr uint32_t State_Not_Connected = 2;

bool Multi_Instance() {
    return App_Session_Number() > 0;
}

}  // namespace

int CMainFrame::Session_State_Publish(int value) {
    if (!Multi_Instance()) return 1;
    CQuorvantelApp* app = The_App();
    if (app == nullptr) return 0;
    const int entry = Connections_Get_Index() - 1;
    if (entry < 0 || entry >= Shared_Block_Entries) return 1;
    const uint32_t state = value != 0 ? State_Connected : State_Not_Connected;
    const auto owner = static_cast<uint32_t>(App_Session_Number());
    // Only this instance's own entries change: the others' stay as their owners wrote them,
    // since the block is read and written back under one hold of the guard.
    app->Mapping_Update([entry, owner, state](std::span<uint8_t> block) {
        SharedBlockImage image{};
        std::copy(block.begin(), block.begin() + Shared_Mapping_Size, image.begin());
        // The block outlives an instance that died: what an earlier holder of this session
        // number left connected is not so.
        for (int other = 0; other < Shared_Block_Entries; ++other) {
            if (other != entry && Shared_Block_Session(image, other) == owner &&
                Shared_Block_State(image, other) == State_Connected)
                Shared_Block_Set(image, other, owner, State_Not_Connected);
        }
        Shared_Block_Set(image, entry, owner, state);
        std::copy(image.begin(), image.end(), block.begin());
        return true;
    });
    return 1;
}

int CMainFrame::Session_State_Read(int first, int /*go_on*/) {
    if (!Multi_Instance()) return 0;
    CQuorvantelApp* app = The_App();
    if (app == nullptr) return 0;
    // Every copy of the block takes the same guard, so one read sees what reading under each
    // live slot in turn would.
    bool live = false;
    for (int slot = std::max(first, 1); slot <= Session_Slot_Count && !live; ++slot)
        live = app->Slot_Live(slot);
    SharedBlockImage table{};
    if (!live || !app->Mapping_Read(table)) return 0;

    int changed = 0;
    const int active = Connections_Get_Index() - 1;
    const auto self = static_cast<uint32_t>(App_Session_Number());
    for (int i = 0; i < CONNECTIONS_MAX; ++i) {
        const auto record = Connections_Get_Record(i);
        if (record == nullptr || record->valid == 0) continue;
        uint32_t shared = Shared_Block_State(table, i);
        // The block outlives an instance that died (a crash, a kill): a connection counts as
        // connected only for a live owner, and under this instance's own number only for the
        // connection it holds now.
        if (shared == State_Connected) {
            const uint32_t owner = Shared_Block_Session(table, i);
            const bool holds =
                owner == self ? i == active && connected_ : app->Slot_Live(static_cast<int>(owner));
            if (!holds) shared = State_Not_Connected;
        }
        const auto own = static_cast<uint32_t>(record->local_state);
        if (i == active && connected_ && own != shared) {
            Log_Info_W(
                u"sm-read: local connection state=%d for conn-#%02d is invalid, "
                u"should be=%d\n",
                static_cast<int>(shared), i + 1, static_cast<int>(own));
            Shared_Block_Set(table, i, Shared_Block_Session(table, i), own);
            shared = own;
            changed = 1;
        }
        Connections_Set_Local_State(i, static_cast<int32_t>(shared));
    }
    return changed;
}

void CMainFrame::Connections_Update_Rule() {
    if (!Multi_Instance()) return;
    if (Session_State_Read(1, 0) != 0) Session_State_Publish(connected_ ? 1 : 0);
}
