// The agent object behind the exports.
#pragma once

#include <string>

#include "qvvocastrand/qvvocastrand.h"

// Carries state between calls made through the CQVVocastrand interface: the flags, version texts
// and host values below outlive each call. Default member values start every flag at false and
// every host value at 0 before the constructor's body runs. The public operations override the
// base's, so a changed signature has to change there too or the class stops compiling.
class CQVVocastrandAgent final : public CQVVocastrand {
  public:
    CQVVocastrandAgent();
    ~CQVVocastrandAgent() override;

    int Initialize_Agent(void* module, uintptr_t window, uintptr_t third) override;
    int Set_Host_Callback(uintptr_t context, QvvvHostCallback callback) override;
    int Uninitialize_Agent() override;
    int Open_Grammar(uintptr_t context, const char* grammar) override;
    int Terminate_Agent() override;
    int VVOICE_Open_Speech(const char* grammar, int length, int log_flag) override;
    int VVOICE_Close_Speech() override;
    int Is_Speech_Closed() override;
    int Methods_Loaded() override;
    int Get_Engine_Version(char* buffer, int size, int unused) override;
    int Get_TE_Interface_Version(char* buffer, int size, int unused) override;
    int Get_Speech_Engine_Version(char* buffer, int size, int unused) override;
    int Screen_Update_Wide(const char16_t* text, int length, int column, int row,
                           int shape) override;
    int Screen_Update(const char* text, int length, int column, int row, int shape) override;
    int Screen_Find(const QvvvScreenIdentity* identity) override;
    int VVOICE_Find_Field(int column, int row) override;
    int Set_Active_Grammar(const char* name, int length) override;
    int Get_Active_Grammar(char* buffer, int size) override;
    int Reserved_Op18(intptr_t value) override;
    int Say_Event_Prompt(uintptr_t context, int event) override;
    int Say_Text_String(uintptr_t context, const QvvvSayRecord* record) override;
    int Reserved_Op21(intptr_t first, intptr_t second) override;
    int Reserved_Op22(intptr_t first, intptr_t second) override;
    int Reserved_Op23(intptr_t first, intptr_t second) override;
    int Reserved_Op24(intptr_t first, intptr_t second) override;
    int TTS_Set_Options(void* value) override;
    int Free_TTS_Allocation(uintptr_t context, void* pointer) override;

  private:
    // VVOICE_Close_Speech takes no argument, so only code inside the class can pass from_unload.
    int Close_Speech(bool from_unload);
    int Load_Libraries();
    void Unload_Libraries();
    // The text cut to the caller's buffer; its length.
    static int Copy_Out(const std::string& text, char* buffer, int size);

    bool initialised_ = false;
    bool speech_open_ = false;
    bool methods_loaded_ = false;
    bool grammar_found_ = false;
    std::string te_version_;
    std::string speech_version_;
    // The braces initialise the whole struct, so a read before the first identity is stored does
    // not meet indeterminate fields.
    QvvvScreenIdentity identity_{};
    // These three match the types and order of Initialize_Agent's parameters. The module is a
    // plain pointer, so destroying the member releases nothing by itself.
    void* host_module_ = nullptr;
    uintptr_t host_window_ = 0;
    uintptr_t host_third_ = 0;
    // With the trailing '/'.
    std::string host_directory_;
};
