/*
 * Builds and takes down an application object for each test. The argument strings, pointers and
 * count live in the fixture because the application goes on using them after Make_App returns.
 */
#include "app_fixture.h"

#include <sys/mman.h>

#include "base_mfc/app_shared_block.h"
#include "engine/client_thread.h"
#include "idle_engine.h"
#include "platform/system_actions.h"

void AppTest::SetUp() {
    LoggedIniTest::SetUp();
    Set_Dialog_Runner(&runner_);
}

void AppTest::TearDown() {
    // The application goes first, while the dialog runner and thread seams it may use are still in
    // place.
    app_.reset();
    Client_Thread_Seams() = ClientThreadSeams{};
    Set_Dialog_Runner(nullptr);
    // A test that failed half-way may leave the block behind.
    shm_unlink(Shared_Block_Name().c_str());
    // The sandbox's record of system actions outlives the test otherwise.
    if (auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions()))
        recording->Clear();
    LoggedIniTest::TearDown();
}

void AppTest::Settings(const std::string& lines) {
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nuse_virtualstore=0\r\nalways_connect=0\r\n" + lines);
}

CQuorvantelApp& AppTest::Make_App(const std::vector<std::string>& args) {
    arg_text_ = {"quorvantel"};
    arg_text_.insert(arg_text_.end(), args.begin(), args.end());
    argv_.clear();
    // Pointers are taken only once the list is complete, since adding strings could move the
    // earlier ones.
    for (std::string& a : arg_text_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(arg_text_.size());
    app_ = std::make_unique<CQuorvantelApp>(argc_, argv_.data());
    return *app_;
}

void AppTest::Idle_Engine() {
    Install_Idle_Engine();
}
