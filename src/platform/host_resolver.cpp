#include "platform/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

bool System_Lookup(const std::string& name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    *address = ntohl(in->sin_addr.s_addr);
    freeaddrinfo(list);
    return true;
}

// A lookup cannot be cancelled, so its thread is detached and reports into this state; a
// result of an older start is dropped by its generation.
struct ResolverState {
    std::mutex mutex;
    std::condition_variable done;
    std::string text;
    uint32_t address = RESOLVER_UNRESOLVED;
    bool running = false;
    uint64_t generation = 0;
    NameLookup lookup;
};

std::shared_ptr<ResolverState>& State() {
    static auto state = std::make_shared<ResolverState>();
    return state;
}

bool Parse_Dotted(const char* text, uint32_t* address) {
    in_addr in{};
    if (inet_pton(AF_INET, text, &in) != 1) return false;
    *address = ntohl(in.s_addr);
    return true;
}

}  // namespace

int Platform_Resolve_Host(const char* text, bool start) {
    if (text == nullptr || *text == '\0') return 0;
    std::shared_ptr<ResolverState> state = State();
    std::unique_lock<std::mutex> lock(state->mutex);
    uint32_t dotted = 0;
    if (Parse_Dotted(text, &dotted)) {
        ++state->generation;
        state->text = text;
        state->address = dotted;
        state->running = false;
        state->done.notify_all();
        return 0;
    }
    if (state->text != text) {
        ++state->generation;
        state->text = text;
        state->address = RESOLVER_UNRESOLVED;
        state->running = false;
    }
    if (!start || state->running || state->address != RESOLVER_UNRESOLVED) return 1;
    state->running = true;
    const uint64_t generation = ++state->generation;
    NameLookup lookup = state->lookup ? state->lookup : NameLookup(System_Lookup);
    std::thread([state, generation, lookup, name = std::string(text)] {
        uint32_t address = RESOLVER_UNRESOLVED;
        if (!lookup(name, &address)) address = RESOLVER_UNRESOLVED;
        std::lock_guard<std::mutex> guard(state->mutex);
        if (state->generation != generation) return;
        state->address = address;
        state->running = false;
        state->done.notify_all();
    }).detach();
    return 1;
}

uint32_t Platform_Resolved_Address() {
    std::shared_ptr<ResolverState> state = State();
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->address;
}

bool Platform_Is_Resolving() {
    std::shared_ptr<ResolverState> state = State();
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->running;
}

bool Platform_Wait_Resolver(uint32_t ms) {
    std::shared_ptr<ResolverState> state = State();
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->done.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return !state->running; });
}

void Platform_Stop_Resolver() {
    std::shared_ptr<ResolverState> state = State();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->running) return;
    ++state->generation;
    state->running = false;
    state->done.notify_all();
}

void Platform_Close_Resolver() {
    Platform_Stop_Resolver();
}

void Platform_Reset_Resolver() {
    std::shared_ptr<ResolverState> state = State();
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->generation;
    state->text.clear();
    state->address = RESOLVER_UNRESOLVED;
    state->running = false;
    state->done.notify_all();
}

void Platform_Set_Name_Lookup(NameLookup lookup) {
    std::shared_ptr<ResolverState> state = State();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lookup = std::move(lookup);
}
