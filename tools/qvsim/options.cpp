/*
 * Turns the argument list into a CommandLine and reads the file that a print job sends. Small
 * converters check one value each and store it only when the whole text is acceptable; the parser
 * walks the arguments once, writes each value into the simulator or demo options, and then checks
 * the combinations. The parser never opens the print file: it only records the path and makes sure
 * that a job exists, so Read_Print_File has to run afterwards to supply the data. Failures come
 * back as a message in *error, and printing is left to the caller.
 */
#include "options.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

namespace qvsim {

namespace {

// Bounds of the numeric options.
constexpr int64_t Delay_Ms_Max = 60 * 1000;
// To_Integer knows only an upper bound, so the option's own branch tests this lower one.
constexpr int64_t Rto_Ms_Min = 10;
constexpr int64_t Rto_Ms_Max = 60 * 1000;

// Accepts plain decimal digits only. from_chars takes no leading blank, no "+" and, for an
// unsigned type, no "-"; "12x" parses as 12 but fails because the end is not reached. A number
// beyond 64 bits sets ec, so even a max of UINT64_MAX is enforced. *out is untouched on failure.
bool To_Integer(std::string_view text, uint64_t max, uint64_t* out) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// The text is copied because strtod needs a terminating NUL, which a string_view does not promise.
bool To_Probability(std::string_view text, double* out) {
    const std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The range test is written as a negation so that "nan", which strtod accepts, fails it too:
    // every comparison with NaN is false.
    if (end != s.c_str() + s.size() || !(v >= 0.0 && v <= 1.0)) return false;
    *out = v;
    return true;
}

bool To_Version(std::string_view text, ServerVersion* out) {
    uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos) return false;
        const uint64_t max = i < 2 ? 99 : 9999;
        if (!To_Integer(text.substr(0, dot), max, &parts[i])) return false;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    // Stored only after all three parts have passed, so a bad version leaves *out as it was.
    out->major = static_cast<int>(parts[0]);
    out->minor = static_cast<int>(parts[1]);
    out->build = static_cast<int>(parts[2]);
    return true;
}

// One of the letters, alone.
bool One_Letter_Of(std::string_view text, std::string_view letters) {
    return text.size() == 1 && letters.find(text[0]) != std::string_view::npos;
}

// The print job's port: NAME, or NAME,BAUD,DATA,PARITY,STOP,FLOW.
bool To_Print_Port(std::string_view text, DemoPrintJob* job) {
    // Empty parts count: "COM1," splits into two parts and is rejected, as is any count other than
    // one or six.
    std::string_view parts[6];
    size_t n = 0;
    while (n < 6) {
        const size_t comma = text.find(',');
        parts[n++] = text.substr(0, comma);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // A comma after the sixth part means more text follows. Without this test the loop would
        // end with n at 6 and the surplus would be ignored.
        if (n == 6) return false;  // a seventh part
    }
    if (n != 1 && n != 6) return false;
    const std::string_view name = parts[0];
    // The name has one to six characters, none of them "~" or a blank.
    if (name.empty() || name.size() > 6 || name.find_first_of("~ ") != std::string_view::npos)
        return false;
    // Changes go to a copy, so a rejected text leaves *job alone. With a name only, the copy keeps
    // the line settings the job already had.
    DemoPrintJob j = *job;
    j.port = std::string(name);
    if (n == 6) {
        uint64_t baud = 0;
        uint64_t bits = 0;
        uint64_t stop = 0;
        // Any whole number from 300 to 128000 passes; the value is not compared with a list of
        // usual rates.
        if (!To_Integer(parts[1], 128000, &baud) || baud < 300) return false;
        if (!To_Integer(parts[2], 8, &bits) || bits < 5) return false;
        if (!One_Letter_Of(parts[3], "ENOMS")) return false;
        if (!To_Integer(parts[4], 2, &stop) || stop < 1) return false;
        if (!One_Letter_Of(parts[5], "NHX")) return false;
        j.baud = static_cast<int>(baud);
        j.data_bits = static_cast<int>(bits);
        j.parity = parts[3][0];
        j.stop_bits = static_cast<int>(stop);
        j.flow = parts[5][0];
    }
    *job = j;
    return true;
}

}  // namespace

