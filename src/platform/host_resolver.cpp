#include "platform/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "basecode/err_report.h"
#include "basecode/logger.h"

namespace {

// A failed lookup takes at least this long, so a caller that looks a name up again after a
// failure does so about once a second; a found name is answered at once.
constexpr auto System_Lookup_Min = std::chrono::milliseconds(1000);
constexpr int Resolve_Error = 155;

bool System_Lookup(const std::string& name, uint32_t* address) {
    const auto deadline = std::chrono::steady_clock::now() + System_Lookup_Min;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const bool found = getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0 && list != nullptr;
    if (found) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
        *address = ntohl(in->sin_addr.s_addr);
    }
    if (list != nullptr) freeaddrinfo(list);
    if (!found) std::this_thread::sleep_until(deadline);
    return found;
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
    // Per text: its first lookup logs the name, and only its first failure is reported.
    bool name_logged = false;
    bool failure_reported = false;
    // A reported failure not yet taken by Platform_Take_Resolve_Failure.
    bool failure_untaken = false;
    NameLookup lookup;
};

std::shared_ptr<ResolverState>& Resolver_State() {
    static auto state = std::make_shared<ResolverState>();
    return state;
}

}  // namespace

bool Platform_Parse_Dotted(std::string_view text, uint32_t* address) {
    uint32_t value = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        unsigned number = 0;
        int digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (++digits > 3) return false;
            number = number * 10 + static_cast<unsigned>(text[at++] - '0');
        }
        if (digits == 0 || number > 255) return false;
        value = value << 8 | number;
    }
    if (at != text.size()) return false;
    if (address != nullptr) *address = value;
    return true;
}

bool Platform_Is_Numeric_Host(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

int Platform_Resolve_Host(const char* text, bool start) {
    if (text == nullptr || *text == '\0') return 0;
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::unique_lock<std::mutex> lock(state->mutex);
    if (Platform_Is_Numeric_Host(text)) {
        uint32_t dotted = RESOLVER_UNRESOLVED;
        const bool parsed = Platform_Parse_Dotted(text, &dotted);
        if (state->text != text) {
            state->name_logged = false;
            state->failure_reported = false;
            state->failure_untaken = false;
        }
        ++state->generation;
        state->text = text;
        state->address = parsed ? dotted : RESOLVER_UNRESOLVED;
        state->running = false;
        // The system's resolver would read it otherwise ("010" as 8): no lookup, a failure.
        if (!parsed && start && !state->failure_reported) {
            state->failure_reported = true;
            state->failure_untaken = true;
            ERR_REPORT(Resolve_Error, "failed to resolve [%s]\n", text);
        }
        state->done.notify_all();
        return 0;
    }
    if (state->text != text) {
        ++state->generation;
        state->text = text;
        state->address = RESOLVER_UNRESOLVED;
        state->running = false;
        state->name_logged = false;
        state->failure_reported = false;
        state->failure_untaken = false;
    }
    if (!start || state->running || state->address != RESOLVER_UNRESOLVED) return 1;
    state->running = true;
    const uint64_t generation = ++state->generation;
    const bool log = !state->name_logged;
    state->name_logged = true;
    NameLookup lookup = state->lookup ? state->lookup : NameLookup(System_Lookup);
    std::thread([state, generation, lookup, log, name = std::string(text)] {
        if (log) Log_Info("Host Name=[%s]\n", name.c_str());
        uint32_t address = RESOLVER_UNRESOLVED;
        if (!lookup(name, &address)) address = RESOLVER_UNRESOLVED;
        // Logged before the end is announced, so whoever waited for it finds the lines.
        std::lock_guard<std::mutex> guard(state->mutex);
        if (state->generation != generation) return;
        state->address = address;
        state->running = false;
        if (address != RESOLVER_UNRESOLVED) {
            char dotted[INET_ADDRSTRLEN] = {};
            const in_addr in{htonl(address)};
            inet_ntop(AF_INET, &in, dotted, sizeof(dotted));
            Log_Info("resolved host_ip=%s\n", dotted);
        } else if (!state->failure_reported) {
            // A name that keeps failing is reported once, not at every retry.
            state->failure_reported = true;
            state->failure_untaken = true;
            ERR_REPORT(Resolve_Error, "failed to resolve [%s]\n", name.c_str());
        }
        state->done.notify_all();
    }).detach();
    return 1;
}

bool Platform_Take_Resolve_Failure() {
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::lock_guard<std::mutex> lock(state->mutex);
    const bool failed = state->failure_untaken;
    state->failure_untaken = false;
    return failed;
}

uint32_t Platform_Resolved_Address() {
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->address;
}

bool Platform_Is_Resolving() {
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->running;
}

bool Platform_Wait_Resolver(uint32_t ms) {
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::unique_lock<std::mutex> lock(state->mutex);
    return state->done.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return !state->running; });
}

void Platform_Stop_Resolver() {
    std::shared_ptr<ResolverState> state = Resolver_State();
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
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->generation;
    state->text.clear();
    state->address = RESOLVER_UNRESOLVED;
    state->running = false;
    state->name_logged = false;
    state->failure_reported = false;
    state->failure_untaken = false;
    state->done.notify_all();
}

void Platform_Set_Name_Lookup(NameLookup lookup) {
    std::shared_ptr<ResolverState> state = Resolver_State();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lookup = std::move(lookup);
}

bool Platform_Lookup_Name(const std::string& name, uint32_t* address,
                          const std::atomic<bool>& stop) {
    // A lookup cannot be cancelled, so it runs on a detached thread that reports into a
    // state both share; the caller can give up without waiting for the system's resolver.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        bool found = false;
        uint32_t address = 0;
    };
    auto lookup = std::make_shared<Lookup>();
    NameLookup find;
    {
        std::shared_ptr<ResolverState> state = Resolver_State();
        std::lock_guard<std::mutex> lock(state->mutex);
        find = state->lookup ? state->lookup : NameLookup(System_Lookup);
    }
    std::thread([lookup, find, name] {
        uint32_t found_address = 0;
        const bool found = find(name, &found_address);
        std::lock_guard<std::mutex> guard(lookup->mutex);
        lookup->found = found;
        lookup->address = found_address;
        lookup->ended = true;
        lookup->done.notify_all();
    }).detach();
    // The stop flag has no way to wake this wait, so it is looked at every slice.
    constexpr auto Stop_Check = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done.wait_for(lock, Stop_Check, [&] { return lookup->ended; }))
        if (stop.load()) return false;
    if (!lookup->found || stop.load()) return false;
    if (address != nullptr) *address = lookup->address;
    return true;
}
