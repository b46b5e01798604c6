// What the end-to-end tests do with qvsim alike: short time-outs with its log kept, sending a
// service request, and finding the client's answer to one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "records.h"
#include "simulator.h"

// After a failure: the client's log, then qvsim's (written under its lock).
inline void Print_Failure_Logs(const std::string& client_log, std::mutex& lock,
                               const std::string& sim_log) {
    std::cerr << "client log:\n" << client_log << "\nqvsim log:\n";
    std::lock_guard<std::mutex> hold(lock);
    std::cerr << sim_log;
}

// quorvant.ini aimed at qvsim's port, with the client's own ports left to the system, no
// start-up delay, no send throttle and no sync pings: `first` lines come before these.
inline std::string Sim_Settings(uint16_t port, const std::string& first = "") {
    return "[defaults]\r\n" + first +
           "use_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=" + std::to_string(port) +
           "\r\nclient_session_port=0\r\nclient_query_port=0\r\ntftp_port=0\r\n"
           "arp_port=0\r\nstartup_delay=0\r\ntx_queue_throttle=0\r\nsync_ping_interval=0\r\n";
}

// Short retransmit and acknowledgement delays; the log goes to *log under *lock.
inline qvsim::SimOptions Fast_Sim_Options(std::mutex* lock, std::string* log) {
    qvsim::SimOptions options;
    options.timings.retransmit_timeout_ms = 25;
    options.timings.ack_delay_ms = 5;
    options.log_sink = [lock, log](const std::string& line) {
        std::lock_guard<std::mutex> hold(*lock);
        *log += line;
        if (log->back() != '\n') *log += '\n';
    };
    return options;
}

// qvsim sends request `number`; the request as it went out.
inline std::string Sim_Send(qvsim::Simulator& sim, int number, const std::string& fields) {
    qvsim::ServiceRequest request;
    request.number = number;
    request.fields = fields;
    std::string error;
    EXPECT_TRUE(sim.Send_Service(request, &error)) << error;
    return sim.Last_Request();
}

// The client's record that answers request (it repeats bytes 0 and 2..8), if qvsim has it.
inline std::optional<std::string> Sim_Answer_To(const qvsim::Simulator& sim,
                                                const std::string& request) {
    constexpr size_t head = qvsim::Request_Head_Bytes;
    for (const qvsim::ReceivedRecord& r : sim.Records())
        if (r.raw.size() >= head && r.raw[0] == request[0] &&
            r.raw.compare(2, head - 2, request, 2, head - 2) == 0)
            return r.raw;
    return std::nullopt;
}