// The defaults and limits quoted here are plain text, not derived from the constants, so a change
// to either must be made in both places. The literal has static storage; callers do not free it.
const char* Usage_Text() {
    return "usage: qvsim [options]\n"
           "  --port N              connect port (default 0: a free port, printed at start)\n"
           "  --bind ADDR           IPv4 address to listen on (default 127.0.0.1)\n"
           "  --scenario FILE       run FILE; exit 0 when it passes, 1 when it fails\n"
           "  --demo                serve the demo application to every client until stopped\n"
           "  --voice               (demo) send the session options with the voice flag set\n"
           "  --print FILE          (demo) the menu's \"4 Print label\" prints FILE (at most\n"
           "                        65536 bytes) on the client's printer\n"
           "  --print-port PORT     the print job's port: NAME or NAME,BAUD,DATA,PARITY,STOP,FLOW\n"
           "                        (default COM1,9600,8,N,1,N; PARITY E/N/O/M/S, FLOW N/H/X)\n"
           "  --loss P              probability that a datagram is lost (0..1)\n"
           "  --dup P               probability that a datagram arrives twice\n"
           "  --reorder P           probability that a datagram is overtaken by the next\n"
           "  --delay P             probability that a datagram is delayed\n"
           "  --delay-ms N          how long a delayed datagram waits (default 100)\n"
           "  --seed N              seed of the lossy link (default 1)\n"
           "  --session-id ID       session id for every login (five letters or digits)\n"
           "  --server-version M.m.B  version in the login answer (default 15.0.160)\n"
           "  --az                  answer \"AZ\" before the login answer\n"
           "  --short-a1            login answer without the version fields\n"
           "  --a1-from ADDR        send the login answer from another address\n"
           "  --query WHAT          answer session queries: auto, found, notfound, unknown, "
           "none\n"
           "  --rto-ms N            first retransmission time-out (default 400)\n"
           "  --ack-delay-ms N      how long the client's data waits for our acknowledgement\n"
           "                        when none of our data carries it (default 20)\n"
           "  --no-syn-resend       a lagging SYN of the client's is answered, not resent to\n"
           "                        (by default everything from its locs on goes again)\n"
           "  --expect-replies      every request must be answered once and in order\n"
           "  --verbose             log every datagram and record\n"
           "  --help                this text\n";
}

