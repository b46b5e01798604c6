/*
 * Keeps the script processes in a fixed array of slots and links those in use into a ring around
 * the current one. A spawn finds or loads the program, takes a free slot, gives it its own
 * variables and a zeroed stack, and links it in; an end unlinks the slot, moves the current mark
 * on if needed and hands the program reference back. The halt byte, the serial counter and the
 * random state are shared by all processes. The text wrap at the end uses none of this.
 */
#include "runc/process_table.h"

#include <array>
#include <cstring>
#include <new>

#include "basecode/logger.h"
#include "platform/clock.h"

namespace {

// Slots in use are linked in a ring through next and previous; g_current is one of them, or
// -1 exactly when g_running is 0.
std::array<Process, Max_Processes> g_slots;
int g_running = 0;
int g_current = -1;
// Neither Clear_Slots nor Program_Start resets this, so serials stay distinct across program
// starts until the 32 bits wrap.
uint32_t g_serial = 0;
uint8_t g_halt_byte = Halt_Opcode;
uint32_t g_random = 1;

// A dot anywhere counts as an extension: "menu" becomes "menu.ccx", "menu.v2" stays as it is, and
// null gives ".ccx".
std::string File_Name(const char* name) {
    std::string file = name != nullptr ? name : "";
    if (file.find('.') == std::string::npos) file += ".ccx";
    return file;
}

// Frees stacks and variables but releases no program references, so it may run only when no
// process is left in the ring.
void Clear_Slots() {
    for (int i = 0; i < Max_Processes; ++i) {
        g_slots[static_cast<size_t>(i)] = Process{};
        g_slots[static_cast<size_t>(i)].id = i;
    }
    g_running = 0;
    g_current = -1;
}

}  // namespace

uint8_t Pcode_Halt_Byte() {
    return g_halt_byte;
}
void Pcode_Set_Halt_Byte(uint8_t opcode) {
    g_halt_byte = opcode;
}

int Program_Start(const char* name) {
    g_halt_byte = Halt_Opcode;
    // The processes go before the program table, because Process_End still passes each one's
    // program pointer to Program_Release.
    Process_Kill_All();
    Program_Table_Clear();
    Clear_Slots();
    Script_Seed_Random(Platform_Tick_Count());
    return Process_Spawn(name) < 0 ? 1 : 0;
}

int Program_Instantiate(Process& process, Program* program) {
    try {
        process.variables = program->variables;
    } catch (const std::bad_alloc&) {
        LOG_ERROR("script: insufficient memory!\n");
        return -1;
    }
    process.program = program;
    // Counted only after the copy has succeeded, so a failed call leaves the count as it was.
    ++program->references;
    return 0;
}

int Process_Spawn(const char* name) {
    const std::string file = File_Name(name);
    if (g_running == 0) Clear_Slots();
    Program* program = Program_Find(file.c_str());
    if (program == nullptr) program = Program_Load(file.c_str());
    if (program == nullptr) return -1;
    int id = -1;
    for (int i = 0; i < Max_Processes && id < 0; ++i)
        if (!g_slots[static_cast<size_t>(i)].in_use) id = i;
    if (id < 0) {
        // A program loaded for this spawn alone goes again.
        if (program->references == 0) Program_Release(program);
        return -1;
    }
    Process& p = g_slots[static_cast<size_t>(id)];
    p = Process{};
    p.id = id;
    if (Program_Instantiate(p, program) != 0) {
        if (program->references == 0) Program_Release(program);
        return -1;
    }
    p.stack.reset(new (std::nothrow) int32_t[Stack_Words]());
    if (!p.stack) {
        LOG_ERROR("script: insufficient memory for process stack\n");
        p.variables.clear();
        // Program_Instantiate has already taken its reference here, so it is given back whatever
        // the count.
        Program_Release(program);
        p = Process{};
        p.id = id;
        return -1;
    }
    // The first frame returns to the halt byte; its other words are zero.
    p.stack[0] = Pc_Halt;
    // The call record fills words 0 to 4. A push advances sp first, so the first pushed word lands
    // at index 6.
    p.sp = Frame_Words;
    p.locals = Frame_Words;
    p.frame_end = Frame_Words;
    p.args = Args_None;
    p.pc = static_cast<int32_t>(program->functions[program->entry_function]);
    p.serial = ++g_serial;
    p.in_use = true;
    ++g_running;
    if (g_current < 0) {
        p.next = p.previous = id;
        g_current = id;
    } else {
        // The new process goes in just before the current one, so it is the last to get its turn.
        // With the ring 0, 1 and 0 current, slot 2 gives the order 0, 1, 2.
        Process& current = g_slots[static_cast<size_t>(g_current)];
        p.next = g_current;
        p.previous = current.previous;
        g_slots[static_cast<size_t>(current.previous)].next = id;
        current.previous = id;
    }
    return id;
}

