// The p-code interpreter against Lua 5.4 on the same counted loop: instructions per second of
// ours, and loop turns per second of both. Each repetition runs the two back to back (the
// order swapping every time), so both see the same machine load; the rates are the sides'
// medians and the ratio is the median of the repetitions' own ratios. Usage: pcode_bench
// [repetitions].
#include <stdlib.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_layer.h"
#include "runc/ccx_assembler.h"
#include "runc/pcode.h"
#include "runc/process_table.h"

namespace {

constexpr int Turns = 2000000;
constexpr int Default_Repetitions = 9;

using Clock = std::chrono::steady_clock;

// s = 0; n = Turns; while n != 0: s += n; n -= 1 (eleven instructions a turn).
std::string Loop_Listing() {
    return "func main\n enter 2\n load_imm " + std::to_string(Turns) +
           "\n store_local 0\n load_imm 0\n store_local 1\n"
           "loop:\n load_local 1\n push\n load_local 0\n add\n store_local 1\n"
           " load_local 0\n push\n load_imm 1\n sub\n store_local 0\n jnz loop\n"
           " load_local 1\n halt\n";
}

const char* const Lua_Loop =
    "local n, s = ...\n"
    "while n ~= 0 do s = s + n; n = n - 1 end\n"
    "return s\n";

struct Run {
    double seconds;
    long long steps;
    long long result;
};

Run Run_Pcode() {
    Program_Start("loop.ccx");
    long long steps = 0;
    int32_t result = 0;
    const auto begin = Clock::now();
    while (Process_Count() > 0) {
        result = Pcode_Step();
        ++steps;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return {seconds, steps, result};
}

Run Run_Lua(lua_State* L) {
    luaL_loadstring(L, Lua_Loop);
    lua_pushinteger(L, Turns);
    lua_pushinteger(L, 0);
    const auto begin = Clock::now();
    lua_call(L, 2, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const long long result = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return {seconds, 0, result};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc >= 2 ? std::max(1, std::atoi(argv[1])) : Default_Repetitions;
    char folder[] = "/tmp/qv_pcode_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("QUORVANTEL_HOME", folder, 1);
    setenv("QUORVANTEL_SANDBOX", "1", 1);
    const CcxImage image = Ccx_Assemble(Loop_Listing());
    FileHandle f = File_Open((std::string(folder) + "/loop.ccx").c_str(), "w", FILE_CREATE_ALWAYS);
    uint32_t written = 0;
    File_Write(f, image.bytes.data(), static_cast<int>(image.bytes.size()), &written);
    File_Close(f);

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::vector<double> pcode_seconds, lua_seconds, ratios;
    long long steps = 0;
    for (int i = 0; i < repetitions; ++i) {
        Run p{}, l{};
        if (i % 2 == 0) {
            p = Run_Pcode();
            l = Run_Lua(L);
        } else {
            l = Run_Lua(L);
            p = Run_Pcode();
        }
        // The sum wraps in 32 bits; both must have done the whole loop.
        if (static_cast<int32_t>(l.result) != static_cast<int32_t>(p.result)) {
            std::fprintf(stderr, "results differ: %lld %lld\n", p.result, l.result);
            return 1;
        }
        pcode_seconds.push_back(p.seconds);
        lua_seconds.push_back(l.seconds);
        ratios.push_back(l.seconds / p.seconds);
        steps = p.steps;
    }
    lua_close(L);
    Program_Table_Clear();
    const double p = Median(pcode_seconds);
    const double l = Median(lua_seconds);
    std::printf("loop turns                  %d\n", Turns);
    std::printf("p-code instructions         %lld\n", steps);
    std::printf("p-code instructions/s       %.3g\n", static_cast<double>(steps) / p);
    std::printf("p-code turns/s              %.3g\n", Turns / p);
    std::printf("Lua 5.4 turns/s             %.3g\n", Turns / l);
    std::printf("p-code / Lua (turns/s)      %.3f  (median of %d paired repetitions)\n",
                Median(ratios), repetitions);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
