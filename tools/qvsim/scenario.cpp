// Scenario format
// ---------------
// One command per line; blank lines and lines starting with '#' are ignored; trailing
// blanks are cut (write \s for a blank that matters). Commands run in order; the waiting
// ones fail the scenario when their time limit passes.
//
//   login                      wait until a client has registered a session (A3 -> A4);
//                              a session already running counts
//   send NN [FIELDS]           send service request NN (0..99) on the session; FIELDS are
//                              the bytes after the "~" that closes the request head, as
//                              written (give the separators and the closing "~" yourself);
//                              { ... } marks a range that is scrambled in mode 1
//   expect PATTERN             wait for a record from the client that matches PATTERN as a
//                              whole (compared with the client's scramble undone and its
//                              scramble slot blank); earlier records that do not match stay
//                              available to later commands
//   reply [PATTERN]            wait for the "B" reply to the last request: its first nine
//                              bytes, then PATTERN (default *) for the rest
//   reply-unknown              wait for the "U" echo of the last request
//   wait MS                    pause
//   timeout MS                 time limit of the waiting commands that follow (default 5000)
//   drop-link                  lose every datagram in both directions ...
//   restore-link               ... until this line
//   mode N [key SEED LENGTH]   cipher mode 0, 1 or 2 for the requests sent after this line
//                              and for the client's records sent after it took the last
//                              request before it; "key" seeds the generator and draws LENGTH
//                              key bytes (above 15: 16), in mode 2 also the Blowfish key.
//                              The scenario sends the requests that switch the client itself.
//   rekey TEXT                 mode 2: a new Blowfish key from the bytes of TEXT
//   query-answer WHAT          answer session queries: auto, found, notfound, unknown, none
//   mute-link                  receive and handle everything but send nothing (dropped,
//                              not held back) ...
//   unmute-link                ... until this line
//   ims                        send the client an immediate-sync request now
//   end-session                forget the running session: its id is no longer known and
//                              its endpoint's datagrams are dropped
//
// In FIELDS, TEXT and PATTERN: \\ \xHH \s (blank) \t \{ \} \* \? stand for the byte;
// in PATTERN, * matches any run of bytes and ? any one byte.
// When the last line has run, the scenario passes once the client has acknowledged every
// request (within the time limit).

#include "scenario.h"

#include <cstdint>

#include "wire.h"