int Process_End(int id) {
    if (id < 0 || id >= Max_Processes || !g_slots[static_cast<size_t>(id)].in_use) return -1;
    Process& p = g_slots[static_cast<size_t>(id)];
    if (g_running == 1) {
        g_current = -1;
    } else {
        if (g_current == id) g_current = p.next;
        g_slots[static_cast<size_t>(p.previous)].next = p.next;
        g_slots[static_cast<size_t>(p.next)].previous = p.previous;
    }
    Program_Release(p.program);
    p.program = nullptr;
    p.stack.reset();
    p.variables.clear();
    p.variables.shrink_to_fit();
    p.in_use = false;
    --g_running;
    return 0;
}

int32_t Process_Return() {
    Process* p = Process_Current();
    if (p == nullptr) return 0;
    const int32_t value = p->accumulator;
    Process_End(p->id);
    return value;
}

void Process_Kill_All() {
    // Each end moves g_current to the next process, or to -1 after the last, which stops the loop.
    while (g_current >= 0)
        Process_End(g_current);
}

Process* Process_Current() {
    return g_current < 0 ? nullptr : &g_slots[static_cast<size_t>(g_current)];
}

void Process_Set_Current(int id) {
    if (id >= 0 && id < Max_Processes && g_slots[static_cast<size_t>(id)].in_use) g_current = id;
}

// The slot may be free; the caller has to look at in_use.
Process* Process_Slot(int id) {
    if (id < 0 || id >= Max_Processes) return nullptr;
    return &g_slots[static_cast<size_t>(id)];
}

int Process_Count() {
    return g_running;
}

void Script_Seed_Random(uint32_t seed) {
    g_random = seed;
}

int Script_Random() {
    // The product wraps at 32 bits and bits 16 to 30 are the result: a seed of 1 gives 2745024, so
    // 41.
    g_random = g_random * 214013u + 2531011u;
    return static_cast<int>((g_random >> 16) & 0x7FFF);
}

void Script_Wrap_Text(char* text, int width) {
    if (text == nullptr || width <= 0) return;
    const size_t length = std::strlen(text);
    size_t i = 0;
    for (size_t k = 0; k < length; ++k)
        if (text[k] == '\t') text[k] = ' ';
    // Line feeds among the leading blanks would start the text with empty lines.
    while (i < length && (text[i] == ' ' || text[i] == '\n')) {
        text[i] = ' ';
        ++i;
    }
    size_t line_start = 0;
    while (i < length) {
        if (text[i] == '\n') {
            line_start = ++i;
            continue;
        }
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t word = i;
        while (i < length && text[i] != ' ' && text[i] != '\n')
            ++i;
        // With width 10, "the quick fox" reaches 13 at the end of "fox", so the blank at index 9
        // becomes the line feed. The second test leaves a word already at the line start alone,
        // which also keeps word - 1 from going below 0.
        if (i - line_start >= static_cast<size_t>(width) && word > line_start) {
            text[word - 1] = '\n';
            line_start = word;
        }
    }
}
