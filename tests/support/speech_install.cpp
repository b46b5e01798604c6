#include "support/speech_install.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string Standin_Path(const std::string& variant, const std::string& file) {
    return std::string(QV_SPEECH_STANDIN_DIR) + "/" + variant + "/" + file;
}

}  // namespace

SpeechInstall::SpeechInstall(const std::string& program, const std::string& variant, bool hold) {
    int linked = symlink(QV_AGENT_LIBRARY, (program + "/libqvvocastrand.so").c_str());
    for (const char* file : {"libVVDesktopTEInterface.so", "libVocaspeechW2K.so"}) {
        std::string source = Standin_Path("full", file);
        // A variant folder needs to contain just the library it changes; one it lacks comes from
        // "full".
        if (!variant.empty() && access(Standin_Path(variant, file).c_str(), F_OK) == 0)
            source = Standin_Path(variant, file);
        // symlink answers 0 or -1, so or-ing the answers keeps an earlier failure.
        linked |= symlink(source.c_str(), (program + "/" + file).c_str());
    }
    if (linked != 0) ADD_FAILURE() << "cannot link the speech libraries into " << program;
    if (!hold) return;
    te_library_ = dlopen((program + "/libVVDesktopTEInterface.so").c_str(), RTLD_NOW);
    speech_library_ = dlopen((program + "/libVocaspeechW2K.so").c_str(), RTLD_NOW);
    // The stand-ins may stay loaded from an earlier test of the same process.
    if (auto reset = Te<void()>("Standin_Reset")) reset();
    // Taken and dropped, so calls noted before this point do not show up in the test's first take.
    Vendor_Calls();
}

SpeechInstall::~SpeechInstall() {
    if (te_library_ != nullptr) dlclose(te_library_);
    if (speech_library_ != nullptr) dlclose(speech_library_);
}

std::string SpeechInstall::Vendor_Calls() {
    std::string calls;
    for (void* library : {te_library_, speech_library_}) {
        if (library == nullptr) continue;
        auto take = reinterpret_cast<int (*)(char*, int)>(dlsym(library, "Standin_Take_Calls"));
        if (take == nullptr) continue;
        // The first call, without a buffer, gives the length to reserve and the second fills it.
        // Answers of 12 both times make a buffer of 13 bytes, trimmed to 12.
        std::string text(static_cast<size_t>(take(nullptr, 0)) + 1, '\0');
        text.resize(static_cast<size_t>(take(text.data(), static_cast<int>(text.size()))));
        calls += text;
    }
    return calls;
}

void* SpeechInstall::Te_Control(const char* name) {
    return te_library_ != nullptr ? dlsym(te_library_, name) : nullptr;
}