// Returns at the first error or at --help, so later arguments are then not looked at and *out may
// be partly filled; it is complete only with Run. A repeated option overwrites its earlier value.
CommandLineResult Parse_Command_Line(int argc, const char* const* argv, CommandLine* out,
                                     std::string* error) {
    *out = CommandLine{};
    SimOptions& o = out->sim;
    bool print_port_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool has_value = false;
        // Only arguments that begin with "--" are split, at the first "=", so a value may itself
        // contain "=": "--scenario=a=b" names the file "a=b". A short form such as "-v=1" stays
        // whole and ends up as an unknown option.
        if (const size_t eq = arg.find('=');
            arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // Fetches the option's value from "--opt=value" or the next argument.
        auto take = [&](std::string_view* v) {
            // "--port=" counts as having a value, an empty one, so it does not swallow the next
            // argument; the option's own check then judges the empty text.
            if (has_value) {
                *v = value;
                return true;
            }
            // The next argument is taken whatever it looks like, even when it starts with "--".
            // Advancing i here keeps the outer loop from reading the value again as an option.
            if (i + 1 >= argc) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        // Returns Error so that a branch can report and leave in one statement. For "--port 70000"
        // the message reads: --port: "70000" is not a port from 0 to 65535.
        auto bad = [&](std::string_view v, const char* what) {
            *error = std::string(arg) + ": \"" + std::string(v) + "\" is not " + what;
            return CommandLineResult::Error;
        };
        // True when the switch stands alone; "--demo=1" is refused rather than having its value
        // ignored.
        auto flag = [&]() {
            if (!has_value) return true;
            *error = std::string(arg) + " takes no value";
            return false;
        };
        std::string_view v;
        uint64_t n = 0;
        if (arg == "--help" || arg == "-h") {
            return CommandLineResult::Help;
        } else if (arg == "--port") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!To_Integer(v, 65535, &n)) return bad(v, "a port from 0 to 65535");
            o.port = static_cast<uint16_t>(n);
        } else if (arg == "--bind") {
            if (!take(&v)) return CommandLineResult::Error;
            o.bind_address = std::string(v);
        } else if (arg == "--scenario") {
            if (!take(&v)) return CommandLineResult::Error;
            if (v.empty()) return bad(v, "a file name");
            out->scenario_path = std::string(v);
        } else if (arg == "--demo") {
            if (!flag()) return CommandLineResult::Error;
            out->demo = true;
        } else if (arg == "--voice") {
            if (!flag()) return CommandLineResult::Error;
            out->demo_options.voice = true;
        } else if (arg == "--print") {
            if (!take(&v)) return CommandLineResult::Error;
            if (v.empty()) return bad(v, "a file name");
            out->print_path = std::string(v);
            // A job is created only if there is none yet, because an earlier --print-port may
            // already have stored its settings there.
            if (!out->demo_options.print) out->demo_options.print = DemoPrintJob{};
        } else if (arg == "--print-port") {
            if (!take(&v)) return CommandLineResult::Error;
            // Starts from the job present so far, so --print and --print-port can come in either
            // order.
            DemoPrintJob job = out->demo_options.print.value_or(DemoPrintJob{});
            if (!To_Print_Port(v, &job)) {
                return bad(v, "NAME (up to 6 characters) or NAME,BAUD,DATA,PARITY,STOP,FLOW");
            }
            out->demo_options.print = job;
            // Remembered separately because --print also creates the job; its presence alone would
            // not tell which option was given.
            print_port_given = true;
        } else if (arg == "--loss" || arg == "--dup" || arg == "--reorder" || arg == "--delay") {
            if (!take(&v)) return CommandLineResult::Error;
            double p = 0;
            // One branch serves four options; the chain below picks the field, and its last arm is
            // the one for --reorder.
            if (!To_Probability(v, &p)) return bad(v, "a probability from 0 to 1");
            (arg == "--loss"    ? o.link.loss
             : arg == "--dup"   ? o.link.dup
             : arg == "--delay" ? o.link.delay
                                : o.link.reorder) = p;
        } else if (arg == "--delay-ms") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!To_Integer(v, Delay_Ms_Max, &n)) return bad(v, "milliseconds from 0 to 60000");
            o.link.delay_ms = static_cast<int64_t>(n);
        } else if (arg == "--seed") {
            if (!take(&v)) return CommandLineResult::Error;
            // With this maximum the only size limit is the 64-bit overflow that To_Integer
            // detects.
            if (!To_Integer(v, UINT64_MAX, &n)) return bad(v, "a whole number");
            o.link.seed = n;
        } else if (arg == "--session-id") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!Valid_Session_Id(v)) return bad(v, "five letters or digits");
            o.session_id = std::string(v);
        } else if (arg == "--server-version") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!To_Version(v, &o.version)) return bad(v, "MAJOR.MINOR.BUILD (99.99.9999 at most)");
        } else if (arg == "--az") {
            if (!flag()) return CommandLineResult::Error;
            o.login.wait_first = true;
        } else if (arg == "--short-a1") {
            if (!flag()) return CommandLineResult::Error;
            o.login.short_answer = true;
        } else if (arg == "--a1-from") {
            if (!take(&v)) return CommandLineResult::Error;
            // Only emptiness is checked here; whether the text is a usable address is not decided
            // by the parser.
            if (v.empty()) return bad(v, "an IPv4 address");
            o.login.foreign_source = true;
            o.foreign_address = std::string(v);
        } else if (arg == "--query") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!Parse_Query_Answer_Name(v, &o.query)) {
                return bad(v, "auto, found, notfound, unknown or none");
            }
        } else if (arg == "--rto-ms") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!To_Integer(v, Rto_Ms_Max, &n) || n < static_cast<uint64_t>(Rto_Ms_Min)) {
                return bad(v, "milliseconds from 10 to 60000");
            }
            o.timings.retransmit_timeout_ms = static_cast<int64_t>(n);
            // Keeps the upper limit of the time-out from falling below the first one. If the limit
            // is already larger it stays unchanged.
            if (o.timings.retransmit_timeout_max_ms < o.timings.retransmit_timeout_ms) {
                o.timings.retransmit_timeout_max_ms = o.timings.retransmit_timeout_ms;
            }
        } else if (arg == "--ack-delay-ms") {
            if (!take(&v)) return CommandLineResult::Error;
            if (!To_Integer(v, Delay_Ms_Max, &n)) return bad(v, "milliseconds from 0 to 60000");
            o.timings.ack_delay_ms = static_cast<int64_t>(n);
        } else if (arg == "--no-syn-resend") {
            if (!flag()) return CommandLineResult::Error;
            o.timings.resend_on_lagging_syn = false;
        } else if (arg == "--expect-replies") {
            if (!flag()) return CommandLineResult::Error;
            o.expect_replies = true;
        } else if (arg == "--verbose" || arg == "-v") {
            if (!flag()) return CommandLineResult::Error;
            o.verbose = true;
        } else {
            *error = "unknown option " + std::string(arg);
            return CommandLineResult::Error;
        }
    }
    // Combinations are checked after the loop, so the order of the options on the command line
    // does not matter.
    if (out->demo && !out->scenario_path.empty()) {
        *error = "--demo and --scenario exclude each other";
        return CommandLineResult::Error;
    }
    // Tested before the --demo rule, so a lone --print-port is told about the missing --print
    // first.
    if (print_port_given && out->print_path.empty()) {
        *error = "--print-port needs --print";
        return CommandLineResult::Error;
    }
    // --print-port needs no mention: the test above guarantees that it comes with a print_path.
    if (!out->demo && (out->demo_options.voice || !out->print_path.empty())) {
        *error = "--voice and --print belong to --demo";
        return CommandLineResult::Error;
    }
    return CommandLineResult::Run;
}

// *data is assigned only on success, so a failed read leaves the caller's job data as it was.
bool Read_Print_File(const std::string& path, std::string* data, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the print file " + path;
        return false;
    }
    std::string text;
    // One byte more than allowed tells a file that is too large.
    text.resize(Demo_Print_Max_Bytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
    // badbit means a real read error.
    if (in.bad()) {
        *error = "cannot read the print file " + path;
        return false;
    }
    // Cuts the buffer to what arrived. With the 65536-byte limit the buffer is 65537 long: a file
    // of exactly 65536 bytes passes, while any larger one fills the buffer and is refused below.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.empty() || text.size() > Demo_Print_Max_Bytes) {
        *error = "the print file " + path + " holds " +
                 (text.empty() ? std::string("nothing")
                               : "more than " + std::to_string(Demo_Print_Max_Bytes) + " bytes");
        return false;
    }
    *data = std::move(text);
    return true;
}

}  // namespace qvsim
