#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "network/session_block.h"
#include "support/test_home.h"

namespace {

std::unique_ptr<TempHome>& Home() {
    static std::unique_ptr<TempHome> home;
    return home;
}

}  // namespace

void Fuzz_Enter_Private_Home() {
    if (Home() != nullptr) return;
    Home() = std::make_unique<TempHome>();
    std::atexit([] { Home().reset(); });
}

const std::string& Fuzz_Program_Folder() {
    Fuzz_Enter_Private_Home();
    return Home()->Program();
}

std::string Fuzz_Path(const char* name) {
    return Fuzz_Program_Folder() + "/" + name;
}

void Fuzz_Write_File(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Fuzz_Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fuzz_Check_Guards() {
    if (Session_Block() == nullptr) return;
    const int damaged = Session_Block_First_Damaged_Guard();
    if (damaged < 0) return;
    std::fprintf(stderr, "fuzz: session block guard %s damaged\n", Session_Guard_Name(damaged));
    std::abort();
}