namespace qvsim {

namespace {

// Longest FIELDS a request can carry: the payload limit less the head and its "~".
constexpr size_t Request_Fields_Max_Bytes = Max_Payload_Bytes - Request_Head_Bytes - 1;
// Longest key length a mode line may give; the client keeps at most 16 bytes.
constexpr int Key_Length_Max = 99;

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (Is_Blank(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && (Is_Blank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits off the first word; `rest` keeps what follows, without the blanks between.
std::string_view Next_Word(std::string_view* rest) {
    size_t end = 0;
    while (end < rest->size() && !Is_Blank((*rest)[end]))
        ++end;
    std::string_view word = rest->substr(0, end);
    rest->remove_prefix(end);
    while (!rest->empty() && Is_Blank(rest->front()))
        rest->remove_prefix(1);
    return word;
}

bool Parse_Integer(std::string_view word, int64_t min, int64_t max, int64_t* out) {
    if (word.empty() || word.size() > 18) return false;
    int64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < min || n > max) return false;
    *out = n;
    return true;
}

struct LineParser {
    std::string error;

    bool No_More(std::string_view rest, const char* command) {
        if (rest.empty()) return true;
        error = std::string(command) + " takes no more than its arguments";
        return false;
    }

    bool Milliseconds(std::string_view rest, const char* command, int64_t* ms) {
        std::string_view word = Next_Word(&rest);
        if (!Parse_Integer(word, 0, Scenario_Ms_Max, ms)) {
            error = std::string(command) + " needs milliseconds from 0 to " +
                    std::to_string(Scenario_Ms_Max);
            return false;
        }
        return No_More(rest, command);
    }

    bool Parse(std::string_view line, ScenarioCommand* c) {
        std::string_view rest = line;
        const std::string_view word = Next_Word(&rest);
        if (word == "login") {
            c->op = ScenarioOp::Login;
            return No_More(rest, "login");
        }
        if (word == "send") {
            c->op = ScenarioOp::Send;
            int64_t number = 0;
            if (!Parse_Integer(Next_Word(&rest), 0, Service_Number_Max, &number)) {
                error = "send needs a service number from 0 to 99";
                return false;
            }
            c->request.number = static_cast<int>(number);
            EscapedText fields;
            if (!Unescape(rest, true, &fields, &error)) return false;
            if (fields.bytes.size() > Request_Fields_Max_Bytes) {
                error = "send fields longer than " + std::to_string(Request_Fields_Max_Bytes) +
                        " bytes";
                return false;
            }
            c->request.fields = std::move(fields.bytes);
            c->request.scrambled = std::move(fields.regions);
            return true;
        }
        if (word == "expect" || word == "reply") {
            c->op = word == "expect" ? ScenarioOp::Expect : ScenarioOp::Reply;
            if (c->op == ScenarioOp::Expect && rest.empty()) {
                error = "expect needs a pattern";
                return false;
            }
            return Pattern::Parse(rest.empty() ? std::string_view("*") : rest, &c->pattern, &error);
        }
        if (word == "reply-unknown") {
            c->op = ScenarioOp::Reply_Unknown;
            return No_More(rest, "reply-unknown");
        }
        if (word == "wait") {
            c->op = ScenarioOp::Wait;
            return Milliseconds(rest, "wait", &c->ms);
        }
        if (word == "timeout") {
            c->op = ScenarioOp::Timeout;
            return Milliseconds(rest, "timeout", &c->ms);
        }
        if (word == "drop-link") {
            c->op = ScenarioOp::Drop_Link;
            return No_More(rest, "drop-link");
        }
        if (word == "restore-link") {
            c->op = ScenarioOp::Restore_Link;
            return No_More(rest, "restore-link");
        }
        if (word == "mute-link") {
            c->op = ScenarioOp::Mute_Link;
            return No_More(rest, "mute-link");
        }
        if (word == "unmute-link") {
            c->op = ScenarioOp::Unmute_Link;
            return No_More(rest, "unmute-link");
        }
        if (word == "ims") {
            c->op = ScenarioOp::Ims;
            return No_More(rest, "ims");
        }
        if (word == "end-session") {
            c->op = ScenarioOp::End_Session;
            return No_More(rest, "end-session");
        }
        if (word == "mode") {
            c->op = ScenarioOp::Mode;
            int64_t mode = 0;
            if (!Parse_Integer(Next_Word(&rest), 0, 2, &mode)) {
                error = "mode needs 0, 1 or 2";
                return false;
            }
            c->mode = static_cast<int>(mode);
            if (rest.empty()) return true;
            int64_t seed = 0;
            int64_t length = 0;
            if (Next_Word(&rest) != "key" ||
                !Parse_Integer(Next_Word(&rest), 0, INT32_MAX, &seed) ||
                !Parse_Integer(Next_Word(&rest), 1, Key_Length_Max, &length)) {
                error = "mode takes \"key SEED LENGTH\" (seed 0.." + std::to_string(INT32_MAX) +
                        ", length 1.." + std::to_string(Key_Length_Max) + ")";
                return false;
            }
            c->has_key = true;
            c->seed = static_cast<int32_t>(seed);
            c->key_length = static_cast<int>(length);
            return No_More(rest, "mode");
        }
        if (word == "rekey") {
            c->op = ScenarioOp::Rekey;
            EscapedText text;
            if (!Unescape(rest, false, &text, &error)) return false;
            if (text.bytes.empty()) {
                error = "rekey needs the key text";
                return false;
            }
            c->text = std::move(text.bytes);
            return true;
        }
        if (word == "query-answer") {
            c->op = ScenarioOp::Query_Answer;
            if (!Parse_Query_Answer_Name(Next_Word(&rest), &c->answer)) {
                error = "query-answer needs auto, found, notfound, unknown or none";
                return false;
            }
            return No_More(rest, "query-answer");
        }
        error = "unknown command \"" + std::string(word) + "\"";
        return false;
    }
};

}  // namespace

bool Parse_Scenario(std::string_view text, Scenario* out, std::vector<std::string>* errors) {
    out->commands.clear();
    errors->clear();
    bool sent = false;
    int line_no = 0;
    while (!text.empty()) {
        ++line_no;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        ScenarioCommand c;
        c.line = line_no;
        LineParser parser;
        if (!parser.Parse(line, &c)) {
            errors->push_back("line " + std::to_string(line_no) + ": " + parser.error);
            continue;
        }
        if ((c.op == ScenarioOp::Reply || c.op == ScenarioOp::Reply_Unknown) && !sent) {
            errors->push_back("line " + std::to_string(line_no) + ": a reply before any send");
            continue;
        }
        if (c.op == ScenarioOp::Send) sent = true;
        out->commands.push_back(std::move(c));
    }
    return errors->empty();
}

}  // namespace qvsim
