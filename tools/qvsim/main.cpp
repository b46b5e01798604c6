// qvsim: the session-server simulator on the command line.
#include <csignal>
#include <cstdio>

#include "demo_app.h"
#include "options.h"
#include "simulator.h"

namespace {

std::atomic<bool> g_stop{false};
// A signal handler may touch only lock-free atomics; one that took a lock could deadlock with the
// very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void On_Signal(int) {
    g_stop = true;
}

}  // namespace

// Exit code 2 marks a failure before the simulator runs: bad arguments, an unusable print file, a
// faulty scenario or a failed Open. After that the code is Run's, except that a scenario stopped
// early yields 1.
int main(int argc, char** argv) {
    qvsim::CommandLine line;
    std::string error;
    switch (qvsim::Parse_Command_Line(argc, argv, &line, &error)) {
        case qvsim::CommandLineResult::Help:
            std::fputs(qvsim::Usage_Text(), stdout);
            return 0;
        case qvsim::CommandLineResult::Error:
            std::fprintf(stderr, "qvsim: %s\nTry 'qvsim --help'.\n", error.c_str());
            return 2;
        case qvsim::CommandLineResult::Run:
            break;
    }

    // A non-empty print_path means the parser has already created demo_options.print, so there is
    // a job to dereference and fill.
    if (!line.print_path.empty() &&
        !qvsim::Read_Print_File(line.print_path, &line.demo_options.print->data, &error)) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 2;
    }
    // This has to precede the Simulator, which is constructed from line.sim.
    if (line.demo) line.sim.application = std::make_shared<qvsim::DemoApp>(line.demo_options);

    qvsim::Simulator sim(line.sim);
    const bool scripted = !line.scenario_path.empty();
    if (scripted) {
        std::vector<std::string> errors;
        // Loading comes before Open, so a script with errors ends the program before the listening
        // line appears.
        if (!sim.Load_Scenario_File(line.scenario_path, &errors)) {
            for (const std::string& e : errors) {
                std::fprintf(stderr, "qvsim: %s: %s\n", line.scenario_path.c_str(), e.c_str());
            }
            return 2;
        }
    }
    if (!sim.Open(&error)) {
        std::fprintf(stderr, "qvsim: %s\n", error.c_str());
        return 2;
    }

    struct sigaction action = {};
    action.sa_handler = On_Signal;  // no SA_RESTART: poll returns at once
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Tests read the port from this line.
    std::printf("qvsim: listening on %s port %u\n", sim.Address().c_str(), sim.Port());
    // Standard output to a pipe is normally block-buffered; without the flush a waiting reader
    // might not see the port while Run is busy.
    std::fflush(stdout);

    const int rc = sim.Run(g_stop, scripted);
    if (scripted) {
        const qvsim::ScenarioResult r = sim.Scenario_Result();
        if (r.state == qvsim::ScenarioState::Passed) {
            std::printf("qvsim: scenario passed\n");
        } else if (r.state == qvsim::ScenarioState::Failed) {
            std::printf("qvsim: scenario failed at line %d: %s\n", r.line, r.message.c_str());
        } else {
            std::printf("qvsim: stopped before the scenario ended\n");
            return 1;
        }
    }
    return rc;
}
